#pragma once

#include <optional>
#include <string>

// What one operation came to: the text it prints, and what --status and
// --json tell of it. Operations build it; the front end prints it.
struct Outcome
{
    // The exit status --status gives; also the outcome's class.
    enum Status {
        ANSWERED = 0,        // the appliance answered rc 0, or gave the password
        USAGE = 1,           // wrong arguments or unknown operation
        REFUSED = 2,         // the appliance answered rc != 0 or gave no password
        NOT_SENT = 3,        // a value was refused before sending
        SESSION_FAILED = 4,  // the SSH session failed (201, 202)
    };

    struct Error
    {
        // "SshException", "ValidationException", "ParseException",
        // "ConversionError", "Usage" or "Exception".
        std::string type;
        std::optional<int> reasonCode;
        std::string message;
    };

    Outcome() = default;
    Outcome(const Outcome&) = default;
    Outcome& operator=(const Outcome&) = default;
    // The text and the password may hold a retrieved password.
    ~Outcome();

    // The operation as given, lower case; none for a batch line that could
    // not be split into words.
    std::optional<std::string> operation;
    Status status = ANSWERED;
    // The exit status without --status: 1 for a wrong argument count,
    // otherwise 0 (failures show in the printed text only).
    int plainStatus = 0;
    // Printed as it is without --json, line ends included.
    std::string text;

    std::optional<int> rc;
    // The appliance's message without its line end.
    std::optional<std::string> message;
    // The ID of an ID result ("1001-1").
    std::optional<std::string> id;
    // retrievepassword's objects carry "password" (null when none came).
    bool retrieval = false;
    std::optional<std::string> password;
    std::optional<Error> error;

    // One JSON object on one line, line end included: operation, ok, rc,
    // message, id, password (retrieval only), error.
    std::string toJson() const;
};

// The message without the line end a plain result's message carries.
std::string withoutLineEnd(std::string message);
