// The appliance's "getCommandFormat" catalogue and what it does to command
// lines. Input: the catalogue text, a NUL, then the values the commands
// carry, NUL-separated. The documented outcomes are ParseException (the
// catalogue announces a returned field a command does not know) and
// ValidationException (a value that would change the line's structure).
// Whatever the catalogue and the values say, a line must keep its shape: a
// named line holds only ` --name "value"` pieces for announced parameters,
// a positional line exactly its command's number of values.

#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/AddAccountCommand.h"
#include "ruxapilib/AddSystemCommand.h"
#include "ruxapilib/ApproveCommand.h"
#include "ruxapilib/CommandCatalogue.h"
#include "ruxapilib/DeleteSystemCommand.h"
#include "ruxapilib/ParseException.h"
#include "ruxapilib/RetrieveCommand.h"
#include "ruxapilib/SetAccessPolicyCommand.h"
#include "ruxapilib/ValidationException.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Walks a named line piece by piece.
void checkNamedLine(const Command& command, const std::string& line)
{
    const std::string name = command.getName();
    FUZZ_CHECK(line.compare(0, name.size(), name) == 0);
    std::size_t at = name.size();
    while (at < line.size()) {
        FUZZ_CHECK(line.compare(at, 3, " --") == 0);
        const std::size_t open = line.find(" \"", at + 3);
        FUZZ_CHECK(open != std::string::npos);
        const std::string parameter = line.substr(at + 3, open - at - 3);
        FUZZ_CHECK(contains(command.getClientParams(), parameter));
        FUZZ_CHECK(contains(command.getApplianceParams(), parameter));
        const std::size_t close = line.find('"', open + 2);
        FUZZ_CHECK(close != std::string::npos && close > open + 2);
        at = close + 1;
    }
}

void checkPositionalLine(const Command& command, const std::string& line, std::size_t values)
{
    const std::string start = command.getName() + " ";
    FUZZ_CHECK(line.compare(0, start.size(), start) == 0);
    FUZZ_CHECK(std::size_t(std::count(line.begin() + start.size(), line.end(), ',')) == values - 1);
}

struct Prepared
{
    std::unique_ptr<Command> command;
    std::size_t positionalValues;  // 0: always named
};

void run(const CommandCatalogue& catalogue, Prepared prepared, const std::string& response)
{
    Command& command = *prepared.command;
    try {
        catalogue.prepare(command);
    } catch (const ParseException&) {
        FUZZ_CHECK(!catalogue.getFields(command.getName()).empty());
        return;
    }
    FUZZ_CHECK(command.getFormat() == catalogue.getFormat(command.getName()));
    // The log line stays one line, whatever the values hold.
    const std::string display = command.getDisplayString();
    for (const char c : display)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    try {
        const std::string line = command.getCommandString();
        if (prepared.positionalValues == 0 || command.getFormat() != 0)
            checkNamedLine(command, line);
        else
            checkPositionalLine(command, line, prepared.positionalValues);
    } catch (const ValidationException&) {
    }
    command.processResponse(response);
    FUZZ_CHECK(command.getResult() != nullptr);
    (void)command.toString();
}

// The display form shows "*****" for any non-empty password: two commands
// that differ only in it look the same in the log.
void checkMasking(const CommandCatalogue& catalogue, const std::string& system,
                  const std::string& account, const std::string& password)
{
    if (password.empty())
        return;
    AddAccountCommand real(system, account);
    AddAccountCommand other(system, account);
    real.getAccount().setPassword(password);
    other.getAccount().setPassword("other");
    try {
        catalogue.prepare(real);
        catalogue.prepare(other);
    } catch (const ParseException&) {
        return;
    }
    FUZZ_CHECK(real.getDisplayString() == other.getDisplayString());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const std::string text = input.Until('\0');
    const CommandCatalogue catalogue(text);
    for (const char* operation : {"AddSystem", "Retrieve", "x", ""}) {
        const int format = catalogue.getFormat(operation);
        FUZZ_CHECK(format >= 0 && format <= 2);
        FUZZ_CHECK(catalogue.getParameters(operation).find(' ') == std::string::npos);
        FUZZ_CHECK(catalogue.getParameters(operation) != "help");
        FUZZ_CHECK(catalogue.getFields(operation).find(' ') == std::string::npos);
    }

    const std::string a = input.Until('\0');
    const std::string b = input.Until('\0');
    const std::string c = input.Until('\0');
    const std::string response = input.Rest();

    run(catalogue, {std::make_unique<DeleteSystemCommand>(a), 1}, response);
    run(catalogue, {std::make_unique<ApproveCommand>(a, b), 2}, response);
    run(catalogue, {std::make_unique<RetrieveCommand>(a, b, c), 4}, response);
    run(catalogue, {std::make_unique<AddSystemCommand>(a, b, c), 34}, response);
    checkMasking(catalogue, a, b, c);
    auto account = std::make_unique<AddAccountCommand>(a, b);
    account->getAccount().setPassword(c);
    run(catalogue, {std::move(account), 19}, response);
    auto policy = std::make_unique<SetAccessPolicyCommand>(a, b);
    policy->setUserName(c);
    run(catalogue, {std::move(policy), 0}, response);
    return 0;
}
