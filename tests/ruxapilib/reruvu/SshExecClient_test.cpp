// The exec worker's life: connection attempts, application instructions in
// every phase, and how a session's end is reported, against loopback peers
// that refuse, stall or misbehave.

#include "tests/ruxapilib/reruvu/ExecTestClient.h"
#include "tests/ruxapilib/reruvu/LoopbackPorts.h"
#include "tests/ruxapilib/reruvu/ssh/LoopbackPeer.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <gtest/gtest.h>

using namespace ExecTest;
using SshTest::LoopbackPeer;
using SshTest::PeerConnection;

namespace {

// Every peer in these tests listens on IPv4 loopback.
HostAddress Loopback(int port)
{
    return HostAddress::FromText("127.0.0.1", port);
}

// Both the report and the failed request carry this text when the TCP connect is refused.
const std::string kRefused = "Error connecting to server: Connect() failed: Connection refused";

// Waits up to 10 s for the request to be done; a failed ASSERT only leaves this helper, and the
// calling test goes on.
void WaitDone(const RefPtr<SshExecRequest>& request)
{
    ASSERT_TRUE(request->m_doneEvent.Wait(10000)) << request->command;
}

// Waits up to 10 s for the worker to end, so that no worker is still running when the client is
// let go or the next case starts.
void ShutDownAndWait(const Client& client)
{
    client->Shutdown();
    ASSERT_TRUE(client->WaitForWorkerEnd(10000));
}

}  // namespace

TEST(SshExecClient, StateNames)
{
    // 7 and -1 are outside the named states and both give "(unknown)".
    const std::pair<std::int32_t, const char*> names[] = {
        {0, "NOTRUNNING"}, {1, "DISCONNECTED"}, {2, "CONNECTING"}, {3, "HANDSHAKE"},
        {4, "CONNECTED"},  {7, "(unknown)"},    {-1, "(unknown)"},
    };
    for (const auto& [state, name] : names)
        EXPECT_EQ(SshExecClient::StateName(state), name);
}

// A queued request alone makes an idle client connect; a failed attempt
// fails it and is reported with the socket's description.
TEST(SshExecClient, FailedConnectionFailsQueuedRequestsAndReports)
{
    // There is no Connect call: queuing the request alone starts the attempt.
    Client client = MakeClient();
    client->SetServer(Loopback(ClosedPort()));
    RefPtr<SshExecRequest> request = MakeRequest("true");
    client->QueueRequest(request);
    WaitDone(request);
    EXPECT_EQ(FailureOf(request), kRefused);
    ASSERT_TRUE(WaitUntil([&] { return client->Reports().size() == 1; }));
    EXPECT_EQ(client->Reports()[0], kRefused);
    // The last state change can come after the request is done, so the test waits for all three.
    ASSERT_TRUE(WaitUntil([&] { return client->Changes().size() == 3; }));
    EXPECT_EQ(client->Changes(), (std::vector<std::string>{"NOTRUNNING -> DISCONNECTED",
                                                           "DISCONNECTED -> CONNECTING",
                                                           "CONNECTING -> DISCONNECTED"}));
    EXPECT_EQ(client->GetState(), SshExecClient::DISCONNECTED) << "the worker idles; it does not retry";
    ShutDownAndWait(client);
}

// Instructions that find the worker idle: queued requests fail with the
// instruction's text; a shutdown ends the worker, and a later Connect
// starts a new run.
TEST(SshExecClient, InstructionsWhileIdle)
{
    Client client = MakeClient();
    client->SetServer(Loopback(ClosedPort()));
    // This first attempt fails against the closed port and leaves the worker idle in DISCONNECTED;
    // the records are cleared so each case sees only its own.
    client->Connect();
    ASSERT_TRUE(WaitUntil([&] { return client->Reports().size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return client->GetState() == SshExecClient::DISCONNECTED; }));
    client->ClearRecords();

    struct Case
    {
        void (SshExecClient::*instruction)();
        std::string text;
        std::int32_t state;
        std::vector<std::string> changes;
    };
    // Disconnect while idle changes no state; Shutdown moves to NOTRUNNING and ends the worker.
    const Case cases[] = {
        {&SshExecClient::Disconnect, "Application requested disconnect (while disconnected)",
         SshExecClient::DISCONNECTED, {}},
        {&SshExecClient::Shutdown, "Application requested shutdown (while disconnected)", SshExecClient::NOTRUNNING,
         {"DISCONNECTED -> NOTRUNNING"}},
    };
    for (const Case& c : cases) {
        RefPtr<SshExecRequest> first = MakeRequest("one");
        RefPtr<SshExecRequest> second = MakeRequest("two");
        {
            // Queued and countermanded before the worker can look.
            CriticalSectionLock lock(client->ClientLock());
            // With ClientLock held, the worker cannot take the requests before the instruction, so
            // both fail with its text and no connect starts.
            client->QueueRequest(first);
            client->QueueRequest(second);
            (client.get()->*c.instruction)();
        }
        WaitDone(first);
        WaitDone(second);
        EXPECT_EQ(FailureOf(first), c.text);
        EXPECT_EQ(FailureOf(second), c.text);
        ASSERT_TRUE(WaitUntil([&] { return client->GetState() == c.state; })) << c.text;
        // Only after a shutdown must the worker stop running; for a disconnect the condition holds
        // at once.
        EXPECT_TRUE(WaitUntil([&] { return !client->IsRunning() || c.state != SshExecClient::NOTRUNNING; }));
        EXPECT_EQ(client->Changes(), c.changes) << c.text;
        EXPECT_TRUE(client->Reports().empty()) << "instructions are not reported as session ends";
    }

    client->ClearRecords();
    // Connect after the shutdown starts a new run, again from NOTRUNNING.
    client->Connect();
    ASSERT_TRUE(WaitUntil([&] { return client->Reports().size() == 1; }));
    EXPECT_EQ(client->Reports()[0], kRefused);
    ASSERT_TRUE(WaitUntil([&] { return client->Changes().size() == 3; }));
    EXPECT_EQ(client->Changes()[0], "NOTRUNNING -> DISCONNECTED");
    ShutDownAndWait(client);
}

