#pragma once

#include "ruxapilib/Account.h"
#include "ruxapilib/Command.h"
#include "ruxapilib/IDResult.h"

// "AddAccount": registers a managed account on a system. The caller fills the
// record through getAccount(); the display form masks the password.
class AddAccountCommand : public Command
{
public:
    AddAccountCommand(const std::string& systemName, const std::string& accountName);

    IDResult* getResult() const override;
    void validate() override;
    void parseResponse(const ResponseTable& table) override;

    Account& getAccount() { return account; }
    const Account& getAccount() const { return account; }

protected:
    Line describeLine() const override;

private:
    Account account;
};
