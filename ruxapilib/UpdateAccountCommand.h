#pragma once

#include "ruxapilib/AccountRecordCommand.h"

// "UpdateAccount": changes a managed account, for instance its password or
// description; only the filled values go out in the named form.
class UpdateAccountCommand : public AccountRecordCommand
{
public:
    UpdateAccountCommand(const std::string& systemName, const std::string& accountName)
        : AccountRecordCommand("UpdateAccount", systemName, accountName)
    {
    }
};
