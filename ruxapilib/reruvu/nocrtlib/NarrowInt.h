#pragma once

#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <type_traits>

// Converts an integer to a narrower (or differently signed) type, throwing
// AException "NarrowInt: integer overflow" when the value does not fit.
template <class To, class From>
To NarrowInt(From value)
{
    static_assert(std::is_integral<To>::value && std::is_integral<From>::value,
                  "integers only");
    const To narrowed = static_cast<To>(value);
    const bool signChanged = (value < From()) != (narrowed < To());
    if (static_cast<From>(narrowed) != value || signChanged)
        throw AException("NarrowInt: integer overflow");
    return narrowed;
}
