/*
 * Builds the TestSystem command with its single systemname parameter, answered with a plain
 * Result.
 */
#include "ruxapilib/TestSystemCommand.h"

TestSystemCommand::TestSystemCommand(const std::string& systemName)
    : Command("TestSystem", "systemname", ""),
      systemName(systemName)
{
}

Result* TestSystemCommand::getResult() const
{
    return storedResult();
}

void TestSystemCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<Result>(table));
}

Command::Line TestSystemCommand::describeLine() const
{
    // The line holds only the system name, at index 0, in whichever form namedFormSelected picks.
    return {namedFormSelected(), {{0, systemName}}};
}
