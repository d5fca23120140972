#pragma once

#include "ruxapilib/ApiLog.h"

#include "tests/support/TempDir.h"

#include <cstddef>
#include <string>

namespace ruxtest {

// The library's log as every test of one process sees it. log4cpp takes one
// configuration per process (ApiLog::configure keeps the first that
// succeeds), so each test that reads log lines asks for this one: it is
// configured on first use, at DEBUG, into a file of its own, whichever test
// comes first. Tests read what was written after a mark.
class ApiTestLog
{
public:
    static ApiTestLog& instance()
    {
        static ApiTestLog log;
        return log;
    }

    // Whether the configuration took: false when another configuration of
    // the process came first.
    bool active() const { return ApiLog::isConfigured() && !readFile(file).empty(); }
    std::size_t mark() const { return readFile(file).size(); }
    std::string since(std::size_t at) const { return readFile(file).substr(at); }

private:
    ApiTestLog() : file(dir.file("api.log"))
    {
        writeFile(dir.file("log.properties"),
                  "log4cpp.rootCategory=DEBUG, A\n"
                  "log4cpp.appender.A=org.apache.log4cpp.FileAppender\n"
                  "log4cpp.appender.A.fileName=" + file + "\n"
                  "log4cpp.appender.A.layout=org.apache.log4cpp.PatternLayout\n"
                  "log4cpp.appender.A.layout.ConversionPattern=%p %m%n\n");
        ApiLog::configure(dir.file("log.properties"));
        ApiLog::debug("Test log of this process");
    }

    TempDir dir{"ruxapi-log"};
    std::string file;
};

}  // namespace ruxtest
