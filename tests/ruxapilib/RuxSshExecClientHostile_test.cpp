// The exec client facade against servers that misbehave at each phase of a
// session: every case ends with its text within its time bound, and leaves
// no thread and no descriptor behind.
//
// Transport faults come from a proxy in front of sshd (hostile_server.py),
// faults inside the encrypted session from asyncssh (asyncssh_server.py).

#include "ruxapilib/RuxSshExecClient.h"

#include "tests/ruxapilib/ThrownSshException.h"
#include "tests/ruxapilib/reruvu/ExecTestClient.h"
#include "tests/support/AsyncsshServer.h"
#include "tests/support/HostileServer.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Client = RefPtr<ThreadFinal<RuxSshExecClient>>;

const std::string kPassword = "hostile pass";
const std::string& kNoMessage = ruxtest::kRemoteDisconnectedText;
const std::string& kNoAnswer = ruxtest::kRemoteNotRespondingText;
using ruxtest::weTerminatedText;

// Keep-alive times for the stall cases: a real setting, shortened so that
// a stalled server is given up after interval + response time-out.
struct KeepAlive
{
    std::uint32_t interval = 60, responseTimeout = 30;
};
const KeepAlive kRealKeepAlive{};
const KeepAlive kShortKeepAlive{2, 2};

// What one case runs: connect_x, or exec_x without connecting first.
enum class Call { Connect, Exec };

struct Outcome
{
    std::string thrown;
    double seconds = 0;
};

// Kept in the test's XML report (--gtest_output=xml): what each case ended
// with and when.
void Record(const std::string& scenario, const Outcome& outcome)
{
    ruxtest::recordHostileCase(scenario, outcome.thrown, outcome.seconds);
}

class RuxSshExecClientHostile : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ruxtest::SshdOptions options;
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        sshd = std::make_unique<ruxtest::SshdServer>(options);
    }
    static void TearDownTestSuite()
    {
        sshd.reset();
    }

    // A client for address: the sshd user key, or with password the
    // password (asyncssh).
    Client MakeClient(const std::string& address, const KeepAlive& keepAlive, const std::string& password = "")
    {
        Client client(new ThreadFinal<RuxSshExecClient>());
        client->SetServer(HostAddress::FromText(address, 22));
        client->SetUserName("root");
        if (password.empty())
            client->SetKeyFilePath(sshd->userKeyPath());
        else
            client->SetPassword(password);
        client->SetKnownHostsFile(dir.file("known_hosts"));
        client->SetKeepAliveTimes(keepAlive.interval, keepAlive.responseTimeout);
        client->SetEncryptionAlgorithms(ciphers);
        client->SetMacAlgorithms(macs);
        return client;
    }

    // Runs call on a fresh client, then shuts the client down and lets it go.
    Outcome RunCase(const std::string& address, Call call, const KeepAlive& keepAlive, int execTimeout = 60,
                const std::string& password = "")
    {
        Client client = MakeClient(address, keepAlive, password);
        const auto start = Clock::now();
        Outcome outcome;
        outcome.thrown = thrownSshException([&] {
            if (call == Call::Connect) {
                client->connect_x();
                return;
            }
            std::string response, out, err;
            client->exec_x("getCommandFormat", response, out, err, execTimeout);
        });
        outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        client->Shutdown();
        EXPECT_TRUE(client->WaitForWorkerEnd(10000)) << address;
        return outcome;
    }

    static std::unique_ptr<ruxtest::SshdServer> sshd;
    ruxtest::TempDir dir;
    // The clients' preference lists; empty: the engine's.
    std::string ciphers, macs;
};

std::unique_ptr<ruxtest::SshdServer> RuxSshExecClientHostile::sshd;

}  // namespace

