/*
 * Sends CheckPassword with the system and account names at indexes 0 and 1, in whichever form the
 * base Command selected, and keeps the answer as a plain Result. Only the base's empty validate
 * runs.
 */
#include "ruxapilib/CheckPasswordCommand.h"

CheckPasswordCommand::CheckPasswordCommand(const std::string& systemName, const std::string& accountName)
    : Command("CheckPassword", "systemname,accountname", ""),
      systemName(systemName),
      accountName(accountName)
{
}

Result* CheckPasswordCommand::getResult() const
{
    return storedResult();
}

void CheckPasswordCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<Result>(table));
}

Command::Line CheckPasswordCommand::describeLine() const
{
    return {namedFormSelected(), {{0, systemName}, {1, accountName}}};
}
