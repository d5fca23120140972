#include "tests/support/HostileServer.h"

#ifndef RUX_REPO_DIR
#error "RUX_REPO_DIR must name the source tree"
#endif

namespace ruxtest {

HostileServer::HostileServer(const std::string& scenario, const std::string& upstreamAddress, int upstreamPort)
    : server_(std::string(RUX_REPO_DIR) + "/tests/support/hostile_server.py", "ruxhostile",
              {"--case", scenario, "--upstream", upstreamAddress + ":" + std::to_string(upstreamPort)},
              "the hostile server (" + scenario + ")"),
      address_(server_.facts().at("address"))
{
}

}  // namespace ruxtest
