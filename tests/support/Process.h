#pragma once

#include <map>
#include <string>
#include <vector>

namespace ruxtest {

struct ProcessResult {
    int exitCode = -1;      // -1 when the process died by a signal
    bool timedOut = false;  // killed after the time limit
    std::string out;        // standard output
    std::string err;        // standard error
};

// Runs argv[0] (an absolute path, no shell) with the current environment
// plus `env`, feeds it `input` on standard input, and collects both outputs.
// A process still running after timeoutSeconds is killed, so a hanging
// peer fails the test instead of stalling the suite.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env = {},
                         int timeoutSeconds = 60, const std::string& input = "");

}  // namespace ruxtest
