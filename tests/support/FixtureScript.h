#pragma once

// A server run by one of the fixture scripts (sshd_fixture.py,
// asyncssh_server.py, hostile_server.py), which share their start and
// stop commands.

#include "tests/support/FlatJson.h"
#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace ruxtest {

// Starts the server in a fresh directory of its own with
// `python3 SCRIPT start --dir DIR ARGS... --watch-pid <this process>` (so a
// crashed test still takes it down) and stops it once, by stop() or the
// destructor. `what` names it in errors: std::runtime_error "could not
// start <what>: " (or "stop") and the script's error output.
class FixtureServer {
public:
    FixtureServer(const std::string& script, const std::string& dirPrefix,
                  const std::vector<std::string>& args, const std::string& what);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // The JSON line the start command printed.
    const FlatJson& facts() const { return facts_; }
    const TempDir& dir() const { return dir_; }

    void stop();

private:
    FlatJson start(const std::vector<std::string>& args);

    std::string script_, what_;
    TempDir dir_;
    FlatJson facts_;
    bool running_ = true;
};

}  // namespace ruxtest
