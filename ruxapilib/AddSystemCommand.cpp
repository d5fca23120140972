/*
 * Sends AddSystem from a System record, with SystemCommandParams supplying the Add operation's
 * parameter names and values and an empty string as the extra argument. The record is validated
 * before sending, and the answer is read as an IDResult.
 */
#include "ruxapilib/AddSystemCommand.h"

#include "ruxapilib/SystemCommandParams.h"

using SystemCommandParams::Operation;

AddSystemCommand::AddSystemCommand(const std::string& systemName, const std::string& networkAddress,
                                   const std::string& platformName)
    : Command("AddSystem", SystemCommandParams::parameterList(Operation::Add), "")
{
    system.setSystemName(systemName);
    system.setNetworkAddress(networkAddress);
    system.setPlatformName(platformName);
}

IDResult* AddSystemCommand::getResult() const
{
    return static_cast<IDResult*>(storedResult());
}

// ApiClient calls this before loading the catalogue and building the line, so an invalid record is
// never sent.
void AddSystemCommand::validate()
{
    system.validate();
}

void AddSystemCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<IDResult>(table));
}

Command::Line AddSystemCommand::describeLine() const
{
    const bool named = namedFormSelected();
    return {named, SystemCommandParams::values(Operation::Add, system, std::string(), named)};
}
