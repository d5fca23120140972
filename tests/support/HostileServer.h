#pragma once

#include "tests/support/FixtureScript.h"

#include <string>

namespace ruxtest {

// A proxy on its own test address (127.0.0.X, see TestAddress.h) at port 22
// in front of a real SSH server that breaks every session in the way
// `scenario` names (tests/support/hostile_server.py lists them:
// "close-after-kexinit", "stall-mid-kex", "bad-mac", ...). Started by the
// constructor (std::runtime_error when it cannot be), stopped by the
// destructor.
class HostileServer {
public:
    HostileServer(const std::string& scenario, const std::string& upstreamAddress, int upstreamPort = 22);

    const std::string& address() const { return address_; }

    void stop() { server_.stop(); }

private:
    FixtureServer server_;
    std::string address_;
};

// How our client words the end of a session that a hostile case causes.
extern const std::string kRemoteDisconnectedText;
extern const std::string kRemoteNotRespondingText;
std::string weTerminatedText(const std::string& reason, const std::string& description);

// Keeps one case's outcome ("<outcome> | <seconds> s") in the test's XML
// report (--gtest_output=xml), for the table of observed texts.
void recordHostileCase(const std::string& scenario, const std::string& outcome, double seconds);

}  // namespace ruxtest
