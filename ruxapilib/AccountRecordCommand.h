#pragma once

#include "ruxapilib/Account.h"
#include "ruxapilib/Command.h"
#include "ruxapilib/IDResult.h"

// A command that sends an Account: AddAccount and UpdateAccount take the
// same parameters and lines. The caller fills the record through
// getAccount(); the command validates it, masks the password in the display
// form and reads the ID from the answer.
class AccountRecordCommand : public Command
{
public:
    IDResult* getResult() const override;
    void validate() override;
    void parseResponse(const ResponseTable& table) override;

    Account& getAccount() { return account; }
    const Account& getAccount() const { return account; }

protected:
    AccountRecordCommand(std::string name, const std::string& systemName, const std::string& accountName);

    Line describeLine() const override;

private:
    Account account;
};
