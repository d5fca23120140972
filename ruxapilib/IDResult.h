#pragma once

#include "ruxapilib/Result.h"

// The outcome of a command that creates or changes an object and answers
// with its ID: row 0 reads code, ID, message. When field (0, 1) is no ID the
// row reads like a plain Result and the ID stays "0-0".
class IDResult : public Result
{
public:
    IDResult(int rc, std::string message, std::string id)
        : Result(rc, std::move(message)), id(std::move(id)), idRead(true)
    {
    }
    explicit IDResult(const ResponseTable& table);

    // The Result form followed by ",id=" id.
    std::string toString() const override;

    std::string getId() const { return id; }
    // Whether row 0 carried an ID (getId() is "0-0" otherwise).
    bool hasId() const { return idRead; }

    // An integer, or two integers joined by a run of "-" (12-34, 12--34).
    static bool isId(const std::string& text);

private:
    std::string id = "0-0";
    bool idRead = false;
};
