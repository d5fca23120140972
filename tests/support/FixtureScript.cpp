#include "tests/support/FixtureScript.h"

#include "tests/support/TestLabels.h"

#include <iostream>
#include <stdexcept>

namespace ruxtest {
namespace {

const char* const kPython = "/usr/bin/python3";
// A server that starts on a loaded machine may take a while; one that does
// not stop in this time is killed.
const int kStartSeconds = 90;
const int kStopSeconds = 30;

}  // namespace

FixtureServer::FixtureServer(const std::string& script, const std::string& dirPrefix,
                             const std::vector<std::string>& args, const std::string& what)
    : what_(what), dir_(dirPrefix), facts_(start(script, args))
{
}

FlatJson FixtureServer::start(const std::string& script, const std::vector<std::string>& args)
{
    if (!hasLabel("server"))
        throw std::runtime_error(missingLabelText("server", "starts " + what_));
    std::vector<std::string> argv = {kPython, script, "run", "--dir", dir_.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    script_ = std::make_unique<StartedProcess>(argv);
    std::string facts;
    if (!script_->readLine(facts, kStartSeconds)) {
        const ProcessResult ended = script_->finish(kStopSeconds);
        script_.reset();
        throw std::runtime_error("could not start " + what_ + ": " +
                                 (ended.timedOut ? "the fixture timed out; " : "") + ended.err);
    }
    return FlatJson(facts);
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
    if (!script_)
        return;
    const ProcessResult stopped = script_->finish(kStopSeconds);
    script_.reset();
    if (stopped.exitCode != 0)
        throw std::runtime_error("could not stop " + what_ + ": " + (stopped.timedOut ? "timed out; " : "") +
                                 stopped.err);
}

}  // namespace ruxtest
