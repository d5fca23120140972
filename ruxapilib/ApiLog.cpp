#include "ruxapilib/ApiLog.h"

#include <atomic>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <log4cpp/Category.hh>
#include <log4cpp/PropertyConfigurator.hh>

namespace {

std::atomic<bool> g_configured{false};

}  // namespace

namespace ApiLog {

void configure(const std::string& propertiesFile)
{
    if (g_configured)
        return;
    // The file decides where the log goes and what it holds: one that
    // someone else could have written is not taken. It is checked and read
    // through one descriptor, so the file read is the file checked.
    const int fd = open(propertiesFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat status{};
    const bool trusted = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid()
                         && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (trusted) {
        try {
            log4cpp::PropertyConfigurator::configure("/proc/self/fd/" + std::to_string(fd));
            g_configured = true;
        } catch (...) {
            // Logging is optional: a broken configuration must not stop the tool.
        }
    }
    close(fd);
}

bool isConfigured()
{
    return g_configured;
}

log4cpp::Category& category()
{
    static log4cpp::Category& instance = log4cpp::Category::getInstance("RuxAPI");
    return instance;
}

void debug(const std::string& message)
{
    if (g_configured)
        category().debug(message);
}

void info(const std::string& message)
{
    if (g_configured)
        category().info(message);
}

void warn(const std::string& message)
{
    if (g_configured)
        category().warn(message);
}

void error(const std::string& message)
{
    if (g_configured)
        category().error(message);
}

bool isDebugEnabled()
{
    return g_configured && category().isDebugEnabled();
}

}  // namespace ApiLog
