/*
 * Sends Approve with the request ID at index 0 and the comment at index 1, matching the parameter
 * list, and keeps the answer as a plain Result.
 */
#include "ruxapilib/ApproveCommand.h"

ApproveCommand::ApproveCommand(const std::string& requestId, const std::string& comment)
    : Command("Approve", "requestid,comment", ""),
      requestId(requestId),
      comment(comment)
{
}

Result* ApproveCommand::getResult() const
{
    return storedResult();
}

void ApproveCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<Result>(table));
}

Command::Line ApproveCommand::describeLine() const
{
    return {namedFormSelected(), {{0, requestId}, {1, comment}}};
}
