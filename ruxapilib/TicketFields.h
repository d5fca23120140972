#pragma once

#include <string>

// The ticket a password request or retrieval cites (AddPwdRequest,
// Retrieve): the ticket system, the ticket's number and a reason code.
class TicketFields
{
public:
    std::string getTicketSystemName() const { return ticketSystemName; }
    void setTicketSystemName(const std::string& value) { ticketSystemName = value; }
    std::string getTicketNumber() const { return ticketNumber; }
    void setTicketNumber(const std::string& value) { ticketNumber = value; }
    std::string getReasonCode() const { return reasonCode; }
    void setReasonCode(const std::string& value) { reasonCode = value; }

private:
    std::string ticketSystemName;
    std::string ticketNumber;
    std::string reasonCode;
};
