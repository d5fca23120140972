/*
 * Builds AddSystem and UpdateSystem from one QURVSystem record. forEachParam walks the record's
 * sent fields in order; for an update it drops templatesystemname and inserts newsystemname
 * second. The same walk yields both the parameter list and describeLine's values, so names and
 * indices line up.
 */
#include "ruxapilib/SystemRecordCommand.h"

#include <cstdint>
#include <cstring>

namespace {

using Field = QURVSystem::Field;
using Operation = SystemRecordCommand::Operation;

// systemname to platspecificvalue of AddSystem's list.
const std::size_t kAddPositionalCount = 34;
const char kNewSystemName[] = "newsystemname";
const char kTemplateSystemName[] = "templatesystemname";

// Calls visit(name, field) in the operation's index order: AddSystem's is
// the record's, UpdateSystem's has newsystemname second and no
// templatesystemname. field is null for newsystemname, which comes from the
// command, not the record.
template <class Visit>
void forEachParam(Operation operation, Visit visit)
{
    const bool update = operation == Operation::Update;
    bool first = true;
    // A skipped templatesystemname leaves first set, so newsystemname still lands right after the
    // first field actually visited.
    for (const Field* field : sentRecordFields<QURVSystem>()) {
        if (update && std::strcmp(field->getParamName(), kTemplateSystemName) == 0)
            continue;
        visit(field->getParamName(), field);
        if (update && first)
            visit(kNewSystemName, static_cast<const Field*>(nullptr));
        first = false;
    }
}

std::string buildParameterList(Operation operation)
{
    std::string list;
    forEachParam(operation, [&](const char* name, const Field*) {
        list += (list.empty() ? "" : ",") + std::string(name);
    });
    return list;
}

// Each list is built on the first call and kept. Function-local statics are initialised once, even
// with concurrent callers.
const std::string& parameterList(Operation operation)
{
    static const std::string add = buildParameterList(Operation::Add);
    static const std::string update = buildParameterList(Operation::Update);
    return operation == Operation::Add ? add : update;
}

}  // namespace

SystemRecordCommand::SystemRecordCommand(Operation operation, const std::string& systemName)
    : Command(operation == Operation::Add ? "AddSystem" : "UpdateSystem", parameterList(operation), ""),
      operation(operation)
{
    system.setSystemName(systemName);
}

IDResult* SystemRecordCommand::getResult() const
{
    return static_cast<IDResult*>(storedResult());
}

void SystemRecordCommand::validate()
{
    system.validate();
}

void SystemRecordCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<IDResult>(table));
}

Command::Line SystemRecordCommand::describeLine() const
{
    const bool named = namedFormSelected();
    // The named form sends every value. The positional form stops after 34 values, or 35 for
    // Update, because newsystemname takes index 1 and shifts the rest by one.
    const std::size_t count = named ? SIZE_MAX
                                    : kAddPositionalCount + (operation == Operation::Update ? 1 : 0);
    Line line{named, {}};
    forEachParam(operation, [&](const char*, const Field* field) {
        // Indices come from the line's current size, so they run 0, 1, 2 without gaps. Only record
        // fields can be marked secret, never newsystemname.
        if (line.values.size() < count)
            line.values.push_back({line.values.size(), field ? field->paramText(system) : newSystemName,
                                   field && field->isSecret()});
    });
    return line;
}
