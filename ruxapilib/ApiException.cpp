#include "ruxapilib/ApiException.h"

// The pure virtual destructor still needs this body, because every derived destructor calls it.
ApiException::~ApiException() = default;

std::string ApiException::toString() const
{
    return "message=" + message;
}
