#pragma once

#include "ruxapilib/SimpleCommand.h"

// "ForceReset": makes the appliance set a new password for an account now.
class ForceResetCommand : public SimpleCommand
{
public:
    ForceResetCommand(const std::string& systemName, const std::string& accountName)
        : SimpleCommand("ForceReset", "systemname,accountname", {systemName, accountName})
    {
    }

    std::string getSystemName() const { return value(0); }
    std::string getAccountName() const { return value(1); }
};
