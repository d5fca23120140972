#include "tests/support/HostileServer.h"

#include "tests/support/FixtureScript.h"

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
    return std::string(RUX_REPO_DIR) + "/tests/support/hostile_server.py";
}

}  // namespace

HostileServer::HostileServer(const std::string& scenario, const std::string& upstreamAddress, int upstreamPort)
    : dir_("ruxhostile")
{
    const FlatJson facts = startFixtureServer(
        {kPython, script(), "start", "--dir", dir_.path(), "--case", scenario, "--upstream",
         upstreamAddress + ":" + std::to_string(upstreamPort), "--watch-pid", std::to_string(getpid())},
        "the hostile server (" + scenario + ")");
    address_ = facts.at("address");
    running_ = true;
}

HostileServer::~HostileServer()
{
    try {
        stop();
    } catch (const std::exception& e) {
        std::cerr << "HostileServer: " << e.what() << "\n";
    }
}

void HostileServer::stop()
{
    if (!running_)
        return;
    running_ = false;
    stopFixtureServer({kPython, script(), "stop", "--dir", dir_.path()}, "the hostile server");
}

}  // namespace ruxtest
