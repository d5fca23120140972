#pragma once

#include "ruxapilib/Command.h"

// "Approve": approves a pending password request.
class ApproveCommand : public Command
{
public:
    ApproveCommand(const std::string& requestId, const std::string& comment);

    Result* getResult() const override;
    void parseResponse(const ResponseTable& table) override;

    std::string getRequestId() const { return requestId; }
    std::string getComment() const { return comment; }

protected:
    Line describeLine() const override;

private:
    std::string requestId;
    std::string comment;
};
