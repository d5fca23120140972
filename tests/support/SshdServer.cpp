#include "tests/support/SshdServer.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <stdexcept>

#ifndef RUX_REPO_DIR
#error "RUX_REPO_DIR must name the source tree"
#endif

namespace ruxtest {

std::string sshdFixtureScript()
{
    return std::string(RUX_REPO_DIR) + "/tests/support/sshd_fixture.py";
}

std::string simulatorProgram()
{
    return std::string(RUX_REPO_DIR) + "/sim/ruxsim";
}

const std::string& SshdServer::sharedKeyDirectory()
{
    // ctest's "test_keys" step made them for the whole run; a suite run by
    // hand makes its own.
    static const std::string shared = [] {
        const char* made = std::getenv("RUX_TEST_KEYS");
        if (made && *made)
            return std::string(made);
        static TempDir own("ruxkeys");
        return own.path();
    }();
    return shared;
}

namespace {

std::vector<std::string> startArguments(const SshdOptions& options)
{
    std::vector<std::string> args = {"--address", options.address, "--port", std::to_string(options.port)};
    if (!options.keyDirectory.empty())
        args.insert(args.end(), {"--keys", options.keyDirectory});
    if (options.sshdDefaults)
        args.push_back("--defaults");
    if (options.noForceCommand)
        args.push_back("--no-force-command");
    else if (!options.forceCommand.empty())
        args.insert(args.end(), {"--force-command", options.forceCommand});
    for (const auto& line : options.configLines)
        args.insert(args.end(), {"--config", line});
    for (const auto& [name, value] : options.environment)
        args.insert(args.end(), {"--env", name + "=" + value});
    for (const auto& key : options.authorizedKeys)
        args.insert(args.end(), {"--authorized-key", key});
    return args;
}

}  // namespace

SshdServer::SshdServer(const SshdOptions& options)
    : server_(sshdFixtureScript(), "ruxsshd", startArguments(options), "sshd for the test"),
      address_(server_.facts().at("address")),
      userKey_(server_.facts().at("user_key")),
      log_(server_.facts().at("log")),
      simState_(server_.facts().at("sim_state")),
      simLog_(server_.facts().at("sim_log")),
      port_(std::stoi(server_.facts().at("port"))),
      pid_(std::stoi(server_.facts().at("pid")))
{
}

std::string SshdServer::hostKeyFile(const std::string& type) const
{
    static const char* const types[] = {"rsa", "dsa", "ed25519", "ecdsa256", "ecdsa384", "ecdsa521"};
    if (std::find(std::begin(types), std::end(types), type) == std::end(types))
        throw std::invalid_argument("no host key of type " + type);
    return server_.dir().file("ssh_host_" + type + "_key");
}

std::string SshdServer::logText() const
{
    return readFile(log_);
}

bool SshdServer::waitForLog(const std::string& text, int timeoutMs) const
{
    return waitForFileText(log_, text, timeoutMs);
}

std::vector<std::string> SshdServer::simulatorCommands() const
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(simLog_));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> SshdServer::sshClientArgs(const std::vector<std::string>& options) const
{
    // ssh keeps the first value of an option, so the caller's come first.
    std::vector<std::string> args = {"/usr/bin/ssh"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {
        "-F", "/dev/null", "-i", userKey_, "-p", std::to_string(port_),
        "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no",
        "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
        "-o", "PubkeyAcceptedAlgorithms=+ssh-dss", "-o", "HostKeyAlgorithms=+ssh-dss,ssh-rsa",
        "-o", "KexAlgorithms=+diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,"
              "diffie-hellman-group-exchange-sha1"});
    args.push_back("root@" + address_);
    return args;
}

}  // namespace ruxtest
