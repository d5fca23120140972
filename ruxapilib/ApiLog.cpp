#include "ruxapilib/ApiLog.h"

#include <atomic>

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
    try {
        log4cpp::PropertyConfigurator::configure(propertiesFile);
        g_configured = true;
    } catch (...) {
        // Logging is optional: a broken configuration must not stop the tool.
    }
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
