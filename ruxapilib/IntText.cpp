/*
 * Converts between int and decimal text, reading through a string stream.
 */
#include "ruxapilib/IntText.h"

#include <sstream>

bool parseInt(const std::string& text, int& out)
{
    std::istringstream in(text);
    int value = 0;
    if (!(in >> value))
        return false;
    out = value;
    return true;
}

std::string intToText(int value)
{
    return std::to_string(value);
}
