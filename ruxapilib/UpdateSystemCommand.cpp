/*
 * Builds UpdateSystem from a system record. SystemCommandParams supplies the Update parameter list
 * and values, including the separate new name.
 */
#include "ruxapilib/UpdateSystemCommand.h"

#include "ruxapilib/SystemCommandParams.h"

using SystemCommandParams::Operation;

UpdateSystemCommand::UpdateSystemCommand(const std::string& systemName)
    : Command("UpdateSystem", SystemCommandParams::parameterList(Operation::Update), "")
{
    // The current name lives in the record, so validate sees it and it goes out as systemname.
    system.setSystemName(systemName);
}

IDResult* UpdateSystemCommand::getResult() const
{
    return static_cast<IDResult*>(storedResult());
}

void UpdateSystemCommand::validate()
{
    system.validate();
}

void UpdateSystemCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<IDResult>(table));
}

Command::Line UpdateSystemCommand::describeLine() const
{
    const bool named = namedFormSelected();
    // newSystemName is handed over apart from the record, because it is not one of the record's
    // fields.
    return {named, SystemCommandParams::values(Operation::Update, system, newSystemName, named)};
}
