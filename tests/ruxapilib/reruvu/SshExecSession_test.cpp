// Exec sessions against a real OpenSSH server: requests on channels, their
// options, results and failures, and sessions that end under running
// commands.

#include "tests/ruxapilib/reruvu/ExecTestClient.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/Process.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace ExecTest;

namespace {

using Clock = std::chrono::steady_clock;

class SshExecSession : public ::testing::Test
{
protected:
    // One server for the suite; it runs the commands as given.
    static void SetUpTestSuite()
    {
        ruxtest::SshdOptions options;
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        options.noForceCommand = true;
        options.configLines = {"MaxSessions 4"};
        server = std::make_unique<ruxtest::SshdServer>(options);
    }
    static void TearDownTestSuite()
    {
        server.reset();
    }

    void SetUp() override
    {
        client = MakeClient();
        client->SetServer(HostAddress::FromText(server->address(), 22));
        client->SetUserName("root");
        client->SetKeyFilePath(server->userKeyPath());
    }
    void TearDown() override
    {
        client->Shutdown();
        EXPECT_TRUE(client->WaitForWorkerEnd(10000));
    }

    RefPtr<SshExecRequest> Queue(const std::string& command, bool waitForIdle = false, bool exclusive = false,
                                 std::int32_t maxOutput = -1)
    {
        RefPtr<SshExecRequest> request = MakeRequest(command);
        request->waitForIdle = waitForIdle;
        request->exclusive = exclusive;
        request->maxOutput = maxOutput;
        client->QueueRequest(request);
        return request;
    }

    static void Wait(const RefPtr<SshExecRequest>& request, int timeoutMs = 20000)
    {
        ASSERT_TRUE(request->m_doneEvent.Wait(timeoutMs)) << request->command;
    }

    static std::string Stdout(const RefPtr<SshExecRequest>& request)
    {
        CriticalSectionLock lock(request->lock);
        std::string text;
        for (const auto& chunk : request->outputChunks)
            if (chunk.stream == SshExecRequest::STDOUT)
                text += chunk.bytes;
        return text;
    }

    static std::unique_ptr<ruxtest::SshdServer> server;
    Client client;
    ruxtest::TempDir dir;
};

std::unique_ptr<ruxtest::SshdServer> SshExecSession::server;

}  // namespace

// One session serves a command, its two streams in arrival order, and its
// exit status; the state passes HANDSHAKE to CONNECTED.
TEST_F(SshExecSession, RunsCommandsAndKeepsTheirResults)
{
    RefPtr<SshExecRequest> request = Queue("echo out; echo err >&2; exit 3");
    Wait(request);
    {
        CriticalSectionLock lock(request->lock);
        EXPECT_FALSE(request->failed) << request->failureText;
        ASSERT_EQ(request->outputChunks.size(), 2u);
        EXPECT_EQ(request->outputChunks[0].stream, SshExecRequest::STDOUT);
        EXPECT_EQ(request->outputChunks[0].bytes, "out\n");
        EXPECT_EQ(request->outputChunks[1].stream, SshExecRequest::STDERR);
        EXPECT_EQ(request->outputChunks[1].bytes, "err\n");
        EXPECT_TRUE(request->exitStatusReceived);
        EXPECT_EQ(request->exitStatus, 3u);
        EXPECT_FALSE(request->exitSignalReceived);
    }
    EXPECT_EQ(client->Changes(),
              (std::vector<std::string>{"NOTRUNNING -> DISCONNECTED", "DISCONNECTED -> CONNECTING",
                                        "CONNECTING -> HANDSHAKE", "HANDSHAKE -> CONNECTED"}));

    RefPtr<SshExecRequest> signalled = Queue("ulimit -c 0; kill -USR1 $$");
    Wait(signalled);
    CriticalSectionLock lock(signalled->lock);
    EXPECT_FALSE(signalled->failed) << signalled->failureText;
    EXPECT_TRUE(signalled->exitSignalReceived);
    EXPECT_EQ(signalled->exitSignalName, "USR1");
    EXPECT_FALSE(signalled->coreDumped);
    EXPECT_EQ(client->GetState(), SshExecClient::CONNECTED) << "the session carries on";
}

