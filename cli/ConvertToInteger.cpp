#include "cli/ConvertToInteger.h"

#include <sstream>

BadConversion::BadConversion(const std::string& input)
    : std::runtime_error("convertToInteger(\"" + input + "\")")
{
}

int convertToInteger(const std::string& text)
{
    std::istringstream in(text);
    int value = 0;
    // A number followed by anything else is a typing error, not that number.
    if (!(in >> value) || in.peek() != std::istringstream::traits_type::eof())
        throw BadConversion(text);
    return value;
}
