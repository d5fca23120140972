// User authentication and session channels against a real OpenSSH server:
// key files of every kind, commands run with "exec", their output, errors
// and exit status, and bulk output through the growing window.

#include "tests/ruxapilib/reruvu/ssh/ExecTestChannel.h"
#include "tests/ruxapilib/reruvu/ssh/SessionTestUtil.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/SshdServer.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>

using SshTest::ExecResult;
using SshTest::SessionManager;
using SshTest::SessionOutcome;
using SshTest::SessionTestAuthenticator;

namespace {

// Fixture sharing one OpenSSH server across every test of the suite; the server is built before
// the first test and destroyed after the last, while each test connects to it with a new client.
class ChannelSshd : public ::testing::Test
{
protected:
    // One server for the suite: it runs any command, and also lets in the
    // key behind KeyFiles::Dsa().
    static void SetUpTestSuite()
    {
        ruxtest::SshdOptions options;
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        // noForceCommand lets each channel run the command it asks for.
        options.noForceCommand = true;
        // The Dsa public key is authorized in addition to the server's own user key.
        options.authorizedKeys = {KeyFiles::Dsa() + ".pub"};
        server = std::make_unique<ruxtest::SshdServer>(options);
    }
    static void TearDownTestSuite()
    {
        // Destroys the server when the suite ends rather than at static destruction.
        server.reset();
    }

    // Runs commands on channels opened together once logged in, until all
    // are done.
    std::vector<std::shared_ptr<ExecResult>> Run(const std::vector<std::string>& commands, int traceLevel = 1)
    {
        // Each call makes its own client and session; only the large transfer lowers the trace
        // level to 0.
        SshTest::KexClient client(traceLevel);
        SessionTestAuthenticator auth(server->userKeyPath(), "root");
        SessionManager manager(client.state, auth);
        std::vector<std::shared_ptr<ExecResult>> results;
        // All channels are opened in the same callback, so their commands run at the same time
        // over one connection.
        manager.openChannels = [&](SessionManager& m) {
            for (const std::string& command : commands)
                results.push_back(SshTest::StartExec(m, command));
        };
        manager.stopWhen = [&] {
            // Stops only once every channel has finished; the empty check keeps the run going
            // before openChannels has added any result.
            for (const auto& result : results)
                if (!result->finished)
                    return false;
            return !results.empty();
        };
        const SessionOutcome outcome = SshTest::RunSession(manager, server->address());
        EXPECT_EQ(outcome.kind, "stopped") << outcome.description;
        // After a clean stop every channel has been removed from the manager.
        EXPECT_EQ(manager.GetChannelCount(), 0u);
        return results;
    }

    static std::unique_ptr<ruxtest::SshdServer> server;
};

std::unique_ptr<ruxtest::SshdServer> ChannelSshd::server;

// Returns the SHA-256 of text as lowercase hex, since HexEncoder is given false for uppercase; the
// StringSource pumps all input at once and owns the chained filters.
std::string Sha256Hex(const std::string& text)
{
    std::string hex;
    CryptoPP::SHA256 hash;
    CryptoPP::StringSource(text, true,
                           new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false)));
    return hex;
}

}  // namespace

TEST_F(ChannelSshd, KeyFilesAuthenticateOrFailWithTheirTexts)
{
    struct Case
    {
        const char* name;
        std::string keyFile;
        std::string kind;
        std::string description;
    };
    // Only keys the server knows and can read are expected to log in; the passphrase case fails
    // while reading the file, and its text names the file's path.
    const Case cases[] = {
        {"ssh-keygen -t dsa -m PEM", server->userKeyPath(), "stopped", ""},
        {"encrypted with an empty passphrase", KeyFiles::DsaDes3(""), "stopped", ""},
        {"a key the server does not know", KeyFiles::OpenSslDsa(1024, 160), "cause", "Authentication failed"},
        {"an RSA key the server does not know", KeyFiles::Rsa(), "cause", "Authentication failed"},
        {"encrypted with a passphrase", KeyFiles::DsaDes3("secret"), "cause",
         "key file '" + KeyFiles::DsaDes3("secret") + "': wrong passphrase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SshTest::KexClient client;
        SessionTestAuthenticator auth(c.keyFile, "root");
        SessionManager manager(client.state, auth);
        // Stops as soon as authentication succeeds, so no channel is opened in this test.
        manager.stopWhen = [&] { return auth.IsAuthenticated(); };
        const SessionOutcome outcome = SshTest::RunSession(manager, server->address());
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.description, c.description);
    }
    // At least one case must have been accepted by the server's public key check.
    EXPECT_TRUE(server->waitForLog("Accepted publickey for root")) << server->logText();
}