// More output than the request may hold fails it and closes its channel:
// nothing more is read, however much the command would write.
TEST_F(SshExecSession, OutputBeyondTheLimitFailsTheRequest)
{
    const std::string limitText = "The answer exceeded the limit of ";
    struct Case
    {
        std::string command;
        std::int32_t maxOutput;
        std::string failure;
    };
    const Case cases[] = {
        {"head -c 100000 /dev/zero", -1, ""},
        {"head -c 100000 /dev/zero", 100000, ""},
        {"head -c 100000 /dev/zero", 99999, limitText + "99999 bytes"},
        {"echo x", 0, limitText + "0 bytes"},
        {"yes", 10000, limitText + "10000 bytes"},  // never ends by itself
        {"yes >&2", 10000, limitText + "10000 bytes"},
    };
    for (const Case& c : cases) {
        RefPtr<SshExecRequest> request = Queue(c.command, false, false, c.maxOutput);
        Wait(request);
        CriticalSectionLock lock(request->lock);
        EXPECT_EQ(request->failed ? request->failureText : "", c.failure) << c.command;
        EXPECT_LE(request->outputTotal, static_cast<std::uint32_t>(c.maxOutput)) << c.command;
    }
    RefPtr<SshExecRequest> after = Queue("echo still here");
    Wait(after);
    EXPECT_EQ(Stdout(after), "still here\n");
    EXPECT_EQ(client->Changes().back(), "HANDSHAKE -> CONNECTED") << "one session throughout";
}

// The command's input ends at once, as with ssh -n: a command that reads
// it does not wait for the caller's time-out. The exit status still
// arrives when the command closes its output long before it exits.
TEST_F(SshExecSession, CommandsGetNoInput)
{
    RefPtr<SshExecRequest> reader = Queue("cat; echo done");
    RefPtr<SshExecRequest> late = Queue("exec >&- 2>&-; sleep 0.3; exit 7");
    Wait(reader, 5000);
    Wait(late, 5000);
    EXPECT_EQ(FailureOf(reader) + FailureOf(late), "(not failed)(not failed)");
    EXPECT_EQ(Stdout(reader), "done\n");
    CriticalSectionLock lock(late->lock);
    EXPECT_TRUE(late->exitStatusReceived);
    EXPECT_EQ(late->exitStatus, 7u);
}

// At most the channel limit is open; the rest wait in the queue, and one
// taken back before it started never runs.
TEST_F(SshExecSession, ChannelLimitKeepsTheRestQueued)
{
    client->SetChannelLimit(2);
    std::vector<RefPtr<SshExecRequest>> requests;
    for (int i = 0; i < 6; ++i)
        requests.push_back(Queue("sleep 0.3; echo " + std::to_string(i)));
    const std::string marker = dir.file("ran");
    RefPtr<SshExecRequest> withdrawn = Queue("touch " + marker);
    EXPECT_TRUE(client->WithdrawRequest(withdrawn, "taken back"));
    for (size_t i = 0; i < requests.size(); ++i) {
        Wait(requests[i]);
        EXPECT_EQ(FailureOf(requests[i]), "(not failed)") << i;
        EXPECT_EQ(Stdout(requests[i]), std::to_string(i) + "\n");
    }
    EXPECT_FALSE(client->WithdrawRequest(requests[0], "too late")) << "it ran";
    EXPECT_EQ(FailureOf(requests[0]), "(not failed)");
    ASSERT_TRUE(withdrawn->m_doneEvent.IsSet());
    EXPECT_EQ(FailureOf(withdrawn), "taken back");
    Wait(Queue("true"));
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the withdrawn command ran";
}

// Requests start in queue order on channels of their own: at once side by
// side, after the session is idle (waitForIdle), or alone (exclusive).
TEST_F(SshExecSession, StartOrderFollowsTheOptions)
{
    // Connected first, so that every request below meets a running session.
    Wait(Queue("true"));
    const std::string log = dir.file("order");
    auto append = [&](const std::string& what, double delay) {
        return "sleep " + std::to_string(delay) + "; echo " + what + " >> " + log;
    };
    struct Case
    {
        const char* what;
        bool waitForIdle, exclusive;
        std::string order;
    };
    const Case cases[] = {
        // The later request does not wait for the slow one.
        {"side by side", false, false, "second\nfirst\n"},
        // The first is running; the second waits until it is gone.
        {"wait for idle", true, false, "first\nsecond\n"},
        // Nothing starts while an exclusive request runs.
        {"exclusive", false, true, "first\nsecond\n"},
    };
    for (const Case& c : cases) {
        std::remove(log.c_str());
        RefPtr<SshExecRequest> first = Queue(append("first", 0.4), false, c.exclusive);
        RefPtr<SshExecRequest> second = Queue(append("second", 0), c.waitForIdle);
        Wait(first);
        Wait(second);
        EXPECT_EQ(FailureOf(first) + FailureOf(second), "(not failed)(not failed)") << c.what;
        EXPECT_EQ(ruxtest::readFile(log), c.order) << c.what;
    }

    // Side by side means at the same time: two slow commands take the time
    // of one.
    const auto start = Clock::now();
    RefPtr<SshExecRequest> a = Queue("sleep 1");
    RefPtr<SshExecRequest> b = Queue("sleep 1");
    Wait(a);
    Wait(b);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1800));
}

