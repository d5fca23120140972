#pragma once

#include "ruxapilib/ApiException.h"

// A response, catalogue entry or value text that the library cannot read.
class ParseException : public ApiException
{
public:
    explicit ParseException(std::string message) : ApiException(std::move(message)) {}
};
