#pragma once

#include <string>
#include <vector>

// Splits one line into words as a POSIX shell does, without expanding
// anything: blanks (spaces, tabs) separate words; single quotes keep
// everything up to the next single quote; double quotes keep everything up
// to the next unescaped double quote, a backslash inside them escaping only
// '$', '`', '"' and '\'; a backslash outside quotes keeps the next
// character; an unquoted '#' that starts a word starts a comment. '' and ""
// give an empty word. "$", "`", "*" and "~" are ordinary characters.
//
// Returns false, with the reason in `error`, for an unclosed quote or a
// line that ends in a backslash (lines do not continue).
bool splitShellWords(const std::string& line, std::vector<std::string>& words, std::string& error);
