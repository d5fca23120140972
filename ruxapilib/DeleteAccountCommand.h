/*
 * Declares "DeleteAccount" as a SimpleCommand whose two values, system name then account name, sit
 * at indexes 0 and 1 and are read back through value().
 */
#pragma once

#include "ruxapilib/SimpleCommand.h"

// "DeleteAccount": removes a managed account.
class DeleteAccountCommand : public SimpleCommand
{
public:
    DeleteAccountCommand(const std::string& systemName, const std::string& accountName)
        : SimpleCommand("DeleteAccount", "systemname,accountname", {systemName, accountName})
    {
    }

    std::string getSystemName() const { return value(0); }
    std::string getAccountName() const { return value(1); }
};
