/*
 * Declares "DeleteSystem" as a SimpleCommand with one value, the system name, at index 0.
 */
#pragma once

#include "ruxapilib/SimpleCommand.h"

// "DeleteSystem": removes a managed system.
class DeleteSystemCommand : public SimpleCommand
{
public:
    explicit DeleteSystemCommand(const std::string& systemName)
        : SimpleCommand("DeleteSystem", "systemname", {systemName})
    {
    }

    std::string getSystemName() const { return value(0); }
};
