#pragma once

// The start and stop commands of the server fixture scripts
// (sshd_fixture.py, asyncssh_server.py).

#include "tests/support/FlatJson.h"

#include <string>
#include <vector>

namespace ruxtest {

// Runs a script's start command (argv, program first) and returns the
// facts it printed on its first line. Throws std::runtime_error
// "could not start <what>: " and the script's error output when it fails.
FlatJson startFixtureServer(const std::vector<std::string>& argv, const std::string& what);
// Runs a script's stop command; throws "could not stop <what>: " and the
// error output when it fails.
void stopFixtureServer(const std::vector<std::string>& argv, const std::string& what);

}  // namespace ruxtest
