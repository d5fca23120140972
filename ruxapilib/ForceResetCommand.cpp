/*
 * Implements "ForceReset" on Command, keeping the system and account names as line values 0 and 1
 * and storing the response as a plain Result.
 */
#include "ruxapilib/ForceResetCommand.h"

ForceResetCommand::ForceResetCommand(const std::string& systemName, const std::string& accountName)
    : Command("ForceReset", "systemname,accountname", ""),
      systemName(systemName),
      accountName(accountName)
{
}

Result* ForceResetCommand::getResult() const
{
    return storedResult();
}

void ForceResetCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<Result>(table));
}

Command::Line ForceResetCommand::describeLine() const
{
    return {namedFormSelected(), {{0, systemName}, {1, accountName}}};
}
