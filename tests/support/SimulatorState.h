#pragma once

#include "tests/support/TempDir.h"

#include <string>
#include <vector>

namespace ruxtest {

// A simulator state built once from command lines (each run through the
// simulator, as the appliance would take it) and put back before each test
// that wants to start from it, without running the simulator again.
class SeededState {
public:
    // Throws std::runtime_error with the simulator's answer when a line
    // fails.
    explicit SeededState(const std::vector<std::string>& lines);

    // Replaces the state file with the seeded one.
    void restore(const std::string& statePath) const;

private:
    TempDir dir_{"ruxsim-seed"};
};

// Holds the simulator's state lock while it lives: every command that needs
// the state waits until it is let go.
class StateLock {
public:
    explicit StateLock(const std::string& statePath);
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_;
};

}  // namespace ruxtest
