#include "tests/support/FixtureScript.h"

#include "tests/support/Process.h"
#include "tests/support/TestLabels.h"

#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace ruxtest {
namespace {

const char* const kPython = "/usr/bin/python3";

}  // namespace

FixtureServer::FixtureServer(const std::string& script, const std::string& dirPrefix,
                             const std::vector<std::string>& args, const std::string& what)
    : script_(script), what_(what), dir_(dirPrefix), facts_(start(args))
{
}

FlatJson FixtureServer::start(const std::vector<std::string>& args)
{
    if (!hasLabel("server"))
        throw std::runtime_error(missingLabelText("server", "starts " + what_));
    std::vector<std::string> argv = {kPython, script_, "start", "--dir", dir_.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"--watch-pid", std::to_string(getpid())});
    const ProcessResult started = runProcess(argv, {}, 90);
    if (started.exitCode != 0)
        throw std::runtime_error("could not start " + what_ + ": " +
                                 (started.timedOut ? "the fixture timed out; " : "") + started.err);
    return FlatJson(started.out.substr(0, started.out.find('\n')));
}

FixtureServer::~FixtureServer()
{
    try {
        stop();
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
    }
}

void FixtureServer::stop()
{
    if (!running_)
        return;
    running_ = false;
    const ProcessResult stopped = runProcess({kPython, script_, "stop", "--dir", dir_.path()}, {}, 30);
    if (stopped.exitCode != 0)
        throw std::runtime_error("could not stop " + what_ + ": " + stopped.err);
}

}  // namespace ruxtest
