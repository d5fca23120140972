#pragma once

#include "ruxapilib/SystemRecordCommand.h"

// "UpdateSystem": changes a managed system; only the record's filled values
// go out in the named form. A new name for the system goes in
// newSystemName.
class UpdateSystemCommand : public SystemRecordCommand
{
public:
    explicit UpdateSystemCommand(const std::string& systemName)
        : SystemRecordCommand(Operation::Update, systemName)
    {
    }

    std::string getNewSystemName() const { return newSystemName; }
    void setNewSystemName(const std::string& value) { newSystemName = value; }
};
