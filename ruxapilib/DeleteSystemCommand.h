#pragma once

#include "ruxapilib/Command.h"

// "DeleteSystem": removes a managed system.
class DeleteSystemCommand : public Command
{
public:
    explicit DeleteSystemCommand(const std::string& systemName);

    Result* getResult() const override;
    void parseResponse(const ResponseTable& table) override;

    std::string getSystemName() const { return systemName; }

protected:
    Line describeLine() const override;

private:
    std::string systemName;
};
