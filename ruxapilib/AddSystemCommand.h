#pragma once

#include "ruxapilib/Command.h"
#include "ruxapilib/IDResult.h"
#include "ruxapilib/QURVSystem.h"

// "AddSystem": registers a managed system. The caller fills the record
// through getSystem(); the appliance answers with the new system's ID.
class AddSystemCommand : public Command
{
public:
    AddSystemCommand(const std::string& systemName, const std::string& networkAddress,
                     const std::string& platformName);

    IDResult* getResult() const override;
    void validate() override;
    void parseResponse(const ResponseTable& table) override;

    QURVSystem& getSystem() { return system; }
    const QURVSystem& getSystem() const { return system; }

protected:
    Line describeLine() const override;

private:
    QURVSystem system;
};
