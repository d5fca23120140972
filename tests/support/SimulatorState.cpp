#include "tests/support/SimulatorState.h"

#include "tests/support/Process.h"
#include "tests/support/SshdServer.h"

#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ruxtest {

SeededState::SeededState(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        const ProcessResult seeded = runProcess({"/usr/bin/python3", "-S", simulatorProgram(), "--state",
                                                 dir_.file("state.json"), "--log", "", "-c", line});
        if (seeded.exitCode != 0)
            throw std::runtime_error("the simulator refused " + line + ": " + seeded.out + seeded.err);
    }
}

void SeededState::restore(const std::string& statePath) const
{
    // The simulator keeps its state private; so does the copy.
    std::remove(statePath.c_str());
    writeFile(statePath, readFile(dir_.file("state.json")));
    chmod(statePath.c_str(), 0600);
}

StateLock::StateLock(const std::string& statePath)
    : fd_(open((statePath + ".lock").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600))
{
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0)
        throw std::runtime_error("cannot hold the simulator's state lock " + statePath + ".lock");
}

StateLock::~StateLock()
{
    close(fd_);
}

}  // namespace ruxtest
