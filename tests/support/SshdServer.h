#pragma once

#include "tests/support/FixtureScript.h"

#include <map>
#include <string>
#include <vector>

namespace ruxtest {

// How a test wants its server set up. The defaults give an sshd that runs the
// appliance simulator for every session, with its own state and command log,
// and that speaks the legacy algorithms besides its own.
struct SshdOptions {
    // sshd as shipped: no algorithm line in its config, so it offers only
    // its own default lists (no DSA user keys either), with Ed25519, ECDSA
    // (nistp256, nistp384, nistp521) and RSA host keys. Otherwise the legacy
    // key exchanges, ciphers and MACs are switched on and the host keys are
    // RSA and DSA.
    bool sshdDefaults = false;
    // sshd_config lines placed before the defaults; sshd keeps the first
    // value it reads, so "Ciphers aes128-cbc" replaces the default list.
    std::vector<std::string> configLines;
    // Command every session runs instead of the client's; empty means the
    // simulator. With noForceCommand the client's command runs as asked.
    std::string forceCommand;
    bool noForceCommand = false;
    // Environment of every session, e.g. RUXSIM_CATALOGUE for the simulator.
    std::map<std::string, std::string> environment;
    // Directory of keys to copy instead of generating new ones; it is filled
    // on first use. sharedKeyDirectory() is the one of the ctest run
    // (RUX_TEST_KEYS), or of the process outside ctest.
    std::string keyDirectory;
    // Extra public key files allowed to log in besides the server's user key.
    std::vector<std::string> authorizedKeys;
    // "auto" picks a free address of testNetwork() (TestAddress.h); port 22
    // because the client always dials it.
    std::string address = "auto";
    int port = 22;
};

// An OpenSSH sshd started for one test and stopped by the destructor. The
// constructor throws std::runtime_error, with the tail of sshd's log, when
// the server cannot be started.
class SshdServer {
public:
    explicit SshdServer(const SshdOptions& options = {});

    const std::string& address() const { return address_; }
    int port() const { return port_; }
    int pid() const { return pid_; }
    const std::string& directory() const { return server_.dir().path(); }
    // The DSA user key (PEM, no passphrase) authorised for root.
    const std::string& userKeyPath() const { return userKey_; }
    // Private host key file for "rsa", "dsa", "ed25519", "ecdsa256",
    // "ecdsa384" or "ecdsa521" (whether the server serves it or not); the
    // public one adds ".pub".
    std::string hostKeyFile(const std::string& type) const;
    const std::string& logPath() const { return log_; }
    std::string logText() const;
    // Waits up to timeoutMs for text to appear in sshd's log.
    bool waitForLog(const std::string& text, int timeoutMs = 5000) const;

    // The simulator's files for this server (empty with another command).
    const std::string& simulatorStatePath() const { return simState_; }
    const std::string& simulatorLogPath() const { return simLog_; }
    // Command lines the simulator received, oldest first.
    std::vector<std::string> simulatorCommands() const;

    // OpenSSH client arguments (program first, then `options`, which win
    // over the defaults) that log in to this server as root with the user
    // key; append a remote command to run one.
    std::vector<std::string> sshClientArgs(const std::vector<std::string>& options = {}) const;

    // Stops the server now; the destructor does it otherwise.
    void stop() { server_.stop(); }

    static const std::string& sharedKeyDirectory();

private:
    FixtureServer server_;
    std::string address_, userKey_, log_, simState_, simLog_;
    int port_ = 0;
    int pid_ = 0;
};

// Paths into the source tree, for tests that run the scripts themselves.
std::string sshdFixtureScript();
std::string simulatorProgram();

}  // namespace ruxtest
