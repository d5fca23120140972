#pragma once

#include <string>

namespace log4cpp {
class Category;
}

// The library's log: the log4cpp category "RuxAPI". Nothing is written until
// a logging configuration was read successfully; without one the library
// stays silent and fully working.
namespace ApiLog {

// Reads the log4cpp property file unless an earlier call succeeded. A missing
// or invalid file leaves logging off without a report; the next call tries
// again. So does a file that is not a regular file owned by the user the
// process runs as, or that its group or others may write: what it says
// would be someone else's choice of where the log goes.
void configure(const std::string& propertiesFile = "CppLogger.properties");

// Whether a configuration was read.
bool isConfigured();

log4cpp::Category& category();

// Each writes only when configured (and the category's priority allows).
void debug(const std::string& message);
void info(const std::string& message);
void warn(const std::string& message);
void error(const std::string& message);

// Configured and the category lets debug messages through; lets callers skip
// building expensive debug texts.
bool isDebugEnabled();

}  // namespace ApiLog
