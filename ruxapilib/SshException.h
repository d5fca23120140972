#pragma once

#include "ruxapilib/ApiException.h"

// A failure of the SSH session underneath the library.
class SshException : public ApiException
{
public:
    enum ReasonCode {
        ConnectFailed = 201,  // the connection could not be opened
        CommandFailed = 202,  // a command timed out or its exec request failed
    };

    SshException(std::string message, int reasonCode)
        : ApiException(std::move(message)), reasonCode(reasonCode)
    {
    }

    int getReasonCode() const { return reasonCode; }
    // "reasonCode=" code ",message=" message.
    std::string toString() const override;

private:
    int reasonCode;
};
