#pragma once

#include <optional>
#include <string>
#include <vector>

// The options that come before the key file. A first word that starts with
// "--" is an option; "--" ends them.
struct CliOptions
{
    // Exit status by outcome (Outcome::Status) instead of 0 for nearly all.
    bool status = false;
    // One JSON object per operation instead of its text.
    bool json = false;
    // --batch FILE ("-": standard input): operations one per line.
    std::optional<std::string> batchFile;
    // --port N: the port when the address names none.
    std::optional<int> port;

    // Reads the options from words[1] on; `next` is then the first word
    // after them. False, with what is wrong in `error`, for an unknown
    // option or a missing or bad value.
    bool parse(const std::vector<std::string>& words, std::size_t& next, std::string& error);
};

// The lines printed, after what was wrong, for bad options: both forms of
// the command line.
std::string cliUsage(const std::string& program);
