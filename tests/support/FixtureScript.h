#pragma once

// A server run by one of the fixture scripts (sshd_fixture.py,
// asyncssh_server.py, hostile_server.py), which share their "run" command.

#include "tests/support/FlatJson.h"
#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace ruxtest {

// Runs `python3 SCRIPT run --dir DIR ARGS...` in a fresh directory of its
// own: the script starts the server, prints its facts as one JSON line and
// keeps it up until its standard input closes, which stop() or the
// destructor does, and so does the end of this process, however it ends.
// `what` names the server in errors: std::runtime_error "could not start
// <what>: " (or "stop") and the script's error output.
class FixtureServer {
public:
    FixtureServer(const std::string& script, const std::string& dirPrefix,
                  const std::vector<std::string>& args, const std::string& what);
    ~FixtureServer();
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // The JSON line the script printed.
    const FlatJson& facts() const { return facts_; }
    const TempDir& dir() const { return dir_; }

    void stop();

private:
    FlatJson start(const std::string& script, const std::vector<std::string>& args);

    std::string what_;
    TempDir dir_;
    std::unique_ptr<StartedProcess> script_;
    FlatJson facts_;
};

}  // namespace ruxtest
