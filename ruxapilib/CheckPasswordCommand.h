#pragma once

#include "ruxapilib/SimpleCommand.h"

// "CheckPassword": checks that the stored password of an account still works.
class CheckPasswordCommand : public SimpleCommand
{
public:
    CheckPasswordCommand(const std::string& systemName, const std::string& accountName)
        : SimpleCommand("CheckPassword", "systemname,accountname", {systemName, accountName})
    {
    }

    std::string getSystemName() const { return value(0); }
    std::string getAccountName() const { return value(1); }
};
