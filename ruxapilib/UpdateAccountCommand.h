#pragma once

#include "ruxapilib/Account.h"
#include "ruxapilib/Command.h"
#include "ruxapilib/IDResult.h"

// "UpdateAccount": changes a managed account, for instance its password or
// description. The caller fills the record through getAccount(); only filled
// values are sent in the named form; the display form masks the password.
class UpdateAccountCommand : public Command
{
public:
    UpdateAccountCommand(const std::string& systemName, const std::string& accountName);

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
