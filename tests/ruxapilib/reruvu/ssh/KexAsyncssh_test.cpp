// The legacy algorithms OpenSSH no longer speaks, against Python's asyncssh:
// each server offers exactly the algorithm under test, and a run of
// packets both ways shows the cipher, MAC and compression streams carry on
// from packet to packet.

#include "tests/ruxapilib/reruvu/ssh/SessionTestUtil.h"
#include "tests/support/AsyncsshServer.h"

#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include <gtest/gtest.h>

TEST(KexAsyncssh, LegacyCiphersAndZlibCarryTrafficBothWays)
{
    struct Case
    {
        const char* cipher;
        const char* mac;
        const char* compression;
        const char* kex;
        const char* hostKey;
    };
    const Case cases[] = {
        {"blowfish-cbc", "hmac-sha1", "none", "diffie-hellman-group-exchange-sha1", "ssh-rsa"},
        {"cast128-cbc", "hmac-md5", "none", "diffie-hellman-group1-sha1", "ssh-rsa"},
        {"arcfour", "hmac-sha1-96", "none", "diffie-hellman-group14-sha1", "ssh-dss"},
        {"aes128-cbc", "hmac-md5-96", "zlib", "diffie-hellman-group14-sha1", "ssh-rsa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cipher) + " " + c.mac + " " + c.compression);
        ruxtest::AsyncsshOptions options;
        options.ciphers = c.cipher;
        options.macs = c.mac;
        options.compression = c.compression;
        options.kex = c.kex;
        options.hostKeyAlgorithms = c.hostKey;
        ruxtest::AsyncsshServer server(options);

        // Our default lists: the server's offer alone decides.
        SshTest::KexClient client;
        SshTest::NoneRequestsAuthenticator auth(5);
        SshTest::SessionManager manager(client.state, auth);
        manager.stopWhen = [&] { return auth.failures == auth.requests; };
        const SshTest::SessionOutcome outcome = SshTest::RunSession(manager, server.address());
        EXPECT_EQ(outcome.kind, "stopped") << outcome.description << "\n" << server.logText();

        const SSH::NegotiatedAlgorithms& chosen = client.state.negotiated;
        EXPECT_EQ(chosen.kex, c.kex);
        EXPECT_EQ(SshKeys::KeyTypeOf(chosen.hostKey), c.hostKey);
        const SSH::TransportState& state = client.state;
        EXPECT_EQ(state.Outgoing().cipher.Name(), c.cipher);
        EXPECT_EQ(state.Incoming().cipher.Name(), c.cipher);
        EXPECT_EQ(state.Outgoing().mac.Name(), c.mac);
        EXPECT_EQ(state.Incoming().mac.Name(), c.mac);
        EXPECT_EQ(state.Outgoing().compressor.Name(), c.compression);
        EXPECT_EQ(state.Incoming().compressor.Name(), c.compression);
        // Every request came through whole (asyncssh checks our MACs and
        // inflates our packets), and so did every answer and our disconnect.
        EXPECT_EQ(auth.failures, 5);
        ASSERT_TRUE(server.waitForLog("Received disconnect:  (11)")) << server.logText();
        const std::string log = server.logText();
        size_t answered = 0;
        for (size_t at = log.find("Remaining auth methods"); at != std::string::npos;
             at = log.find("Remaining auth methods", at + 1))
            ++answered;
        EXPECT_EQ(answered, 5u) << log;
    }
}
