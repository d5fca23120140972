#pragma once

#include "ruxapilib/Command.h"

// "ForceReset": makes the appliance set a new password for an account now.
class ForceResetCommand : public Command
{
public:
    ForceResetCommand(const std::string& systemName, const std::string& accountName);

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
