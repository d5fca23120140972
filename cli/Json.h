#pragma once

#include <string>

// `text` as a JSON string literal, quotes included. '"', '\' and the
// control characters U+0000 to U+001F are escaped (\n, \t ... or \u00XX);
// well-formed UTF-8 passes through as it is; each byte that is not part of
// a well-formed UTF-8 character becomes \ufffd, since JSON text is Unicode
// and such a byte names no character.
std::string jsonString(const std::string& text);