// A server that allows fewer sessions (MaxSessions 4) than the client's
// channel limit (8) refuses the channels past its own; those requests wait
// for one to close instead of failing.
TEST_F(SshExecSession, ChannelsTheServerRefusesWaitForOneToClose)
{
    std::vector<RefPtr<SshExecRequest>> requests;
    for (int i = 0; i < 6; ++i)
        requests.push_back(Queue("sleep 0.5; echo " + std::to_string(i)));
    for (size_t i = 0; i < requests.size(); ++i) {
        Wait(requests[i]);
        EXPECT_EQ(FailureOf(requests[i]), "(not failed)") << i;
        EXPECT_EQ(Stdout(requests[i]), std::to_string(i) + "\n");
    }
    EXPECT_EQ(client->Changes().back(), "HANDSHAKE -> CONNECTED") << "one session throughout";
}

// A request the application aborts fails alone; the session goes on.
TEST_F(SshExecSession, AnAbortLeavesTheSessionUp)
{
    const std::string started = dir.file("started");
    RefPtr<SshExecRequest> aborted = Queue("echo started > " + started + "; sleep 30");
    ASSERT_TRUE(ruxtest::waitForFileText(started, "started", 10000)) << "the command runs";
    const auto start = Clock::now();
    aborted->m_abortEvent.Set();
    Wait(aborted, 5000);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(FailureOf(aborted), "Aborted by using application");

    RefPtr<SshExecRequest> after = Queue("echo still here");
    Wait(after);
    EXPECT_EQ(Stdout(after), "still here\n");
    EXPECT_EQ(client->Changes().back(), "HANDSHAKE -> CONNECTED") << "one session throughout";
}

// A session that ends under a running command fails its request with the
// session's end, never as a command that completed.
TEST_F(SshExecSession, SessionEndsUnderRunningCommands)
{
    struct Case
    {
        const char* what;
        std::string command;
        void (SshExecClient::*instruction)();
        std::string text;
    };
    const Case cases[] = {
        {"server dies", "echo partial; sleep 0.2; kill -9 $PPID; sleep 5", nullptr,
         "Remote disconnected without sending a disconnect message"},
        {"application disconnects", "echo partial; sleep 30", &SshExecClient::Disconnect,
         "Application requested disconnect during SSH session"},
    };
    for (const Case& c : cases) {
        RefPtr<SshExecRequest> request = Queue(c.command);
        ASSERT_TRUE(WaitUntil([&] { return Stdout(request) == "partial\n"; })) << c.what;
        if (c.instruction)
            (client.get()->*c.instruction)();
        Wait(request, 10000);
        EXPECT_EQ(FailureOf(request), c.text) << c.what;
        ASSERT_TRUE(WaitUntil([&] { return client->GetState() == SshExecClient::DISCONNECTED; })) << c.what;
    }
}

TEST_F(SshExecSession, AuthenticationFailures)
{
    ruxtest::TempDir keys;
    const std::string otherKey = keys.file("id_dsa");
    ASSERT_EQ(ruxtest::runProcess({"/usr/bin/ssh-keygen", "-q", "-t", "dsa", "-m", "PEM", "-N", "", "-f", otherKey})
                  .exitCode,
              0);
    const std::string rsaKey = keys.file("id_rsa");
    ASSERT_EQ(ruxtest::runProcess(
                  {"/usr/bin/ssh-keygen", "-q", "-t", "rsa", "-b", "1024", "-m", "PEM", "-N", "", "-f", rsaKey})
                  .exitCode,
              0);
    // An RSA key signs with the best algorithm the server's EXT_INFO names.
    const std::string refused = "Session terminated by exception: Authentication failed: the server refused publickey ";
    const std::pair<std::string, std::string> cases[] = {
        {otherKey, refused + "ssh-dss " + KeyFiles::Fingerprint(otherKey + ".pub") + " (it accepts: publickey)"},
        {rsaKey, refused + "rsa-sha2-512 " + KeyFiles::Fingerprint(rsaKey + ".pub") + " (it accepts: publickey)"},
        {keys.file("missing"), "Session terminated by exception: key file '" + keys.file("missing") +
                                   "': open() failed: Linux error: 2: No such file or directory"},
    };
    size_t reports = 0;
    for (const auto& [keyFile, text] : cases) {
        client->SetKeyFilePath(keyFile);
        RefPtr<SshExecRequest> request = Queue("true");
        Wait(request);
        EXPECT_EQ(FailureOf(request), text) << keyFile;
        EXPECT_EQ(client->GetState(), SshExecClient::DISCONNECTED);
        ASSERT_TRUE(WaitUntil([&] { return client->Reports().size() == reports + 1; }));
        EXPECT_EQ(client->Reports()[reports++], FailureOf(request));
    }
}
