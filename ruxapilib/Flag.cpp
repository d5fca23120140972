/*
 * Parses a flag from text by searching for its letters, and prints it as "", "N" or "Y".
 */
#include "ruxapilib/Flag.h"

#include "ruxapilib/ParseException.h"

Flag::Flag(const std::string& text, bool emptyAllowed)
{
    if (text.empty() && emptyAllowed)
        return;
    // An 'n' anywhere wins over a 'y', so "yes, no" reads No; a text with neither letter throws.
    if (text.find_first_of("nN") != std::string::npos)
        value = No;
    else if (text.find_first_of("yY") != std::string::npos)
        value = Yes;
    else
        throw ParseException("Failure parsing flag from: " + text);
}

std::string Flag::toString() const
{
    switch (value) {
    case Unset: return "";
    case No: return "N";
    case Yes: return "Y";
    default: return "Invalid Flag Value";
    }
}
