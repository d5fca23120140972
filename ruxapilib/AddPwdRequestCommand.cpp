/*
 * Sends AddPwdRequest, always in the named form. describeLine pairs each value with its position
 * in the fixed list of eleven names, and Command leaves out empty values and names the appliance
 * does not take. The answer is read as an IDResult holding the request's ID.
 */
#include "ruxapilib/AddPwdRequestCommand.h"

AddPwdRequestCommand::AddPwdRequestCommand(const std::string& systemName,
                                           const std::string& accountName,
                                           const std::string& forUserName,
                                           const std::string& requestNotes)
    : Command("AddPwdRequest",
              "systemname,accountname,forusername,requestimmediateflag,requestedreleasedate,"
              "releaseduration,requestnotes,ticketsystemname,ticketnumber,reasoncode,"
              "accesspolicyname",
              ""),
      systemName(systemName),
      accountName(accountName),
      forUserName(forUserName),
      requestNotes(requestNotes)
{
}

IDResult* AddPwdRequestCommand::getResult() const
{
    // The cast holds because parseResponse stores nothing but an IDResult.
    return static_cast<IDResult*>(storedResult());
}

void AddPwdRequestCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<IDResult>(table));
}

Command::Line AddPwdRequestCommand::describeLine() const
{
    // Each index must match the name at that position in the constructor's list; indexes 7 to 9
    // take the ticket values from TicketFields.
    return {true,
            {{0, systemName},
             {1, accountName},
             {2, forUserName},
             {3, requestImmediateFlag.toString()},
             {4, requestedReleaseDate.toString(true, true, "/", 1)},
             {5, releaseDuration.toString()},
             {6, requestNotes},
             {7, getTicketSystemName()},
             {8, getTicketNumber()},
             {9, getReasonCode()},
             {10, accessPolicyName}}};
}
