#include "tests/support/AsyncsshServer.h"

#include "tests/support/FlatJson.h"
#include "tests/support/Process.h"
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
    const std::vector<std::string> args = {
        kPython, script(), "start", "--dir", dir_.path(), "--keys", keys,
        "--kex", options.kex, "--cipher", options.ciphers, "--mac", options.macs,
        "--compression", options.compression, "--host-key-alg", options.hostKeyAlgorithms,
        "--rekey-bytes", std::to_string(options.rekeyBytes),
        "--watch-pid", std::to_string(getpid())};
    const ProcessResult started = runProcess(args, {}, 90);
    if (started.exitCode != 0)
        throw std::runtime_error(std::string("could not start the asyncssh server: ") +
                                 (started.timedOut ? "the fixture timed out; " : "") + started.err);
    FlatJson facts(started.out.substr(0, started.out.find('\n')));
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
    const ProcessResult stopped = runProcess({kPython, script(), "stop", "--dir", dir_.path()}, {}, 30);
    if (stopped.exitCode != 0)
        throw std::runtime_error("could not stop the asyncssh server: " + stopped.err);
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