TEST_F(ChannelSshd, TwoChannelsAtOnceDeliverOutputErrorsAndExitStatus)
{
    // The first command writes to both stdout and stderr and exits with 3, the second prints 20000
    // lines, and both channels share one connection.
    const auto results = Run({"printf out; printf err >&2; exit 3", "seq 1 20000"});
    ASSERT_EQ(results.size(), 2u);
    const ExecResult& small = *results[0];
    EXPECT_EQ(small.execReply, 1);
    EXPECT_EQ(small.stdoutStart, "out");
    EXPECT_EQ(small.stderrText, "err");
    EXPECT_EQ(small.exitStatus, 3);
    EXPECT_EQ(small.eofs, 1);
    EXPECT_EQ(small.closes, 1);

    std::string expected;
    // Builds the text seq prints, each number followed by a newline: 108894 bytes for 1 to 20000.
    for (int i = 1; i <= 20000; ++i)
        expected += std::to_string(i) + "\n";
    ExecResult& counted = *results[1];
    // The large output is checked by its length and digest rather than as text.
    EXPECT_EQ(counted.stdoutBytes, expected.size());
    EXPECT_EQ(counted.StdoutDigest(), Sha256Hex(expected));
    EXPECT_EQ(counted.exitStatus, 0);
}

TEST_F(ChannelSshd, SixtyFourMegabytesArriveIntactWhileTheWindowGrows)
{
    // The seq output comes to 66888896 bytes (9 lines of 2 bytes, 90 of 3, 900 of 4, 9000 of 5,
    // 90000 of 6, 900000 of 7 and 7500001 of 8), a little under 64 MiB but above the 64000000
    // checked below.
    const int last = 8500000;
    // The expected digest is built line by line, so the whole text is never held in memory.
    CryptoPP::SHA256 hash;
    CryptoPP::lword expectedBytes = 0;
    std::string line;
    for (int i = 1; i <= last; ++i) {
        line = std::to_string(i) + "\n";
        hash.Update(reinterpret_cast<const CryptoPP::byte*>(line.data()), line.size());
        expectedBytes += line.size();
    }
    CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
    hash.Final(digest);
    std::string expectedDigest;
    CryptoPP::ArraySource(digest, sizeof digest, true,
                          new CryptoPP::HexEncoder(new CryptoPP::StringSink(expectedDigest), false));

    const auto began = std::chrono::steady_clock::now();
    const auto results = Run({"seq 1 " + std::to_string(last)}, 0);
    // The time includes connecting and logging in, not only the transfer.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(results.size(), 1u);
    ExecResult& result = *results[0];
    EXPECT_GE(expectedBytes, 64000000u);
    EXPECT_EQ(result.stdoutBytes, expectedBytes);
    EXPECT_EQ(result.StdoutDigest(), expectedDigest);
    EXPECT_EQ(result.exitStatus, 0);
    // The sink takes everything at once, so the target only doubles, from
    // the initial window up to 1 MiB.
    EXPECT_EQ(result.windowTargets,
              (std::set<CryptoPP::word64>{16384, 32768, 65536, 131072, 262144, 524288, 1048576}));
    // The rate is printed for information and is not asserted.
    std::cout << "[ info ] " << expectedBytes / 1048576.0 / seconds << " MiB/s through one channel\n";
}
