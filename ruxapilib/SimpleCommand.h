#pragma once

#include "ruxapilib/Command.h"

#include <string>
#include <vector>

// A command whose values are texts fixed when it is built, one per
// parameter in index order, answered with a plain Result.
class SimpleCommand : public Command
{
public:
    Result* getResult() const override;
    void parseResponse(const ResponseTable& table) override;

protected:
    SimpleCommand(std::string name, const std::string& parameterList, std::vector<std::string> values);

    const std::string& value(std::size_t index) const { return values.at(index); }
    Line describeLine() const override;

private:
    std::vector<std::string> values;
};
