#pragma once

#include "ruxapilib/Command.h"
#include "ruxapilib/OptionalInt.h"
#include "ruxapilib/TicketFields.h"

// "Retrieve": fetches an account's password. On success the result's
// message is the bare password; toString() keeps it out of the debug log.
class RetrieveCommand : public Command, public TicketFields
{
public:
    RetrieveCommand(const std::string& systemName, const std::string& accountName);
    RetrieveCommand(const std::string& systemName, const std::string& accountName,
                    const std::string& reasonText);

    Result* getResult() const override;
    void parseResponse(const ResponseTable& table) override;
    std::string toString() const override;

    // The retrieved password, or the empty text when there is no successful
    // result.
    std::string getPassword() const;

    std::string getSystemName() const { return systemName; }
    std::string getAccountName() const { return accountName; }
    std::string getReasonText() const { return reasonText; }
    // Minutes the caller needs the password for.
    OptionalInt getTimeRequired() const { return timeRequired; }
    void setTimeRequired(const OptionalInt& value) { timeRequired = value; }

protected:
    Line describeLine() const override;

private:
    std::string systemName;
    std::string accountName;
    OptionalInt timeRequired;
    std::string reasonText;
};
