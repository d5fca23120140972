#pragma once

#include "ruxapilib/Command.h"

// "TestSystem": checks that the appliance can reach and log in to a managed system.
class TestSystemCommand : public Command
{
public:
    explicit TestSystemCommand(const std::string& systemName);

    Result* getResult() const override;
    void parseResponse(const ResponseTable& table) override;

    std::string getSystemName() const { return systemName; }

protected:
    Line describeLine() const override;

private:
    std::string systemName;
};
