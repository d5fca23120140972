// Key exchange against a real OpenSSH server: at its own defaults, every
// method and host key type of today's in turn; with the legacy algorithms
// switched on, every old method, host key type, cipher and MAC; group
// exchange over its own moduli, and re-exchanges started by either side
// while traffic flows.

#include "tests/ruxapilib/reruvu/ssh/SessionTestUtil.h"
#include "tests/support/SshdServer.h"

#include "ruxapilib/reruvu/ssh/Negotiation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using SSH::NegotiatedAlgorithms;
using SSH::TransportState;

namespace {

// Waits for text in the server's log after the first `from` bytes.
bool LogShowsAfter(const ruxtest::SshdServer& server, size_t from, const std::string& text)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::string log = server.logText();
        if (log.size() > from && log.find(text, from) != std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A session that ends as soon as the "ssh-userauth" service is accepted;
// serverSigAlgs gets the server's signature algorithms from its EXT_INFO.
SshTest::SessionOutcome UpToServiceAccept(SshTest::KexClient& client, const std::string& address,
                                          std::string* serverSigAlgs = nullptr)
{
    SshTest::TestAuthenticator auth;
    SshTest::SessionManager manager(client.state, auth);
    manager.stopWhen = [&] { return auth.begun > 0; };
    const SshTest::SessionOutcome outcome = SshTest::RunSession(manager, address);
    if (serverSigAlgs)
        *serverSigAlgs = manager.ServerSignatureAlgorithms();
    return outcome;
}

// The session's facts as sshd logged them after the first `from` bytes.
void ExpectSshdUsed(const ruxtest::SshdServer& server, size_t from, const std::string& kex,
                    const std::string& hostKey)
{
    EXPECT_TRUE(LogShowsAfter(server, from, "kex: algorithm: " + kex)) << server.logText().substr(from);
    EXPECT_TRUE(LogShowsAfter(server, from, "kex: host key algorithm: " + hostKey));
}

}  // namespace

// sshd as shipped, and our client held to each of today's methods and host
// key algorithms in turn (each row pairs one of each, so every one is met):
// the exchange completes under strict key exchange, the handler hears the
// key's own type, and the server's EXT_INFO leaves its signature
// algorithms for user authentication.
TEST(KexSshd, AtItsDefaultsEveryMethodAndHostKeyOfTodayCompletesTheExchange)
{
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    options.sshdDefaults = true;
    ruxtest::SshdServer server(options);

    struct Case
    {
        const char* kex;      // nullptr: our default list
        const char* hostKey;  // nullptr: our default list
        const char* chosenKex;
        const char* chosenHostKey;
        const char* keyType;
    };
    const Case cases[] = {
        {nullptr, nullptr, "curve25519-sha256", "ssh-ed25519", "ssh-ed25519"},
        {"curve25519-sha256@libssh.org", "ecdsa-sha2-nistp256", nullptr, nullptr, "ecdsa-sha2-nistp256"},
        {"ecdh-sha2-nistp256", "ecdsa-sha2-nistp384", nullptr, nullptr, "ecdsa-sha2-nistp384"},
        {"ecdh-sha2-nistp384", "ecdsa-sha2-nistp521", nullptr, nullptr, "ecdsa-sha2-nistp521"},
        {"ecdh-sha2-nistp521", "rsa-sha2-512", nullptr, nullptr, "ssh-rsa"},
        {"diffie-hellman-group-exchange-sha256", "rsa-sha2-256", nullptr, nullptr, "ssh-rsa"},
        {"diffie-hellman-group16-sha512", "ssh-ed25519", nullptr, nullptr, "ssh-ed25519"},
        {"diffie-hellman-group18-sha512", "ecdsa-sha2-nistp256", nullptr, nullptr, "ecdsa-sha2-nistp256"},
        {"diffie-hellman-group14-sha256", "rsa-sha2-512", nullptr, nullptr, "ssh-rsa"},
    };
    for (const Case& c : cases) {
        const std::string kex = c.kex ? c.kex : c.chosenKex;
        const std::string hostKey = c.hostKey ? c.hostKey : c.chosenHostKey;
        SCOPED_TRACE(kex + " " + hostKey);
        SshTest::KexClient client;
        if (c.kex)
            client.kex.SetMethods(c.kex);
        if (c.hostKey)
            client.state.SetHostKeyAlgorithms(c.hostKey);
        const size_t logBefore = server.logText().size();

        std::string serverSigAlgs;
        const SshTest::SessionOutcome outcome = UpToServiceAccept(client, server.address(), &serverSigAlgs);
        EXPECT_EQ(outcome.kind, "stopped") << outcome.description;
        EXPECT_EQ(client.state.negotiated.kex, kex);
        EXPECT_EQ(client.state.serverHostKeyAlgorithm, hostKey);
        EXPECT_EQ(client.hostKeys.calls, std::vector<std::string>{std::string(c.keyType) + " first"});
        EXPECT_TRUE(client.state.strictKex);
        EXPECT_TRUE(SSH::ListContains(serverSigAlgs, "rsa-sha2-512")) << serverSigAlgs;
        ExpectSshdUsed(server, logBefore, kex, hostKey);
    }
}

TEST(KexSshd, EveryLegacyMethodHostKeyCipherAndMacCompletesTheExchange)
{
    // The server offers exactly the algorithms the engine shares with it.
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    options.configLines = {
        "KexAlgorithms diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1",
        "HostKeyAlgorithms ssh-rsa,ssh-dss", "Ciphers aes256-cbc,aes128-cbc,3des-cbc",
        "MACs hmac-sha1,hmac-md5,hmac-sha1-96,hmac-md5-96"};
    ruxtest::SshdServer server(options);

    struct Case
    {
        const char* kex;
        const char* hostKey;
        const char* cipher;
        const char* mac;
    };
    const Case cases[] = {
        {"diffie-hellman-group14-sha1", "ssh-rsa", "aes256-cbc", "hmac-sha1"},
        {"diffie-hellman-group-exchange-sha1", "ssh-dss", "aes128-cbc", "hmac-md5"},
        {"diffie-hellman-group1-sha1", "ssh-rsa", "3des-cbc", "hmac-sha1-96"},
        {"diffie-hellman-group14-sha1", "ssh-dss", "aes256-cbc", "hmac-md5-96"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kex) + " " + c.hostKey + " " + c.cipher + " " + c.mac);
        SshTest::KexClient client;
        client.kex.SetMethods(c.kex);
        client.state.SetHostKeyAlgorithms(c.hostKey);
        client.state.SetEncryptionAlgorithms(c.cipher);
        client.state.SetMacAlgorithms(c.mac);
        const size_t logBefore = server.logText().size();

        const SshTest::SessionOutcome outcome = UpToServiceAccept(client, server.address());
        EXPECT_EQ(outcome.kind, "stopped") << outcome.description;
        const NegotiatedAlgorithms& chosen = client.state.negotiated;
        EXPECT_EQ(chosen.kex, c.kex);
        EXPECT_EQ(client.state.serverHostKeyAlgorithm, c.hostKey);
        EXPECT_EQ(client.state.Incoming().cipher.Name(), c.cipher);
        EXPECT_EQ(client.state.Incoming().mac.Name(), c.mac);
        EXPECT_EQ(client.hostKeys.calls, std::vector<std::string>{std::string(c.hostKey) + " first"});

        // sshd's own account of what it used.
        ExpectSshdUsed(server, logBefore, c.kex, c.hostKey);
        for (const char* direction : {"client->server", "server->client"})
            EXPECT_TRUE(LogShowsAfter(server, logBefore, std::string("kex: ") + direction + " cipher: " + c.cipher
                                                             + " MAC: " + c.mac + " compression: none"))
                << server.logText().substr(logBefore);
    }
}