// Faults before the keys are in use, and a corrupted first encrypted
// packet: connect_x fails at once with the reason; a long preamble of
// other lines is no fault.
TEST_F(RuxSshExecClientHostile, TransportFaultsFailTheConnection)
{
    const std::string failure = "201 Failure connecting: ";
    const std::string protocolError = "SSH_DISCONNECT_PROTOCOL_ERROR";
    const struct
    {
        const char* scenario;
        std::string thrown;
    } cases[] = {
        {"close-after-ident", failure + kNoMessage},
        {"close-after-kexinit", failure + kNoMessage},
        {"close-mid-kex", failure + kNoMessage},
        {"reset-mid-kex", failure + kNoMessage},
        {"garbage-after-ident",
         failure + weTerminatedText(protocolError, "packet length too large (3735928559), may be decryption problem")},
        {"oversize-packet",
         failure + weTerminatedText(protocolError, "packet length too large (131073), may be decryption problem")},
        {"newkeys-mid-kex", failure + weTerminatedText(protocolError, "unexpected SSH_MSG_NEWKEYS")},
        {"bad-mac", failure + weTerminatedText("SSH_DISCONNECT_MAC_ERROR", "MAC check failed")},
        {"long-preamble-line", failure + weTerminatedText(protocolError, "version info line too long")},
        {"many-preamble-lines", "no exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ruxtest::HostileServer server(c.scenario, sshd->address());
        const ExecTest::Resources before;
        const Outcome outcome = RunCase(server.address(), Call::Connect, kRealKeepAlive);
        Record(c.scenario, outcome);
        EXPECT_EQ(outcome.thrown, c.thrown);
        EXPECT_LT(outcome.seconds, 10);
        EXPECT_TRUE(before.Restored());
    }
}

// Under CBC with a MAC over the plaintext the same corrupted packet is not
// answered at once: the client reads on, and only when the server is given
// up (nothing more comes) does it end, with the same text.
TEST_F(RuxSshExecClientHostile, UnderCbcABadMacIsAnsweredOnlyWhenTheDiscardEnds)
{
    ciphers = "aes128-cbc";
    macs = "hmac-sha1";
    ruxtest::HostileServer server("bad-mac", sshd->address());
    const ExecTest::Resources before;
    const Outcome outcome = RunCase(server.address(), Call::Connect, kShortKeepAlive);
    Record("bad-mac under aes128-cbc", outcome);
    EXPECT_EQ(outcome.thrown, "201 Failure connecting: " + weTerminatedText("SSH_DISCONNECT_MAC_ERROR", "MAC check failed"));
    EXPECT_GT(outcome.seconds, kShortKeepAlive.interval);
    EXPECT_LT(outcome.seconds, 10);
    EXPECT_TRUE(before.Restored());
}

// Faults inside the authenticated session fail the command that is
// running, with the session's end.
TEST_F(RuxSshExecClientHostile, SessionFaultsFailTheCommand)
{
    const std::string failure = "202 ";
    const std::string protocolError = "SSH_DISCONNECT_PROTOCOL_ERROR";
    const struct
    {
        const char* misbehaviour;
        std::string thrown;
    } cases[] = {
        {"close-after-auth", failure + kNoMessage},
        {"close-mid-data", failure + kNoMessage},
        {"exceed-window", failure + weTerminatedText(protocolError, "data exceeds window size")},
        {"unknown-channel", failure + weTerminatedText(protocolError, "unrecognized channel number in SSH_MSG_CHANNEL_DATA")},
        {"second-newkeys", failure + weTerminatedText(protocolError, "unexpected SSH_MSG_NEWKEYS")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        ruxtest::AsyncsshOptions options;
        options.password = kPassword;
        options.misbehave = c.misbehaviour;
        ruxtest::AsyncsshServer server(options);
        const ExecTest::Resources before;
        const Outcome outcome = RunCase(server.address(), Call::Exec, kRealKeepAlive, 60, kPassword);
        Record(c.misbehaviour, outcome);
        EXPECT_EQ(outcome.thrown, c.thrown);
        EXPECT_LT(outcome.seconds, 10);
        EXPECT_TRUE(before.Restored());
    }
}

// Faults of the key exchange itself, from servers that speak today's
// algorithms (curve25519-sha256, an Ed25519 host key): the connection fails
// with the reason, and the known hosts file is left exactly as it was, also
// for a host key the server offered but could not sign with.
TEST_F(RuxSshExecClientHostile, KeyExchangeFaultsFailTheConnectionAndRecordNoKey)
{
    const std::string failure = "201 Failure connecting: ";
    const std::string protocolError = "SSH_DISCONNECT_PROTOCOL_ERROR";
    const std::string notVerifiable = "SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE";
    const struct
    {
        const char* misbehaviour;
        std::string thrown;
    } cases[] = {
        {"foreign-host-key", failure + weTerminatedText(notVerifiable, "signature check failed")},
        {"bad-signature", failure + weTerminatedText(notVerifiable, "signature check failed")},
        {"ignore-before-kexinit",
         failure + weTerminatedText(protocolError, "strict key exchange violation: KEXINIT was not the first packet")},
        {"debug-during-kex",
         failure + weTerminatedText(protocolError, "strict key exchange violation: unexpected SSH_MSG_DEBUG during "
                                                   "the first key exchange")},
    };
    const std::string knownHosts = dir.file("known_hosts");
    const std::string recorded =
        "other.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKp3k2JvS1f1v3m2dJ8c4yVqF0u3Yw9mX6nq7kQe3Zr1\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        ruxtest::writeFile(knownHosts, recorded);
        ruxtest::AsyncsshOptions options;
        options.password = kPassword;
        options.kex = "curve25519-sha256";
        options.hostKeyAlgorithms = "ssh-ed25519";
        options.misbehave = c.misbehaviour;
        ruxtest::AsyncsshServer server(options);
        const ExecTest::Resources before;
        const Outcome outcome = RunCase(server.address(), Call::Connect, kRealKeepAlive, 60, kPassword);
        Record(c.misbehaviour, outcome);
        EXPECT_EQ(outcome.thrown, c.thrown);
        EXPECT_EQ(ruxtest::readFile(knownHosts), recorded);
        EXPECT_LT(outcome.seconds, 10);
        EXPECT_TRUE(before.Restored());
    }
}

// Servers that stop sending at each phase. All cases run at once, each
// against its own server: the identification line is waited for at the
// real 30 seconds; later stalls end after the keep-alive interval and its
// response time-out, shortened here to 2 + 2 seconds; a command time-out
// ends the caller's wait while the session stays.
TEST_F(RuxSshExecClientHostile, StalledServersAreGivenUp)
{
    struct Case
    {
        const char* scenario;  // hostile_server.py case, or asyncssh misbehaviour when password is set
        Call call;
        KeepAlive keepAlive;
        int execTimeout;
        std::string thrown;
        double atLeast, atMost;  // seconds
        bool asyncssh = false;
    };
    const std::string failure = "201 Failure connecting: ";
    const std::vector<Case> cases = {
        {"silent", Call::Connect, kRealKeepAlive, 0, failure + kNoAnswer, 30, 36},
        {"endless-preamble", Call::Connect, kRealKeepAlive, 0, failure + kNoAnswer, 30, 36},
        {"stall-after-ident", Call::Connect, kShortKeepAlive, 0, failure + kNoAnswer, 4, 9},
        {"stall-after-kexinit", Call::Connect, kShortKeepAlive, 0, failure + kNoAnswer, 4, 9},
        {"stall-mid-kex", Call::Connect, kShortKeepAlive, 0, failure + kNoAnswer, 4, 9},
        {"stall-after-auth", Call::Exec, kShortKeepAlive, 60, "202 " + kNoAnswer, 4, 9, true},
        {"stall-mid-data", Call::Exec, kShortKeepAlive, 60, "202 " + kNoAnswer, 4, 9, true},
        {"stall-mid-data", Call::Exec, kRealKeepAlive, 3, "202 Timed out waiting for response", 3, 5, true},
    };

    std::vector<std::unique_ptr<ruxtest::HostileServer>> proxies;
    std::vector<std::unique_ptr<ruxtest::AsyncsshServer>> asyncsshServers;
    std::vector<std::string> addresses;
    for (const Case& c : cases) {
        if (c.asyncssh) {
            ruxtest::AsyncsshOptions options;
            options.password = kPassword;
            options.misbehave = c.scenario;
            asyncsshServers.push_back(std::make_unique<ruxtest::AsyncsshServer>(options));
            addresses.push_back(asyncsshServers.back()->address());
        } else {
            proxies.push_back(std::make_unique<ruxtest::HostileServer>(c.scenario, sshd->address()));
            addresses.push_back(proxies.back()->address());
        }
    }

    const ExecTest::Resources before;
    std::vector<std::future<Outcome>> running;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string password = c.asyncssh ? kPassword : "";
        running.push_back(std::async(std::launch::async, [this, &c, address = addresses[i], password] {
            return RunCase(address, c.call, c.keepAlive, c.execTimeout, password);
        }));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = std::string(c.scenario) + (c.execTimeout == 3 ? " (command time-out)" : "");
        SCOPED_TRACE(name);
        const Outcome outcome = running[i].get();
        Record(name, outcome);
        EXPECT_EQ(outcome.thrown, c.thrown);
        EXPECT_GE(outcome.seconds, c.atLeast - 0.1);
        EXPECT_LE(outcome.seconds, c.atMost);
    }
    EXPECT_TRUE(before.Restored());
}
