#include "cli/ShellWords.h"

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Inside double quotes a backslash escapes only these; before any other
// character it is itself kept.
const char kEscapedInDoubleQuotes[] = "$`\"\\";

}  // namespace

bool splitShellWords(const std::string& line, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    // A word may be a password: the scratch word never outgrows its first
    // buffer and is wiped at the end.
    std::string word;
    word.reserve(line.size());
    struct Wipe
    {
        std::string& text;
        ~Wipe() { WipeString(text); }
    } wipe{word};
    // A quote pair makes a word even when nothing is between the quotes.
    bool inWord = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (isBlank(c)) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        if (c == '#' && !inWord)
            break;
        inWord = true;
        if (c == '\\') {
            if (++at == line.size()) {
                error = "the line ends with a backslash";
                return false;
            }
            word += line[at];
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', at + 1);
            if (close == std::string::npos) {
                error = "a single quote is not closed";
                return false;
            }
            word.append(line, at + 1, close - at - 1);
            at = close;
        } else if (c == '"') {
            for (++at;; ++at) {
                if (at == line.size()) {
                    error = "a double quote is not closed";
                    return false;
                }
                if (line[at] == '"')
                    break;
                if (line[at] == '\\' && at + 1 < line.size() && line[at + 1] != '\0'
                    && std::strchr(kEscapedInDoubleQuotes, line[at + 1]))
                    ++at;
                word += line[at];
            }
        } else {
            word += c;
        }
    }
    if (inWord)
        words.push_back(word);
    return true;
}
