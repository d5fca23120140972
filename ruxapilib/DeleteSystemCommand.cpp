/*
 * Implements "DeleteSystem" on Command: the system name goes out as line value 0, and the response
 * becomes a plain Result kept in the command.
 */
#include "ruxapilib/DeleteSystemCommand.h"

DeleteSystemCommand::DeleteSystemCommand(const std::string& systemName)
    : Command("DeleteSystem", "systemname", ""),
      systemName(systemName)
{
}

Result* DeleteSystemCommand::getResult() const
{
    return storedResult();
}

void DeleteSystemCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<Result>(table));
}

Command::Line DeleteSystemCommand::describeLine() const
{
    return {namedFormSelected(), {{0, systemName}}};
}
