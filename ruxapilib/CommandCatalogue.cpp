/*
 * Turns the catalogue response into three maps keyed by operation name, answers lookups with
 * defaults for unknown names, and prepare() hands a command its format, then its parameters, then
 * its fields.
 */
#include "ruxapilib/CommandCatalogue.h"

#include "ruxapilib/Command.h"
#include "ruxapilib/ResponseTable.h"

#include <algorithm>

namespace {

std::string withoutBlanks(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// The appliance appends its help switch to the parameter list; it is no
// parameter a command can send.
std::string withoutHelp(std::string list)
{
    // Only the last ",help" is cut, with everything after it, so "a,b,help" gives "a,b"; a bare
    // "help" has no comma and is cleared below.
    const std::size_t help = list.rfind(",help");
    if (help != std::string::npos)
        list.erase(help);
    if (list == "help")
        list.clear();
    return withoutBlanks(list);
}

template <class T>
T lookup(const std::map<std::string, T>& map, const std::string& key)
{
    const auto it = map.find(key);
    // A missing key gives a value-initialised T: format 0 (positional) or an empty name list.
    return it == map.end() ? T() : it->second;
}

}  // namespace

CommandCatalogue::CommandCatalogue(const std::string& responseText)
{
    const ResponseTable table(responseText);
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
        const std::size_t count = table.fieldCount(row);
        if (count < 2)
            continue;
        const std::string operation = table.field(row, 0);
        const std::string code = table.field(row, 1);
        // Code "3" maps to 2 and "2" to 1; any other code, "1" included, gives the positional form
        // 0.
        formats[operation] = code == "3" ? 2 : code == "2" ? 1 : 0;
        // A row with two fields sets only the format, so an earlier row's lists for the same
        // operation stay.
        if (count >= 3)
            parameters[operation] = withoutHelp(table.field(row, 2));
        if (count >= 4)
            fields[operation] = withoutBlanks(table.field(row, 3));
    }
}

int CommandCatalogue::getFormat(const std::string& operation) const
{
    return lookup(formats, operation);
}

std::string CommandCatalogue::getParameters(const std::string& operation) const
{
    return lookup(parameters, operation);
}

std::string CommandCatalogue::getFields(const std::string& operation) const
{
    return lookup(fields, operation);
}

void CommandCatalogue::prepare(Command& command) const
{
    const std::string operation = command.getName();
    command.setFormat(getFormat(operation));
    command.setSupportedParameters(getParameters(operation));
    command.setReturnedFields(getFields(operation));
}
