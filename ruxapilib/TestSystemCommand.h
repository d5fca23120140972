#pragma once

#include "ruxapilib/SimpleCommand.h"

// "TestSystem": checks that the appliance can reach and log in to a managed system.
class TestSystemCommand : public SimpleCommand
{
public:
    explicit TestSystemCommand(const std::string& systemName)
        : SimpleCommand("TestSystem", "systemname", {systemName})
    {
    }

    std::string getSystemName() const { return value(0); }
};
