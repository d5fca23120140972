/*
 * Builds the Approve command on SimpleCommand; each getter reads back the constructor's value at
 * that name's position in the list.
 */
#pragma once

#include "ruxapilib/SimpleCommand.h"

// "Approve": approves a pending password request.
class ApproveCommand : public SimpleCommand
{
public:
    ApproveCommand(const std::string& requestId, const std::string& comment)
        : SimpleCommand("Approve", "requestid,comment", {requestId, comment})
    {
    }

    std::string getRequestId() const { return value(0); }
    std::string getComment() const { return value(1); }
};
