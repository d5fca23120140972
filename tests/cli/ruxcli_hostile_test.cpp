// The ruxcli binary against servers that misbehave during the handshake
// (hostile_server.py in front of sshd running the appliance simulator) and
// inside the session (asyncssh): one outcome line, exit status 0, and the
// run ends within its bound.

#include "tests/support/AsyncsshServer.h"
#include "tests/support/HostileServer.h"
#include "tests/support/Process.h"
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

const std::string kRuxcli = std::string(RUX_BINARY_DIR) + "/ruxcli";
const std::string kFailure = "SshException: reasonCode=201,message=Failure connecting: ";
const std::string& kNoMessage = ruxtest::kRemoteDisconnectedText;
const std::string& kNoAnswer = ruxtest::kRemoteNotRespondingText;
using ruxtest::weTerminatedText;

struct TimedRun
{
    ruxtest::ProcessResult result;
    double seconds = 0;
};

// What each case printed, its exit status and when it ended.
void Record(const std::string& scenario, const TimedRun& run)
{
    const std::string line = run.result.out.substr(0, run.result.out.find('\n'));
    ruxtest::recordHostileCase(scenario, line + " | exit " + std::to_string(run.result.exitCode), run.seconds);
}

class RuxcliHostile : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ruxtest::SshdOptions options;
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        sshd = std::make_unique<ruxtest::SshdServer>(options);
    }
    static void TearDownTestSuite() { sshd.reset(); }

    // "ruxcli KEY root ADDRESS testsystem web01", killed after limitSeconds.
    TimedRun TestSystem(const std::string& address, int limitSeconds)
    {
        const auto start = Clock::now();
        TimedRun run;
        run.result = ruxtest::runProcess(
            {"/usr/bin/env", "-C", dir.path(), kRuxcli, sshd->userKeyPath(), "root", address, "testsystem", "web01"},
            {{"RUX_KNOWN_HOSTS", dir.file("known_hosts")}}, limitSeconds);
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return run;
    }

    // An asyncssh server that takes the user key and misbehaves so.
    static ruxtest::AsyncsshOptions AcceptingUserKey(const std::string& misbehaviour)
    {
        ruxtest::AsyncsshOptions options;
        options.authorizedKeys = sshd->userKeyPath() + ".pub";
        options.misbehave = misbehaviour;
        return options;
    }

    static std::unique_ptr<ruxtest::SshdServer> sshd;
    ruxtest::TempDir dir{"ruxcli-hostile"};
};

std::unique_ptr<ruxtest::SshdServer> RuxcliHostile::sshd;

}  // namespace

TEST_F(RuxcliHostile, HandshakeFaultsPrintTheirSshException)
{
    const std::string protocolError = "SSH_DISCONNECT_PROTOCOL_ERROR";
    const struct
    {
        const char* scenario;
        std::string output;
    } cases[] = {
        {"close-after-ident", kFailure + kNoMessage + "\n"},
        {"close-after-kexinit", kFailure + kNoMessage + "\n"},
        {"close-mid-kex", kFailure + kNoMessage + "\n"},
        {"reset-mid-kex", kFailure + kNoMessage + "\n"},
        {"garbage-after-ident",
         kFailure + weTerminatedText(protocolError, "packet length too large (3735928559), may be decryption problem") +
             "\n"},
        {"oversize-packet",
         kFailure + weTerminatedText(protocolError, "packet length too large (131073), may be decryption problem") + "\n"},
        {"newkeys-mid-kex", kFailure + weTerminatedText(protocolError, "unexpected SSH_MSG_NEWKEYS") + "\n"},
        {"bad-mac", kFailure + weTerminatedText("SSH_DISCONNECT_MAC_ERROR", "MAC check failed") + "\n"},
        {"long-preamble-line", kFailure + weTerminatedText(protocolError, "version info line too long") + "\n"},
        // Not a fault: the appliance answers (it knows no system web01).
        {"many-preamble-lines", "testSystem: rc = "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        ruxtest::HostileServer server(c.scenario, sshd->address());
        const TimedRun run = TestSystem(server.address(), 30);
        Record(c.scenario, run);
        EXPECT_EQ(run.result.out.substr(0, c.output.size()), c.output) << run.result.out;
        EXPECT_EQ(run.result.exitCode, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_LT(run.seconds, 10);
    }
}

// Faults inside the session (asyncssh, which accepts the user key): the
// first command, the catalogue request, fails with the session's end.
TEST_F(RuxcliHostile, SessionFaultsPrintTheirSshException)
{
    const std::string failure = "SshException: reasonCode=202,message=";
    const std::string protocolError = "SSH_DISCONNECT_PROTOCOL_ERROR";
    const struct
    {
        const char* misbehaviour;
        std::string output;
    } cases[] = {
        {"close-mid-data", failure + kNoMessage + "\n"},
        {"exceed-window", failure + weTerminatedText(protocolError, "data exceeds window size") + "\n"},
        {"unknown-channel",
         failure + weTerminatedText(protocolError, "unrecognized channel number in SSH_MSG_CHANNEL_DATA") + "\n"},
        {"second-newkeys", failure + weTerminatedText(protocolError, "unexpected SSH_MSG_NEWKEYS") + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        ruxtest::AsyncsshServer server(AcceptingUserKey(c.misbehaviour));
        const TimedRun run = TestSystem(server.address(), 30);
        Record(c.misbehaviour, run);
        EXPECT_EQ(run.result.out, c.output);
        EXPECT_EQ(run.result.exitCode, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_LT(run.seconds, 10);
    }
}

// The real bounds, all at once: 30 seconds for a server that never sends
// its identification line, 60 + 30 seconds of keep-alive for one that
// stalls in the key exchange, and the catalogue request's 30 seconds for
// one that stalls once the user is authenticated.
TEST_F(RuxcliHostile, StalledServersAreGivenUpAtTheRealBounds)
{
    const struct
    {
        const char* scenario;
        std::string output;
        double bound;
        bool asyncssh;
    } cases[] = {
        {"silent", kFailure + kNoAnswer + "\n", 30, false},
        {"stall-mid-kex", kFailure + kNoAnswer + "\n", 90, false},
        {"stall-after-auth", "SshException: reasonCode=202,message=Timed out waiting for response\n", 30, true},
    };
    std::vector<std::unique_ptr<ruxtest::HostileServer>> proxies;
    std::vector<std::unique_ptr<ruxtest::AsyncsshServer>> asyncsshServers;
    std::vector<std::future<TimedRun>> runs;
    for (const auto& c : cases) {
        std::string address;
        if (c.asyncssh) {
            asyncsshServers.push_back(std::make_unique<ruxtest::AsyncsshServer>(AcceptingUserKey(c.scenario)));
            address = asyncsshServers.back()->address();
        } else {
            proxies.push_back(std::make_unique<ruxtest::HostileServer>(c.scenario, sshd->address()));
            address = proxies.back()->address();
        }
        runs.push_back(std::async(std::launch::async, [this, address] { return TestSystem(address, 120); }));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].scenario);
        const TimedRun run = runs[i].get();
        Record(cases[i].scenario, run);
        EXPECT_EQ(run.result.out, cases[i].output);
        EXPECT_EQ(run.result.exitCode, 0);
        EXPECT_FALSE(run.result.timedOut);
        EXPECT_GE(run.seconds, cases[i].bound - 0.1);
        EXPECT_LE(run.seconds, cases[i].bound + 8);
    }
}
