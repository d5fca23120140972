#include "tests/support/HostileServer.h"

#include <gtest/gtest.h>

#include <cstdio>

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

const std::string kRemoteDisconnectedText = "Remote disconnected without sending a disconnect message";
const std::string kRemoteNotRespondingText = "Remote not responding";

std::string weTerminatedText(const std::string& reason, const std::string& description)
{
    return "We terminated the session with the following reason: " + reason + ", description: " + description;
}

void recordHostileCase(const std::string& scenario, const std::string& outcome, double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    ::testing::Test::RecordProperty(scenario, outcome + " | " + text);
}

}  // namespace ruxtest
