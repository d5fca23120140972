#pragma once

#include "ruxapilib/AccountRecordCommand.h"

// "AddAccount": registers a managed account on a system.
class AddAccountCommand : public AccountRecordCommand
{
public:
    AddAccountCommand(const std::string& systemName, const std::string& accountName)
        : AccountRecordCommand("AddAccount", systemName, accountName)
    {
    }
};
