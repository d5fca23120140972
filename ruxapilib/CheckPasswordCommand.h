#pragma once

#include "ruxapilib/Command.h"

// "CheckPassword": checks that the stored password of an account still works.
class CheckPasswordCommand : public Command
{
public:
    CheckPasswordCommand(const std::string& systemName, const std::string& accountName);

    Result* getResult() const override;
    void parseResponse(const ResponseTable& table) override;

    std::string getSystemName() const { return systemName; }
    std::string getAccountName() const { return accountName; }

protected:
    Line describeLine() const override;

private:
    std::string systemName;
    std::string accountName;
};
