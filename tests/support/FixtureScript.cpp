#include "tests/support/FixtureScript.h"

#include "tests/support/Process.h"

namespace ruxtest {

FlatJson startFixtureServer(const std::vector<std::string>& argv, const std::string& what)
{
    const ProcessResult started = runProcess(argv, {}, 90);
    if (started.exitCode != 0)
        throw std::runtime_error("could not start " + what + ": " +
                                 (started.timedOut ? "the fixture timed out; " : "") + started.err);
    return FlatJson(started.out.substr(0, started.out.find('\n')));
}

void stopFixtureServer(const std::vector<std::string>& argv, const std::string& what)
{
    const ProcessResult stopped = runProcess(argv, {}, 30);
    if (stopped.exitCode != 0)
        throw std::runtime_error("could not stop " + what + ": " + stopped.err);
}

}  // namespace ruxtest
