/*
 * Builds UpdateAccount from an account record named by system and account. AccountCommandParams
 * supplies both the parameter list and the values, so their order stays in step.
 */
#include "ruxapilib/UpdateAccountCommand.h"

#include "ruxapilib/AccountCommandParams.h"

UpdateAccountCommand::UpdateAccountCommand(const std::string& systemName, const std::string& accountName)
    : Command("UpdateAccount", AccountCommandParams::parameterList(), "")
{
    // Both names go into the record, so validate checks them and describeLine sends them like any
    // other field.
    account.setSystemName(systemName);
    account.setAccountName(accountName);
}

IDResult* UpdateAccountCommand::getResult() const
{
    return static_cast<IDResult*>(storedResult());
}

void UpdateAccountCommand::validate()
{
    account.validate();
}

void UpdateAccountCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<IDResult>(table));
}

Command::Line UpdateAccountCommand::describeLine() const
{
    const bool named = namedFormSelected();
    // The named flag is passed on so AccountCommandParams can shape the values for the chosen
    // form.
    return {named, AccountCommandParams::values(account, named)};
}
