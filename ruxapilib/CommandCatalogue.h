#pragma once

#include <map>
#include <string>

class Command;

// The appliance's answer to "getCommandFormat": per operation, the
// command-line syntax it accepts and the parameter and returned-field names
// it announces. An operation without an entry is positional with no names.
class CommandCatalogue
{
public:
    static constexpr const char* Request = "getCommandFormat";
    static constexpr int RequestTimeoutSeconds = 30;

    CommandCatalogue() = default;
    // Rows read: operation, format code ("2" named, "3" named, anything else
    // positional), parameter list (a trailing ",help..." and a bare "help"
    // dropped), returned-field list; blanks are removed from both lists. A
    // later row for the same operation wins.
    explicit CommandCatalogue(const std::string& responseText);

    // No row named an operation: every command goes out positional.
    bool isEmpty() const { return formats.empty(); }

    int getFormat(const std::string& operation) const;
    std::string getParameters(const std::string& operation) const;
    std::string getFields(const std::string& operation) const;

    // Gives the command its operation's format, parameters and fields.
    // Throws ParseException when the operation announces a returned field
    // the command does not know.
    void prepare(Command& command) const;

private:
    std::map<std::string, int> formats;
    std::map<std::string, std::string> parameters;
    std::map<std::string, std::string> fields;
};
