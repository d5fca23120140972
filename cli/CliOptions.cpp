/*
 * Parses the leading "--" options of the command line into CliOptions and builds the usage text.
 * parse walks the words from index 1 and stops at the first word without "--" or at a bare "--".
 * An option's value is taken either after "=" or from the following word.
 */
#include "cli/CliOptions.h"

#include "ruxapilib/reruvu/socket/HostAddress.h"

namespace {

const char kOptionStart[] = "--";

bool startsWith(const std::string& text, const char* start)
{
    // rfind starting at position 0 can only match at the start, so this is a prefix test that
    // never scans the rest of the text.
    return text.rfind(start, 0) == 0;
}

}  // namespace

bool CliOptions::parse(const std::vector<std::string>& words, std::size_t& next, std::string& error)
{
    next = 1;
    while (next < words.size() && startsWith(words[next], kOptionStart)) {
        // next moves past the option before it is handled, so after a bare "--" it already points
        // at the key file.
        const std::string word = words[next++];
        if (word == kOptionStart)
            return true;
        // "--name value" or "--name=value".
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        // Takes the text after "=" if there is one, else consumes the next word; with no words
        // left it fails and names the option in the error.
        const auto value = [&](std::string& text) {
            if (equals != std::string::npos) {
                text = word.substr(equals + 1);
                return true;
            }
            if (next == words.size()) {
                error = "Option " + name + " needs a value";
                return false;
            }
            text = words[next++];
            return true;
        };
        std::string text;
        // --status and --json take no value; written with "=" they fall through to the
        // unknown-option branch, e.g. "--json=1" gives "Unknown option --json=1".
        if (name == "--status" && equals == std::string::npos) {
            status = true;
        } else if (name == "--json" && equals == std::string::npos) {
            json = true;
        } else if (name == "--batch") {
            if (!value(text))
                return false;
            batchFile = text;
        } else if (name == "--port") {
            if (!value(text))
                return false;
            std::int32_t number = 0;
            if (!HostAddress::ParsePort(text, number)) {
                error = "Invalid port '" + text + "': a number from 1 to 65535";
                return false;
            }
            port = number;
        } else {
            error = "Unknown option " + word;
            return false;
        }
    }
    return true;
}

std::string cliUsage(const std::string& program)
{
    return "Usage: " + program
           + " [--status] [--json] [--port N] [--] <keyfile> <apiusername> <address> <operation> [arguments...]\n"
             "       "
           + program + " [--status] [--json] [--port N] --batch FILE|- [--] <keyfile> <apiusername> <address>\n";
}
