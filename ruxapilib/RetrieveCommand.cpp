/*
 * Sends Retrieve for one account, keeps a successful answer's password unaltered as the result
 * message, and keeps that password out of the command's text form. describeLine() decides which of
 * the eight named parameters are filled, by their position in the list given to Command.
 */
#include "ruxapilib/RetrieveCommand.h"

#include "ruxapilib/ResponseTable.h"

RetrieveCommand::RetrieveCommand(const std::string& systemName, const std::string& accountName)
    : RetrieveCommand(systemName, accountName, std::string())
{
}

RetrieveCommand::RetrieveCommand(const std::string& systemName, const std::string& accountName,
                                 const std::string& reasonText)
    : Command("Retrieve",
              "systemname,accountname,reason,ticketsystemname,ticketnumber,timerequired,reasontext,"
              "reasoncode",
              ""),
      systemName(systemName),
      accountName(accountName),
      reasonText(reasonText)
{
}

Result* RetrieveCommand::getResult() const
{
    return storedResult();
}

// On success field 1 of row 0 is the password itself: it is kept exactly,
// without the line end an ordinary message gets.
void RetrieveCommand::parseResponse(const ResponseTable& table)
{
    auto result = std::make_unique<Result>(table);
    // For example, "0\tabc\n" leaves the message "abc", where Result(table) alone would give
    // "abc\n".
    if (result->getRc() == 0)
        result = std::make_unique<Result>(0, table.field(0, 1));
    storeResult(std::move(result));
}

std::string RetrieveCommand::toString() const
{
    std::string text = describeCommand();
    if (const Result* result = getResult())
        text += result->getRc() == 0 ? std::string("Result: rc=0,password=**********\n")
                                     : "Result: " + result->toString() + "\n";
    return text;
}

std::string RetrieveCommand::getPassword() const
{
    const Result* result = getResult();
    return result && result->getRc() == 0 ? result->getMessage() : std::string();
}

Command::Line RetrieveCommand::describeLine() const
{
    // Without the named form only positions 0, 1, 5 and 6 are sent; the named form also fills the
    // ticket fields and sends reasonText at both 2 and 6.
    if (!namedFormSelected())
        return {false, {{0, systemName}, {1, accountName}, {5, timeRequired.toString()}, {6, reasonText}}};
    return {true,
            {{0, systemName},
             {1, accountName},
             {2, reasonText},
             {3, getTicketSystemName()},
             {4, getTicketNumber()},
             {5, timeRequired.toString()},
             {6, reasonText},
             {7, getReasonCode()}}};
}
