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

// The same run in two steps, for a test that looks at the process while it
// runs (its /proc entries): the constructor starts it with standard input
// open, finish() feeds `input`, closes standard input and collects as
// runProcess does. A process never finished is killed by the destructor.
class StartedProcess {
public:
    StartedProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
    ~StartedProcess();
    StartedProcess(const StartedProcess&) = delete;
    StartedProcess& operator=(const StartedProcess&) = delete;

    int pid() const { return pid_; }
    // Writes to its standard input now (small texts: it waits while the
    // pipe is full).
    void write(const std::string& text);
    // Waits up to timeoutSeconds for a whole line on its standard output
    // and gives it without the line end; false at the end of the output or
    // the time limit. Whatever came after the line stays for finish().
    bool readLine(std::string& line, int timeoutSeconds);
    ProcessResult finish(int timeoutSeconds = 60, const std::string& input = "");

private:
    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string pendingOut_;
};

}  // namespace ruxtest