// An instruction while the TCP connect is in progress abandons the attempt
// without a report and without passing HANDSHAKE.
TEST(SshExecClient, InstructionsWhileConnecting)
{
    struct Case
    {
        void (SshExecClient::*instruction)();
        std::string text;
        std::vector<std::string> changes;
    };
    const Case cases[] = {
        {&SshExecClient::Disconnect, "Application requested disconnect while connect in progress",
         {"NOTRUNNING -> DISCONNECTED", "DISCONNECTED -> CONNECTING", "CONNECTING -> DISCONNECTED"}},
        {&SshExecClient::Shutdown, "Application requested shutdown while connect in progress",
         {"NOTRUNNING -> DISCONNECTED", "DISCONNECTED -> CONNECTING", "CONNECTING -> NOTRUNNING"}},
    };
    for (const Case& c : cases) {
        // Each case needs a new client, since the shutdown case ends the old one's worker.
        StallingListener listener;
        Client client = MakeClient();
        client->SetServer(Loopback(listener.Port()));
        client->Connect();
        // The client stays in CONNECTING because the full backlog keeps the TCP connect pending.
        ASSERT_TRUE(WaitUntil([&] { return client->GetState() == SshExecClient::CONNECTING; }));
        RefPtr<SshExecRequest> request = MakeRequest("queued while connecting");
        client->QueueRequest(request);
        (client.get()->*c.instruction)();
        WaitDone(request);
        EXPECT_EQ(FailureOf(request), c.text);
        ASSERT_TRUE(WaitUntil([&] { return client->Changes().size() == c.changes.size(); })) << c.text;
        EXPECT_EQ(client->Changes(), c.changes);
        EXPECT_TRUE(client->Reports().empty());
        ShutDownAndWait(client);
    }
}

// An instruction during the SSH session ends it with a disconnect by
// application that the server receives.
TEST(SshExecClient, InstructionsDuringSession)
{
    struct Case
    {
        void (SshExecClient::*instruction)();
        std::string text;
        std::string lastChange;
    };
    const Case cases[] = {
        {&SshExecClient::Disconnect, "Application requested disconnect during SSH session",
         "HANDSHAKE -> DISCONNECTED"},
        {&SshExecClient::Shutdown, "Application requested shutdown during SSH session", "HANDSHAKE -> NOTRUNNING"},
    };
    for (const Case& c : cases) {
        std::string disconnect;
        // The peer reads packets until one with message number 1, SSH_MSG_DISCONNECT, and keeps
        // it.
        LoopbackPeer peer([&](PeerConnection& connection) {
            connection.ReadLine();  // the client's identification line
            do
                disconnect = connection.ReadPacket();  // its KEXINIT comes first
            while (disconnect[0] != '\x01');
        });
        Client client = MakeClient();
        client->SetServer(Loopback(peer.Port()));
        client->Connect();
        // Once TCP connects, the client is in HANDSHAKE, and it stays there because the peer never
        // answers the key exchange.
        ASSERT_TRUE(WaitUntil([&] { return client->GetState() == SshExecClient::HANDSHAKE; }));
        RefPtr<SshExecRequest> request = MakeRequest("queued during the handshake");
        client->QueueRequest(request);
        (client.get()->*c.instruction)();
        WaitDone(request);
        EXPECT_EQ(FailureOf(request), c.text);
        EXPECT_EQ(peer.Finish(), "");
        // Message 1, reason 11 (SSH_DISCONNECT_BY_APPLICATION), an empty description and the
        // language tag "en".
        EXPECT_EQ(disconnect, std::string(1, '\x01') + SshTest::Uint32(11) + SshTest::SshString("") +
                                  SshTest::SshString("en"));
        // Four changes: NOTRUNNING to DISCONNECTED, DISCONNECTED to CONNECTING, CONNECTING to
        // HANDSHAKE, then the one the instruction caused.
        ASSERT_TRUE(WaitUntil([&] { return client->Changes().size() == 4; })) << c.text;
        EXPECT_EQ(client->Changes()[2], "CONNECTING -> HANDSHAKE");
        EXPECT_EQ(client->Changes()[3], c.lastChange);
        EXPECT_TRUE(client->Reports().empty());
        ShutDownAndWait(client);
    }
}

