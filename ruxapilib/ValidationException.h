#pragma once

#include "ruxapilib/ApiException.h"

// A command or record that must not be sent as it stands.
class ValidationException : public ApiException
{
public:
    explicit ValidationException(std::string message) : ApiException(std::move(message)) {}
};
