#pragma once

#include "ruxapilib/Command.h"
#include "ruxapilib/IDResult.h"
#include "ruxapilib/QURVSystem.h"

// "UpdateSystem": changes a managed system. Only the record's filled values
// are sent in the named form; a new name goes in newSystemName.
class UpdateSystemCommand : public Command
{
public:
    explicit UpdateSystemCommand(const std::string& systemName);

    IDResult* getResult() const override;
    void validate() override;
    void parseResponse(const ResponseTable& table) override;

    QURVSystem& getSystem() { return system; }
    const QURVSystem& getSystem() const { return system; }
    std::string getNewSystemName() const { return newSystemName; }
    void setNewSystemName(const std::string& value) { newSystemName = value; }

protected:
    Line describeLine() const override;

private:
    QURVSystem system;
    std::string newSystemName;
};