TEST(KexSshd, GroupExchangeSucceedsFiftyTimesInARow)
{
    // sshd proposes groups of its moduli file, half of them with generators
    // outside the quadratic residues: a subgroup check on f fails about one
    // exchange in five here.
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    ruxtest::SshdServer server(options);
    for (int i = 0; i < 50; ++i) {
        SshTest::KexClient client(0);
        client.kex.SetMethods("diffie-hellman-group-exchange-sha1");
        const SshTest::SessionOutcome outcome = UpToServiceAccept(client, server.address());
        ASSERT_EQ(outcome.kind, "stopped") << "exchange " << i << ": " << outcome.description;
    }
}

TEST(KexSshd, ReExchangesStartedByEitherSideCompleteWhileTrafficFlows)
{
    // sshd re-keys after 64 KiB; it does so only once a user is logged in.
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    options.configLines = {"RekeyLimit 64K"};
    ruxtest::SshdServer server(options);

    SshTest::KexClient client;
    SshTest::SessionTestAuthenticator auth(server.userKeyPath(), "root");
    SshTest::SessionManager manager(client.state, auth);
    manager.outstandingRequests = 4;
    manager.padding = 4096;

    // Each round leaves its H once both directions have switched. The
    // server starts the second round; we start the third after 16 KiB of
    // traffic and, with the traffic stopped, the fourth after a second.
    std::vector<std::string> exchangeHashes;
    manager.stopWhen = [&] {
        const TransportState& state = client.state;
        if (!state.KexInProgress() && exchangeHashes.size() < state.kexCount) {
            exchangeHashes.emplace_back(reinterpret_cast<const char*>(state.H.data()), state.H.size());
            if (state.kexCount == 2)
                manager.SetRekeyLimits(16 * 1024, 3600);
            if (state.kexCount == 3) {
                manager.outstandingRequests = 0;
                manager.SetRekeyLimits(1 << 30, 1);
            }
        }
        return exchangeHashes.size() == 4 && manager.responsesReceived == manager.requestsSent;
    };

    const auto began = std::chrono::steady_clock::now();
    const SshTest::SessionOutcome outcome = SshTest::RunSession(manager, server.address());
    ASSERT_EQ(outcome.kind, "stopped") << outcome.description;
    // The loop woke for the time limit rather than sleeping to the next keep-alive.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_TRUE(auth.IsAuthenticated());
    EXPECT_EQ(manager.kexRounds,
              (std::vector<std::string>{"start 1 kind 0", "start 2 kind 2", "start 3 kind 1", "start 4 kind 1"}));
    ASSERT_EQ(exchangeHashes.size(), 4u);
    for (size_t i = 1; i < exchangeHashes.size(); ++i)
        EXPECT_NE(exchangeHashes[i], exchangeHashes[i - 1]);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(client.state.sessionId.data()), client.state.sessionId.size()),
              exchangeHashes[0]);
    EXPECT_EQ(client.hostKeys.calls,
              (std::vector<std::string>{"ssh-rsa first", "ssh-rsa again", "ssh-rsa again", "ssh-rsa again"}));
    // Answers that arrived while our round ran waited for it, and none was lost.
    EXPECT_EQ(manager.responsesReceived, manager.requestsSent);
    const std::vector<std::string>& trace = client.tracer.lines;
    EXPECT_TRUE(std::any_of(trace.begin(), trace.end(), [](const std::string& line) {
        return line.rfind("Message queued for later processing", 0) == 0;
    }));
    EXPECT_TRUE(server.waitForLog("Accepted publickey for root")) << server.logText();
}
