// The packet protections against real servers held to them: OpenSSH's sshd
// restricted to one cipher and MAC at a time, bulk data both ways through
// each cipher family while both sides re-key, and asyncssh for the start
// of delayed compression across re-exchanges before and after login.

#include "tests/ruxapilib/reruvu/ssh/ExecTestChannel.h"
#include "tests/ruxapilib/reruvu/ssh/SessionTestUtil.h"
#include "tests/support/AsyncsshServer.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <cryptopp/osrng.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using SshTest::ExecResult;
using SshTest::SessionManager;
using SshTest::SessionOutcome;
using SshTest::SessionTestAuthenticator;

namespace {

struct Transfer
{
    std::shared_ptr<ExecResult> result;
    SessionOutcome outcome;
    std::vector<std::string> kexRounds;  // as SessionManager records them
};

// Logs in to the server with its user key and runs one command with
// stdinBytes of input; eachPass sees the session on every loop pass.
Transfer RunCommand(const ruxtest::SshdServer& server, SshTest::KexClient& client, const std::string& command,
                    CryptoPP::lword stdinBytes,
                    const std::function<void(SessionManager&, const ExecResult*)>& eachPass = nullptr)
{
    SessionTestAuthenticator auth(server.userKeyPath(), "root");
    SessionManager manager(client.state, auth);
    Transfer transfer;
    manager.openChannels = [&](SessionManager& m) { transfer.result = SshTest::StartExec(m, command, stdinBytes); };
    manager.stopWhen = [&] {
        if (eachPass)
            eachPass(manager, transfer.result.get());
        return transfer.result && transfer.result->finished;
    };
    transfer.outcome = SshTest::RunSession(manager, server.address());
    transfer.kexRounds = manager.kexRounds;
    return transfer;
}

std::string Sha256Hex(const std::string& bytes)
{
    CryptoPP::SHA256 hash;
    hash.Update(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    return ExecResult::Digest(hash);
}

}  // namespace

// Each new cipher and MAC, with and without delayed compression, against an
// sshd that offers nothing else, and against sshd at its own defaults (the
// DSA user key aside): input and output arrive intact, and sshd logs what
// it used. Under an authenticated cipher sshd's MAC list is left out, even
// one that shares nothing with ours.
TEST(PacketSshd, EachNewCipherAndMacCarriesASessionWithSshdHeldToIt)
{
    const struct
    {
        const char* cipher;
        const char* mac;  // null: sshd at its defaults
        bool compression;
        const char* macLogged;
    } cases[] = {
        {"chacha20-poly1305@openssh.com", nullptr, true, "<implicit>"},
        {"chacha20-poly1305@openssh.com", "umac-64@openssh.com", true, "<implicit>"},
        {"aes128-gcm@openssh.com", "umac-64@openssh.com", false, "<implicit>"},
        {"aes256-gcm@openssh.com", "hmac-sha2-256", true, "<implicit>"},
        {"aes128-ctr", "hmac-sha2-256-etm@openssh.com", true, nullptr},
        {"aes192-ctr", "hmac-sha2-512-etm@openssh.com", false, nullptr},
        {"aes256-ctr", "hmac-sha1-etm@openssh.com", true, nullptr},
        {"aes128-ctr", "hmac-sha2-256", false, nullptr},
        {"aes256-ctr", "hmac-sha2-512", true, nullptr},
        {"aes256-cbc", "hmac-sha2-256-etm@openssh.com", false, nullptr},
    };
    std::string expectedOutput;
    for (int i = 1; i <= 30000; ++i)
        expectedOutput += std::to_string(i) + "\n";

    for (const auto& c : cases) {
        const std::string mac = c.macLogged ? c.macLogged : c.mac;
        const std::string compression = c.compression ? "zlib@openssh.com" : "none";
        SCOPED_TRACE(std::string(c.cipher) + " " + mac + " " + compression + (c.mac ? "" : ", sshd's defaults"));
        ruxtest::SshdOptions options;
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        options.noForceCommand = true;
        options.sshdDefaults = !c.mac;
        if (c.mac)
            options.configLines = {std::string("Ciphers ") + c.cipher, std::string("MACs ") + c.mac,
                                   c.compression ? "Compression yes" : "Compression no"};
        else
            options.configLines = {"PubkeyAcceptedAlgorithms +ssh-dss"};
        ruxtest::SshdServer server(options);

        // Our default lists, compression asked for: the server's offer
        // alone decides.
        SshTest::KexClient client(0);
        client.state.SetCompressionAlgorithms("zlib@openssh.com,none");
        Transfer transfer = RunCommand(server, client, "sha256sum >&2; seq 1 30000", 200000);
        ASSERT_EQ(transfer.outcome.kind, "stopped") << transfer.outcome.description << server.logText();
        ExecResult& result = *transfer.result;
        EXPECT_EQ(result.stderrText, result.StdinDigest() + "  -\n");
        EXPECT_EQ(result.stdoutBytes, expectedOutput.size());
        EXPECT_EQ(result.StdoutDigest(), Sha256Hex(expectedOutput));
        EXPECT_EQ(result.exitStatus, 0);

        for (const SSH::KeySet* keys : {&client.state.Incoming(), &client.state.Outgoing()}) {
            EXPECT_EQ(keys->cipher.Name(), c.cipher);
            EXPECT_EQ(keys->mac.Name(), c.macLogged ? std::string("none") : c.mac);
            EXPECT_EQ(keys->compressor.Name(), compression);
            EXPECT_EQ(keys->compressor.Active(), c.compression);
        }
        for (const char* direction : {"client->server", "server->client"})
            EXPECT_TRUE(server.waitForLog(std::string("kex: ") + direction + " cipher: " + c.cipher + " MAC: " + mac
                                          + " compression: " + compression))
                << server.logText();
    }
}

// 20 MB each way through each cipher family (hashes compared), with key
// re-exchanges in the middle: ours every 4 MiB of traffic while the data
// goes up, sshd's every 8 MiB while it comes down.
TEST(PacketSshd, TwentyMegabytesEachWayThroughEachCipherFamilyAcrossReExchanges)
{
    constexpr size_t kBytes = 20000000;
    ruxtest::TempDir dir("packet-bulk");
    std::string data(kBytes, '\0');
    CryptoPP::AutoSeededRandomPool().GenerateBlock(reinterpret_cast<CryptoPP::byte*>(&data[0]), data.size());
    const std::string file = dir.file("bulk");
    ruxtest::writeFile(file, data);
    const std::string digest = Sha256Hex(data);
    data.clear();

    const struct
    {
        const char* cipher;
        const char* mac;
    } cases[] = {
        {"chacha20-poly1305@openssh.com", "hmac-sha2-256"},
        {"aes256-gcm@openssh.com", "hmac-sha2-256"},
        {"aes128-ctr", "hmac-sha2-256-etm@openssh.com"},
        {"aes192-ctr", "hmac-sha2-512"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cipher) + " " + c.mac);
        ruxtest::SshdOptions options;
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        options.noForceCommand = true;
        options.configLines = {std::string("Ciphers ") + c.cipher, std::string("MACs ") + c.mac, "RekeyLimit 8M"};
        ruxtest::SshdServer server(options);

        SshTest::KexClient client(0);
        Transfer transfer = RunCommand(server, client, "sha256sum >&2; cat " + file, kBytes,
                                       [](SessionManager& manager, const ExecResult* result) {
                                           const bool uploading = !result || result->stdinBytes < kBytes;
                                           manager.SetRekeyLimits(uploading ? 4 << 20 : 1ull << 40, 3600);
                                       });
        ASSERT_EQ(transfer.outcome.kind, "stopped") << transfer.outcome.description << server.logText();
        ExecResult& result = *transfer.result;
        EXPECT_EQ(result.stdinBytes, kBytes);
        EXPECT_EQ(result.stderrText, result.StdinDigest() + "  -\n");
        EXPECT_EQ(result.stdoutBytes, kBytes);
        EXPECT_EQ(result.StdoutDigest(), digest);
        EXPECT_EQ(client.state.Incoming().cipher.Name(), c.cipher);

        // Both sides started re-exchanges in the middle of the transfer.
        const std::vector<std::string>& rounds = transfer.kexRounds;
        const auto started = [&](const char* kind) {
            return std::count_if(rounds.begin(), rounds.end(),
                                 [&](const std::string& round) { return round.find(kind) != std::string::npos; });
        };
        EXPECT_GE(started("kind 1"), 2) << ::testing::PrintToString(rounds);
        EXPECT_GE(started("kind 2"), 2) << ::testing::PrintToString(rounds);
    }
}

