/*
 * Converts OptionalInt to and from text, with the empty text standing for an absent value in both
 * directions.
 */
#include "ruxapilib/OptionalInt.h"

#include "ruxapilib/IntText.h"
#include "ruxapilib/ParseException.h"

OptionalInt::OptionalInt(const std::string& text, bool emptyAllowed)
{
    if (text.empty() && emptyAllowed)
        return;
    int parsed = 0;
    if (!parseInt(text, parsed))
        throw ParseException("Failure parsing int from: " + text);
    value = parsed;
}

std::string OptionalInt::toString() const
{
    // An absent value gives the empty text, which the text constructor reads back as absent by
    // default.
    return value ? intToText(*value) : std::string();
}
