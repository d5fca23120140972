#include "cli/ConvertToInteger.h"

#include "ruxapilib/IntText.h"

BadConversion::BadConversion(const std::string& input)
    : std::runtime_error("convertToInteger(\"" + input + "\")")
{
}

int convertToInteger(const std::string& text)
{
    int value = 0;
    if (!parseInt(text, value))
        throw BadConversion(text);
    return value;
}
