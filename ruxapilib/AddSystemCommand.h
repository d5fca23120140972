#pragma once

#include "ruxapilib/SystemRecordCommand.h"

// "AddSystem": registers a managed system; the appliance answers with the
// new system's ID.
class AddSystemCommand : public SystemRecordCommand
{
public:
    AddSystemCommand(const std::string& systemName, const std::string& networkAddress,
                     const std::string& platformName)
        : SystemRecordCommand(Operation::Add, systemName)
    {
        getSystem().setNetworkAddress(networkAddress);
        getSystem().setPlatformName(platformName);
    }
};
