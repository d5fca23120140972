#pragma once

#include <string>

class ResponseTable;

// The outcome of one command: the appliance's return code (0 success, -1
// when none could be read) and its message.
class Result
{
public:
    Result(int rc, std::string message) : rc(rc), message(std::move(message)) {}
    // Row 0 starts with the return code; the message is the rest of the
    // response from field (0, 1) on, each row ended by "\n". A response whose
    // first field is no number gives -1 and the whole text as the message.
    explicit Result(const ResponseTable& table);
    virtual ~Result() = default;

    // "rc=" code ",msg=" message.
    virtual std::string toString() const;

    int getRc() const { return rc; }
    std::string getMessage() const { return message; }

protected:
    int rc = -1;
    std::string message;
};
