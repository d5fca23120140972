/*
 * Builds the AddAccount line from the account record. AccountCommandParams supplies both the
 * parameter names and the values in matching index order, and the answer is read as an IDResult.
 */
#include "ruxapilib/AddAccountCommand.h"

#include "ruxapilib/AccountCommandParams.h"

AddAccountCommand::AddAccountCommand(const std::string& systemName, const std::string& accountName)
    : Command("AddAccount", AccountCommandParams::parameterList(), "")
{
    account.setSystemName(systemName);
    account.setAccountName(accountName);
}

IDResult* AddAccountCommand::getResult() const
{
    // The cast holds because parseResponse stores nothing but an IDResult.
    return static_cast<IDResult*>(storedResult());
}

void AddAccountCommand::validate()
{
    account.validate();
}

void AddAccountCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<IDResult>(table));
}

Command::Line AddAccountCommand::describeLine() const
{
    const bool named = namedFormSelected();
    return {named, AccountCommandParams::values(account, named)};
}
