#pragma once

#include "ruxapilib/SshException.h"

#include <string>

// The reason code and message of the SshException f throws ("201 Failure
// connecting: ..."), or "no exception".
template <class F>
std::string thrownSshException(F&& f)
{
    try {
        f();
    } catch (const SshException& e) {
        return std::to_string(e.getReasonCode()) + " " + e.getMessage();
    }
    return "no exception";
}
