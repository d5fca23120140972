#pragma once

#include <stdexcept>
#include <string>

// An integer argument of the command line that does not read as one.
class BadConversion : public std::runtime_error
{
public:
    // The text is convertToInteger("<input>").
    explicit BadConversion(const std::string& input);
};

// Reads a decimal int as stream extraction does: leading blanks skipped,
// reading stops at the first character that cannot continue the number
// ("12abc" gives 12). Throws BadConversion for an empty text, one without a
// leading number, or a number outside the int range.
int convertToInteger(const std::string& text);