// Every way a session can end, as the report and the queued request's
// failure text show it.
TEST(SshExecClient, SessionEndTexts)
{
    const std::string version = "SSH-2.0-LoopbackPeer\r\n";
    // The peer sends this packet before any key exchange, so it goes out as a plain packet.
    auto disconnectPacket = [](CryptoPP::word32 reason, const std::string& description) {
        return SshTest::Packet(std::string(1, '\x01') + SshTest::Uint32(reason) + SshTest::SshString(description) +
                               SshTest::SshString("en"));
    };
    struct Case
    {
        std::string what;
        LoopbackPeer::Script script;
        std::string text;
    };
    // A close or a reset after the client's line both count as an end without a disconnect
    // message; reasons 11 and 2 are shown by name, with a description only when it is not empty; a
    // 1.5 version is refused by the client; a peer that goes silent after its version runs into
    // the keep-alive check.
    const Case cases[] = {
        {"peer closes", [&](PeerConnection& c) { c.ReadLine(); },
         "Remote disconnected without sending a disconnect message"},
        {"peer resets", [&](PeerConnection& c) { c.ReadLine(); c.Reset(); },
         "Remote disconnected without sending a disconnect message"},
        {"peer disconnects with a description",
         [&](PeerConnection& c) { c.Send(version + disconnectPacket(11, "going down")); c.ReadUntilClosed(); },
         "Remote terminated the session with the following reason: SSH_DISCONNECT_BY_APPLICATION, description: "
         "going down"},
        {"peer disconnects without one",
         [&](PeerConnection& c) { c.Send(version + disconnectPacket(2, "")); c.ReadUntilClosed(); },
         "Remote terminated the session with the following reason: SSH_DISCONNECT_PROTOCOL_ERROR"},
        {"peer speaks another protocol version",
         [&](PeerConnection& c) { c.Send("SSH-1.5-Old\r\n"); c.ReadUntilClosed(); },
         "We terminated the session with the following reason: SSH_DISCONNECT_PROTOCOL_ERROR, description: protocol "
         "version not supported"},
        {"peer stops answering", [&](PeerConnection& c) { c.Send(version); c.ReadUntilClosed(); },
         "Remote not responding"},
    };
    for (const Case& c : cases) {
        LoopbackPeer peer(c.script);
        Client client = MakeClient();
        client->SetServer(Loopback(peer.Port()));
        // Short keep-alive times let the silent-peer case end with "Remote not responding" within
        // the wait.
        client->SetKeepAliveTimes(1, 1);
        RefPtr<SshExecRequest> request = MakeRequest("x");
        client->QueueRequest(request);
        WaitDone(request);
        const std::string failure = FailureOf(request);
        // Only the case's text as a prefix is checked; the failure may go on past it.
        EXPECT_EQ(failure.substr(0, c.text.size()), c.text) << c.what << ": " << failure;
        ASSERT_TRUE(WaitUntil([&] { return client->Reports().size() == 1; })) << c.what;
        // The report and the request's failure are the same text.
        EXPECT_EQ(client->Reports()[0], failure) << c.what;
        ASSERT_TRUE(WaitUntil([&] { return client->GetState() == SshExecClient::DISCONNECTED; })) << c.what;
        // Every case ends from HANDSHAKE, even when the peer never sent anything.
        EXPECT_EQ(client->Changes().back(), "HANDSHAKE -> DISCONNECTED") << c.what;
        EXPECT_EQ(peer.Finish(), "") << c.what;
        ShutDownAndWait(client);
    }
}

// Once the owner has let go and the worker has ended, nothing of the
// client remains: no thread, no descriptor.
TEST(SshExecClient, LeavesNoThreadOrDescriptorBehind)
{
    // The snapshot is taken before the block, and the peer and client are let go at the block's
    // end.
    const Resources before;
    {
        LoopbackPeer peer([](PeerConnection& c) { c.ReadLine(); c.ReadUntilClosed(); });
        Client client = MakeClient();
        client->SetServer(Loopback(peer.Port()));
        client->Connect();
        ASSERT_TRUE(WaitUntil([&] { return client->GetState() == SshExecClient::HANDSHAKE; }));
        // Shutdown without waiting for the worker; Restored below polls for up to 10 s until the
        // worker's thread and socket are gone.
        client->Shutdown();
        EXPECT_EQ(peer.Finish(), "");
    }
    EXPECT_TRUE(before.Restored());
}
