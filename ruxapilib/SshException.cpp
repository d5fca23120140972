/*
 * Renders an SshException with its reason code ahead of the base text.
 */
#include "ruxapilib/SshException.h"

std::string SshException::toString() const
{
    // Reason code 201 gives "reasonCode=201," followed by ApiException's text.
    return "reasonCode=" + std::to_string(reasonCode) + "," + ApiException::toString();
}
