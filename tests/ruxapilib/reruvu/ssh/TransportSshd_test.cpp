// The transport against a real OpenSSH server: identification lines both
// ways, the server's KEXINIT decoded, and our disconnect seen by sshd.

#include "ruxapilib/reruvu/socket/ConnectingSocket.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"
#include "tests/support/SshdServer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

bool Contains(const std::string& list, const std::string& name)
{
    return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

}  // namespace

// Connects to a stock sshd and stops right after its KEXINIT, then checks both version lines, a
// few offered algorithm names, and sshd's log of our disconnect.
TEST(TransportSshd, ExchangesLinesReceivesKexInitAndDisconnectsByApplication)
{
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    ruxtest::SshdServer server(options);

    ConnectingSocket socket;
    socket.SetTarget(HostAddress::FromText(server.address(), server.port()));
    ASSERT_TRUE(socket.RunToCompletion()) << socket.GetErrorDesc();

    SshTest::ClientTransport transport(1);
    SshTest::TestAuthenticator auth;
    SshTest::TestManager manager(transport.state, auth);
    // Done then holds as soon as the server's KEXINIT moves the state to DOING_IN_KEX, so the loop
    // ends before the list-only handler would have to run an exchange.
    manager.stopAfterPeerKexInit = true;
    try {
        manager.DoLoop(socket.GetSocket(), socket.GetSource(), socket.GetSink(),
                       SSH::BuildVersionInfo("  transport test 1.0  ", false));
    } catch (const SSH::CauseToDisconnect& e) {
        EXPECT_EQ(e.ReasonCode(), SSH::SSH_DISCONNECT_BY_APPLICATION);
    }

    const SSH::TransportState& state = transport.state;
    // The spaces around the text given to BuildVersionInfo do not reach the sent line.
    EXPECT_EQ(state.ownVersion.fullLine, "SSH-2.0-1.82 reruvu: transport test 1.0");
    EXPECT_EQ(state.peerVersion.fullLine.rfind("SSH-2.0-OpenSSH_", 0), 0u) << state.peerVersion.fullLine;
    EXPECT_EQ(state.peerVersion.protoVersion, "2.0");

    ASSERT_TRUE(manager.peerKexInitSeen);
    const auto& lists = state.peerKexInit.lists;
    EXPECT_TRUE(Contains(lists[SSH::KexInitPacket::KEX_ALGORITHMS], "diffie-hellman-group14-sha1"));
    EXPECT_TRUE(Contains(lists[SSH::KexInitPacket::SERVER_HOST_KEY_ALGORITHMS], "ssh-dss"));
    EXPECT_TRUE(Contains(lists[SSH::KexInitPacket::ENCRYPTION_CLIENT_TO_SERVER], "aes256-cbc"));
    EXPECT_TRUE(Contains(lists[SSH::KexInitPacket::MAC_SERVER_TO_CLIENT], "hmac-sha1"));
    EXPECT_TRUE(Contains(lists[SSH::KexInitPacket::COMPRESSION_CLIENT_TO_SERVER], "none"));
    const std::vector<std::string>& trace = transport.tracer.lines;
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
        // The server's KEXINIT is its first binary packet, hence sequence number 0.
        return line.rfind("Received SSH_MSG_KEXINIT (", 0) == 0 && line.find(" bytes, seq nr 0)") != std::string::npos;
    }));

    EXPECT_EQ(manager.GetDisconnectRecord().origin, SSH::Manager::DISCONNECT_BY_US);
    // sshd logs "Received disconnect from <client> port <n>:<reason>: <description>".
    EXPECT_TRUE(server.waitForLog("Received disconnect from ")) << server.logText();
    const std::string log = server.logText();
    EXPECT_NE(log.find("remote software version 1.82 reruvu: transport test 1.0"), std::string::npos) << log;
    // Reason 11 is SSH_DISCONNECT_BY_APPLICATION, and the empty description leaves two spaces
    // before the pre-authentication tag.
    EXPECT_NE(log.find(":11:  [preauth]"), std::string::npos) << log;
}
