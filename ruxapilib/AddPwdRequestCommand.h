/*
 * Declares the password request command. Four names are fixed at construction, four optional
 * settings have setters, and three ticket values come from TicketFields. describeLine gathers all
 * of them, and the base Command turns the result into the sent line and the display line.
 */
#pragma once

#include "ruxapilib/Command.h"
#include "ruxapilib/DateTimeValue.h"
#include "ruxapilib/Flag.h"
#include "ruxapilib/IDResult.h"
#include "ruxapilib/OptionalInt.h"
#include "ruxapilib/TicketFields.h"

// "AddPwdRequest": asks for the release of an account's password on behalf
// of a user; the appliance answers with the request's ID. Named form only,
// whatever the catalogue says.
class AddPwdRequestCommand : public Command, public TicketFields
{
public:
    // The four strings are copied in, and no setter changes them afterwards.
    AddPwdRequestCommand(const std::string& systemName, const std::string& accountName,
                         const std::string& forUserName, const std::string& requestNotes);

    IDResult* getResult() const override;
    void parseResponse(const ResponseTable& table) override;

    std::string getSystemName() const { return systemName; }
    std::string getAccountName() const { return accountName; }
    std::string getForUserName() const { return forUserName; }
    std::string getRequestNotes() const { return requestNotes; }
    Flag getRequestImmediateFlag() const { return requestImmediateFlag; }
    void setRequestImmediateFlag(const Flag& value) { requestImmediateFlag = value; }
    // Sent as YYYY/MM/DD HH:MM:SS.
    DateTimeValue getRequestedReleaseDate() const { return requestedReleaseDate; }
    void setRequestedReleaseDate(const DateTimeValue& value) { requestedReleaseDate = value; }
    OptionalInt getReleaseDuration() const { return releaseDuration; }
    void setReleaseDuration(const OptionalInt& value) { releaseDuration = value; }
    std::string getAccessPolicyName() const { return accessPolicyName; }
    void setAccessPolicyName(const std::string& value) { accessPolicyName = value; }

protected:
    Line describeLine() const override;

private:
    // Sent at indexes 0 to 3, in this order.
    std::string systemName;
    std::string accountName;
    std::string forUserName;
    std::string requestNotes;
    // Stays at its default unless set; describeLine sends its toString().
    Flag requestImmediateFlag;
    DateTimeValue requestedReleaseDate;
    // Stays at its default unless set; describeLine sends its toString().
    OptionalInt releaseDuration;
    std::string accessPolicyName;
};
