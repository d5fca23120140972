/*
 * Implements "DeleteAccount" on Command: it keeps the system and account names as line values 0
 * and 1 and stores the response as a plain Result.
 */
#include "ruxapilib/DeleteAccountCommand.h"

DeleteAccountCommand::DeleteAccountCommand(const std::string& systemName, const std::string& accountName)
    : Command("DeleteAccount", "systemname,accountname", ""),
      systemName(systemName),
      accountName(accountName)
{
}

Result* DeleteAccountCommand::getResult() const
{
    return storedResult();
}

void DeleteAccountCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<Result>(table));
}

Command::Line DeleteAccountCommand::describeLine() const
{
    return {namedFormSelected(), {{0, systemName}, {1, accountName}}};
}
