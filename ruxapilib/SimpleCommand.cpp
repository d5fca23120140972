/*
 * A command whose values are fixed at construction and answered with a plain Result. describeLine
 * pairs each stored text with its position.
 */
#include "ruxapilib/SimpleCommand.h"

SimpleCommand::SimpleCommand(std::string name, const std::string& parameterList,
                             std::vector<std::string> values)
    : Command(std::move(name), parameterList, ""), values(std::move(values))
{
}

Result* SimpleCommand::getResult() const
{
    return storedResult();
}

void SimpleCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<Result>(table));
}

Command::Line SimpleCommand::describeLine() const
{
    // The form follows namedFormSelected. Value i goes out as index i, so the vector's order must
    // match the parameter list.
    Line line{namedFormSelected(), {}};
    for (std::size_t i = 0; i < values.size(); ++i)
        line.values.push_back({i, values[i]});
    return line;
}
