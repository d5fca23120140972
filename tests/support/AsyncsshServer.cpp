#include "tests/support/AsyncsshServer.h"

#include "tests/support/FixtureScript.h"
#include "tests/support/SshdServer.h"

#include <iostream>
#include <stdexcept>
#include <unistd.h>

#ifndef RUX_REPO_DIR
#error "RUX_REPO_DIR must name the source tree"
#endif

namespace ruxtest {
namespace {

const char* const kPython = "/usr/bin/python3";

std::string script()
{
    return std::string(RUX_REPO_DIR) + "/tests/support/asyncssh_server.py";
}

}  // namespace

AsyncsshServer::AsyncsshServer(const AsyncsshOptions& options) : dir_("ruxasyncssh")
{
    const std::string keys =
        options.keyDirectory.empty() ? SshdServer::sharedKeyDirectory() : options.keyDirectory;
    std::vector<std::string> args = {
        kPython, script(), "start", "--dir", dir_.path(), "--keys", keys,
        "--kex", options.kex, "--cipher", options.ciphers, "--mac", options.macs,
        "--compression", options.compression, "--host-key-alg", options.hostKeyAlgorithms,
        "--rekey-bytes", std::to_string(options.rekeyBytes),
        "--misbehave", options.misbehave, "--watch-pid", std::to_string(getpid())};
    if (!options.password.empty())
        args.insert(args.end(), {"--password", options.password});
    if (!options.authorizedKeys.empty())
        args.insert(args.end(), {"--authorized-keys", options.authorizedKeys});
    const FlatJson facts = startFixtureServer(args, "the asyncssh server");
    address_ = facts.at("address");
    port_ = std::stoi(facts.at("port"));
    log_ = facts.at("log");
    running_ = true;
}

AsyncsshServer::~AsyncsshServer()
{
    try {
        stop();
    } catch (const std::exception& e) {
        std::cerr << "AsyncsshServer: " << e.what() << "\n";
    }
}

void AsyncsshServer::stop()
{
    if (!running_)
        return;
    running_ = false;
    stopFixtureServer({kPython, script(), "stop", "--dir", dir_.path()}, "the asyncssh server");
}

std::string AsyncsshServer::logText() const
{
    return readFile(log_);
}

bool AsyncsshServer::waitForLog(const std::string& text, int timeoutMs) const
{
    return waitForFileText(log_, text, timeoutMs);
}

}  // namespace ruxtest
