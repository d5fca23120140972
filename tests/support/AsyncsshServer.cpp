#include "tests/support/AsyncsshServer.h"

#include "tests/support/SshdServer.h"

#ifndef RUX_REPO_DIR
#error "RUX_REPO_DIR must name the source tree"
#endif

namespace ruxtest {
namespace {

std::vector<std::string> startArguments(const AsyncsshOptions& options)
{
    const std::string keys =
        options.keyDirectory.empty() ? SshdServer::sharedKeyDirectory() : options.keyDirectory;
    std::vector<std::string> args = {
        "--keys", keys, "--kex", options.kex, "--cipher", options.ciphers, "--mac", options.macs,
        "--compression", options.compression, "--host-key-alg", options.hostKeyAlgorithms,
        "--rekey-bytes", std::to_string(options.rekeyBytes), "--misbehave", options.misbehave};
    if (!options.password.empty())
        args.insert(args.end(), {"--password", options.password});
    if (!options.authorizedKeys.empty())
        args.insert(args.end(), {"--authorized-keys", options.authorizedKeys});
    return args;
}

}  // namespace

AsyncsshServer::AsyncsshServer(const AsyncsshOptions& options)
    : server_(std::string(RUX_REPO_DIR) + "/tests/support/asyncssh_server.py", "ruxasyncssh",
              startArguments(options), "the asyncssh server"),
      address_(server_.facts().at("address")),
      log_(server_.facts().at("log")),
      port_(std::stoi(server_.facts().at("port")))
{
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
