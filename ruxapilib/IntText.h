#pragma once

#include <string>

// Reads a decimal int the way stream extraction does: leading white space
// is skipped and reading stops at the first character that cannot continue
// the number, so "12abc" reads 12. Fails for an empty text, a text without a
// leading number and a number outside the int range; on failure `out` keeps
// its value.
bool parseInt(const std::string& text, int& out);

std::string intToText(int value);