namespace {

// Logs in with the password after `wrong` wrong ones, re-keying every 1500
// bytes of traffic until it sends the right one, and notes how many key
// exchange rounds had started by the login. (Our round racing the server's
// success answer would find the server compressing already.)
class LateLogin : public SessionTestAuthenticator
{
public:
    LateLogin(std::string password, int wrong, SessionManager*& manager)
        : SessionTestAuthenticator("", "root", "wrong"), m_password(std::move(password)), m_wrong(wrong),
          m_manager(manager)
    {
        countFailures = true;
    }
    void OnUserAuthFailure(const std::string& methods, bool partialSuccess) override
    {
        SessionTestAuthenticator::OnUserAuthFailure(methods, partialSuccess);
        const std::string& next = failures < m_wrong ? std::string("wrong") : m_password;
        m_manager->SetRekeyLimits(failures < m_wrong ? 1500 : 1ull << 40, 3600);
        SendPassword(reinterpret_cast<const CryptoPP::byte*>(next.data()), next.size());
    }
    void OnUserAuthSuccess() override { roundsAtLogin = m_manager->kexRounds.size(); }

    size_t roundsAtLogin = 0;

private:
    std::string m_password;
    int m_wrong;
    SessionManager*& m_manager;
};

}  // namespace

// zlib@openssh.com stays off through re-exchanges before login (ours),
// starts with the first packet after it each way,
// and runs at once in the key sets of later re-exchanges (asyncssh's,
// every few of its packets; it re-keys only once a user is logged in).
TEST(PacketAsyncssh, DelayedCompressionStartsAtLoginAcrossReExchanges)
{
    ruxtest::AsyncsshOptions options;
    options.ciphers = "chacha20-poly1305@openssh.com";
    options.compression = "zlib@openssh.com";
    options.password = "right";
    options.rekeyBytes = 200;
    ruxtest::AsyncsshServer server(options);

    SshTest::KexClient client(0);
    SessionManager* watched = nullptr;
    LateLogin auth("right", 12, watched);
    SessionManager manager(client.state, auth);
    watched = &manager;
    manager.outstandingRequests = 2;
    manager.padding = 3000;
    std::shared_ptr<ExecResult> result;
    manager.openChannels = [&](SessionManager& m) { result = SshTest::StartExec(m, "compressed"); };
    manager.SetRekeyLimits(1500, 3600);
    manager.stopWhen = [&] { return result && result->finished && manager.responsesReceived >= 20; };
    const SessionOutcome outcome = SshTest::RunSession(manager, server.address());

    ASSERT_EQ(outcome.kind, "stopped") << outcome.description << server.logText();
    EXPECT_EQ(result->stdoutStart, "ran: compressed\n");
    EXPECT_GE(auth.roundsAtLogin, 3u) << ::testing::PrintToString(manager.kexRounds);
    EXPECT_GE(manager.kexRounds.size(), auth.roundsAtLogin + 2) << ::testing::PrintToString(manager.kexRounds);
    EXPECT_EQ(manager.kexRounds.back().substr(manager.kexRounds.back().size() - 6), "kind 2");
    for (const SSH::KeySet* keys : {&client.state.Incoming(), &client.state.Outgoing()}) {
        EXPECT_EQ(keys->compressor.Name(), "zlib@openssh.com");
        EXPECT_TRUE(keys->compressor.Active());
    }
}
