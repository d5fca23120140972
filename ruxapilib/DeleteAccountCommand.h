#pragma once

#include "ruxapilib/Command.h"

// "DeleteAccount": removes a managed account.
class DeleteAccountCommand : public Command
{
public:
    DeleteAccountCommand(const std::string& systemName, const std::string& accountName);

    Result* getResult() const override;
    void parseResponse(const ResponseTable& table) override;

    std::string getSystemName() const { return systemName; }
    std::string getAccountName() const { return accountName; }

protected:
    Line describeLine() const override;

private:
    std::string systemName;
    std::string accountName;
};
