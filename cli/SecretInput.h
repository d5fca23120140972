#pragma once

#include <string>

// Passwords given as "-" on the command line or in a batch line, read from
// standard input, one line each, in the order they are asked for.
class SecretInput
{
public:
    // The word that stands for a line of standard input.
    static constexpr const char* FromStandardInput = "-";

    // stdinFree: false when standard input holds the batch itself; every
    // "-" is then refused.
    explicit SecretInput(bool stdinFree) : stdinFree(stdinFree) {}

    // When word is "-", replaces it with the next line of standard input
    // without its line end ("\n" or "\r\n"). Throws ValidationException
    // naming `what` when standard input holds the batch or has no line
    // left. The line is read byte by byte into a buffer that is wiped when
    // it has to grow, so neither stdio nor a grown string keeps a copy.
    void take(std::string& word, const std::string& what);

private:
    bool stdinFree;
};
