/*
 * Runs the real SSH::Manager client loop over a loopback TCP connection against scripted servers.
 * The servers misbehave in set ways: stray or bad identification lines, bad first packets, several
 * packets in one segment, resets, closes, silence and a stalled key exchange. Each script first
 * reads the client's identification line and KEXINIT through ReadClientStart. RunClient connects,
 * runs DoLoop until it throws and records which exception ended it and how long it took. The tests
 * then check that outcome, the manager's disconnect record, and the empty failure string from the
 * peer's script.
 */
#include "ruxapilib/reruvu/ssh/ManagerWithLoop.h"

#include "ruxapilib/reruvu/ssh/KexInitPacket.h"
#include "tests/ruxapilib/reruvu/ssh/LoopbackPeer.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <cryptopp/filters.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>

using SshTest::LoopbackPeer;
using SshTest::Packet;
using SshTest::PeerConnection;
using SshTest::SshString;
using SshTest::Uint32;

namespace {

// The line BuildVersionInfo("test app", false) is expected to produce. ReadClientStart compares it
// byte for byte, CRLF included.
const char kOwnLine[] = "SSH-2.0-1.82 reruvu: test app\r\n";

// A client socket connected to the peer, with its two sides.
struct Connection
{
    explicit Connection(int port)
    {
        socket.Create();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socket.Connect(reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The source and the sink use the same socket handle, one for each direction.
        source.AttachSocket(socket.GetSocket());
        sink.AttachSocket(socket.GetSocket());
    }
    CryptoPP::Socket socket;
    CryptoPP::SocketSource source;
    CryptoPP::SocketSink sink;
};

struct Outcome
{
    // Which exception ended DoLoop. description is filled only for CauseToDisconnect.
    std::string kind;
    std::string description;
    double seconds = 0;
};

// Runs a client session against the peer until DoLoop throws, closes the
// client's socket, and waits for the peer's script.
Outcome RunClient(LoopbackPeer& peer, SshTest::TestManager& manager)
{
    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    {
        Connection connection(peer.Port());
        try {
            // Exception types not caught below leave RunClient and fail the test.
            manager.DoLoop(connection.socket, connection.source, connection.sink,
                           SSH::BuildVersionInfo("test app", false));
        } catch (const SSH::RemoteNotResponding&) {
            outcome.kind = "not responding";
        } catch (const SSH::RemoteDisconnect&) {
            outcome.kind = "remote disconnect";
        } catch (const SSH::CauseToDisconnect& e) {
            outcome.kind = "cause";
            outcome.description = e.Description();
        }
    }
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Finish joins the script's thread. An empty string means the script ran to its end without
    // throwing.
    EXPECT_EQ(peer.Finish(), "");
    return outcome;
}

// What every client sends first: its line and, as a client, its KEXINIT.
void ReadClientStart(PeerConnection& client)
{
    if (client.ReadLine() != kOwnLine)
        throw std::runtime_error("unexpected identification line from the client");
    // 20 is the KEXINIT message number.
    if (client.ReadPacket()[0] != 20)
        throw std::runtime_error("the client's first packet is not its KEXINIT");
}

void Expect(bool condition, const char* what)
{
    if (!condition)
        throw std::runtime_error(what);
}

// A disconnect payload: message 1, the reason code, the description and a language tag.
std::string Disconnect(CryptoPP::word32 reason, const std::string& description)
{
    return "\x01" + Uint32(reason) + SshString(description) + SshString("en");
}

}  // namespace

TEST(ManagerWithLoop, IdentificationLinesAndFirstPacketsFromMisbehavingServers)
{
    struct Case
    {
        const char* name;
        std::string serverSends;
        // The reason text the client must send with reason code 2 and report as its
        // CauseToDisconnect description.
        const char* refusal;  // nullptr: accepted
        const char* peerLine;
    };
    const Case cases[] = {
        {"lines before the line", "a banner\r\nanother one\n" + std::string(253, '-') + "\r\nSSH-2.0-Peer x\r\n",
         nullptr, "SSH-2.0-Peer x"},
        {"version 1.99", "SSH-1.99-Old\r\n", nullptr, "SSH-1.99-Old"},
        {"version 1.5", "SSH-1.5-Old\r\n", "protocol version not supported", ""},
        {"empty version", "SSH--Old\r\n", "protocol version not supported", ""},
        {"256-byte line", std::string(254, 'x') + "\r\n", "version info line too long", ""},
        {"padding 3", "SSH-2.0-Peer\r\n" + Packet(std::string(8, '\x07'), 3), "padding too short", ""},
        {"packet_length 131073", "SSH-2.0-Peer\r\n" + Uint32(131073) + "\x04\x07\x07\x07",
         "packet length too large (131073), may be decryption problem", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script captures c by reference. RunClient joins its thread before the loop moves to
        // the next case, so c stays valid for the whole run.
        LoopbackPeer peer([&](PeerConnection& client) {
            ReadClientStart(client);
            client.Send(c.serverSends);
            if (c.refusal) {
                // Exactly one disconnect with the reason, then nothing more.
                Expect(client.ReadPacket() == Disconnect(2, c.refusal), "no disconnect with the reason");
            } else {
                // In the accepted cases the server ends the session itself with reason 11, so
                // DoLoop ends on RemoteDisconnect.
                client.Send(Packet(Disconnect(11, "done")));
            }
            // After its disconnect, or after the server's, the client must close without sending
            // anything more.
            Expect(client.ReadUntilClosed().empty(), "more data after the end");
        });
        SshTest::ClientTransport transport;
        SshTest::TestAuthenticator auth;
        SshTest::TestManager manager(transport.state, auth);
        const Outcome outcome = RunClient(peer, manager);
        if (c.refusal) {
            EXPECT_EQ(outcome.kind, "cause");
            EXPECT_EQ(outcome.description, c.refusal);
            EXPECT_EQ(manager.GetDisconnectRecord().origin, SSH::Manager::DISCONNECT_BY_US);
        } else {
            EXPECT_EQ(outcome.kind, "remote disconnect");
            EXPECT_EQ(transport.state.peerVersion.fullLine, c.peerLine);
            EXPECT_EQ(manager.GetDisconnectRecord().description, "done");
        }
    }
}

TEST(ManagerWithLoop, LineAndPacketsInOneSegmentAreAllHandled)
{
    LoopbackPeer peer([](PeerConnection& client) {
        ReadClientStart(client);
        // These packets are numbered from 0: ignore, message 8, an empty packet, and message 0.
        // Only messages 8 and 0 are answered, as packets 1 and 3.
        client.Send("SSH-2.0-Peer\r\n" + Packet("\x02" + SshString("pad")) + Packet("\x08") + Packet("", 11)
                    + Packet(std::string(1, '\0')));
        // The packets after the line are numbered 0 to 3.
        Expect(client.ReadPacket() == "\x03" + Uint32(1), "message 8 not answered as packet 1");
        Expect(client.ReadPacket() == "\x03" + Uint32(3), "message 0 not answered as packet 3");
        client.Send(Packet(Disconnect(11, "bye")));
        client.ReadUntilClosed();
    });
    SshTest::ClientTransport transport;
    SshTest::TestAuthenticator auth;
    SshTest::TestManager manager(transport.state, auth);
    EXPECT_EQ(RunClient(peer, manager).kind, "remote disconnect");
    EXPECT_EQ(manager.ignoresReceived, 1);
    // The empty packet is dropped with a trace line, not answered.
    EXPECT_TRUE(transport.tracer.Has("Empty packet received, ignoring"));
    const SSH::Manager::DisconnectRecord& record = manager.GetDisconnectRecord();
    EXPECT_EQ(record.origin, SSH::Manager::DISCONNECT_BY_PEER);
    EXPECT_EQ(record.reasonCode, 11u);
    EXPECT_EQ(record.description, "bye");
}

TEST(ManagerWithLoop, PeerThatResetsOrClosesEndsTheSessionWithoutADisconnect)
{
    for (bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset" : "close");
        LoopbackPeer peer([reset](PeerConnection& client) {
            ReadClientStart(client);
            client.Send("SSH-2.0-Peer\r\n");
            // Without the reset, the script returns and the connection's destructor closes the
            // socket normally.
            if (reset)
                client.Reset();
        });
        SshTest::ClientTransport transport;
        SshTest::TestAuthenticator auth;
        SshTest::TestManager manager(transport.state, auth);
        EXPECT_EQ(RunClient(peer, manager).kind, "remote disconnect");
        // Neither side sent a disconnect message, so no origin is recorded.
        EXPECT_EQ(manager.GetDisconnectRecord().origin, SSH::Manager::DISCONNECT_NONE);
    }
}

TEST(ManagerWithLoop, SilentServerIsNotRespondingAfterTheResponseTimeOut)
{
    LoopbackPeer peer([](PeerConnection& client) {
        ReadClientStart(client);
        Expect(client.ReadUntilClosed().empty(), "the client sent more");
    });
    SshTest::ClientTransport transport;
    SshTest::TestAuthenticator auth;
    SshTest::TestManager manager(transport.state, auth);
    // The second value acts as the response timeout. With no answer to the client's opening, the
    // session must end after about one second, long before the 60.
    manager.SetKeepAliveTimes(60, 1);
    const Outcome outcome = RunClient(peer, manager);
    EXPECT_EQ(outcome.kind, "not responding");
    EXPECT_GE(outcome.seconds, 0.95);
    EXPECT_LT(outcome.seconds, 5);
    EXPECT_EQ(manager.GetDisconnectRecord().origin, SSH::Manager::DISCONNECT_NONE);
}

TEST(ManagerWithLoop, SilentServerIsNotRespondingAfterThirtySeconds)
{
    LoopbackPeer peer([](PeerConnection& client) {
        ReadClientStart(client);
        // The script waits longer than the client's default 30 seconds, so it is the client that
        // gives up.
        client.ReadUntilClosed(45000);
    });
    SshTest::ClientTransport transport;
    SshTest::TestAuthenticator auth;
    SshTest::TestManager manager(transport.state, auth);
    const Outcome outcome = RunClient(peer, manager);
    EXPECT_EQ(outcome.kind, "not responding");
    EXPECT_GE(outcome.seconds, 29.9);
    EXPECT_LT(outcome.seconds, 35);
}

TEST(ManagerWithLoop, HandshakeStalledByTheServerEndsAfterAnUnansweredKeepAlive)
{
    LoopbackPeer peer([](PeerConnection& client) {
        ReadClientStart(client);
        std::string kexInit;
        SSH::KexInitPacket packet;
        // Eight name-lists in KEXINIT order: key exchange, host key, then cipher, MAC and
        // compression for each direction.
        const char* const lists[] = {"diffie-hellman-group14-sha1", "ssh-rsa", "aes128-cbc", "aes128-cbc",
                                     "hmac-sha1", "hmac-sha1", "none", "none"};
        for (int i = 0; i < 8; ++i)
            packet.lists[i] = lists[i];
        CryptoPP::StringSink sink(kexInit);
        packet.Encode(sink);
        client.Send("SSH-2.0-Peer\r\n" + Packet(kexInit));
        // The client's keep-alive is an SSH_MSG_IGNORE with an empty string, expected within three
        // seconds.
        Expect(client.ReadPacket(3000) == "\x02" + SshString(""), "no keep-alive");
        Expect(client.ReadUntilClosed().empty(), "the client sent more");
    });
    SshTest::ClientTransport transport;
    SshTest::TestAuthenticator auth;
    SshTest::TestManager manager(transport.state, auth);
    // One second to the keep-alive and one more waiting for an answer gives the lower bound of 1.9
    // seconds.
    manager.SetKeepAliveTimes(1, 1);
    const Outcome outcome = RunClient(peer, manager);
    EXPECT_EQ(outcome.kind, "not responding");
    EXPECT_GE(outcome.seconds, 1.9);
    EXPECT_LT(outcome.seconds, 6);
    // This shows the server's KEXINIT was read, so the stall happened inside the key exchange.
    EXPECT_TRUE(manager.peerKexInitSeen);
}
