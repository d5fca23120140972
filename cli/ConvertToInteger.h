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

// Reads a decimal int: leading blanks skipped, then the number and nothing
// after it. Throws BadConversion for an empty text, one without a leading
// number, a number outside the int range, or any character after the
// number ("12abc", "3O").
int convertToInteger(const std::string& text);
