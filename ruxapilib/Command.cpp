#include "ruxapilib/Command.h"

#include "ruxapilib/ApiLog.h"
#include "ruxapilib/IntText.h"
#include "ruxapilib/ListResult.h"
#include "ruxapilib/ParseException.h"
#include "ruxapilib/ResponseTable.h"
#include "ruxapilib/SecretMask.h"
#include "ruxapilib/ValidationException.h"

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kPositionalSeparator = ',';
const char kNamedQuote = '"';
// What no value may hold in each form, besides control characters. A '"'
// is refused in the positional form too: an appliance that reads both forms
// could take it for the quotes of the named one.
const char kPositionalForbidden[] = {kPositionalSeparator, kNamedQuote, '\0'};
const char kNamedForbidden[] = {kNamedQuote, '\0'};
// The named form starts with "--"; a positional line must not look like it.
const char kNamedFormStart = '-';
// The most characters one value character becomes on the line (a control
// character shown as \xNN), and what a named piece adds to its value.
const std::size_t kLongestShownCharacter = 4;
const std::size_t kNamedPieceFrame = sizeof(" -- \"\"");

bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20;
}

std::string hexEscape(char c)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", static_cast<unsigned char>(c));
    return text;
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : ",") + n;
    return text;
}

// The names of `names` that `known` lacks, in order.
std::vector<std::string> unknownNames(const std::vector<std::string>& names,
                                      const std::vector<std::string>& known)
{
    std::vector<std::string> unknown;
    for (const auto& n : names)
        if (!contains(known, n))
            unknown.push_back(n);
    return unknown;
}

}  // namespace

Command::Command(std::string name, const std::string& parameterList, const std::string& fieldList)
    : name(std::move(name)),
      clientParams(splitList(parameterList)),
      clientFields(splitList(fieldList))
{
}

Command::~Command() = default;

Command::LineValue::~LineValue()
{
    if (secret)
        WipeString(text);
}

void Command::validate()
{
}

std::string Command::getCommandString() const
{
    return buildLine(LineUse::Send);
}

std::string Command::getDisplayString() const
{
    return buildLine(LineUse::Display);
}

std::string Command::toString() const
{
    std::string text = describeCommand();
    if (result)
        text += "Result: " + result->toString() + "\n";
    return text;
}

std::string Command::describeCommand() const
{
    return "CommandString: " + getDisplayString() + "\n" + "CommandTimeout: " + intToText(timeout) + "\n";
}

void Command::setSupportedParameters(const std::string& list)
{
    applianceParams = splitList(list);
    const auto unknown = unknownNames(applianceParams, clientParams);
    if (!unknown.empty())
        ApiLog::warn("API does not support RUX parameter(s) '" + joined(unknown) + "' for operation "
                     + name + "!");
}

void Command::setReturnedFields(const std::string& list)
{
    applianceFields = splitList(list);
    const auto unknown = unknownNames(applianceFields, clientFields);
    if (!unknown.empty())
        throw ParseException("API does not support RUX response field(s) '" + joined(unknown)
                             + "' for operation " + name + "!");
}

void Command::processResponse(const std::string& text)
{
    result.reset();
    const ResponseTable table(text);
    parseResponse(table);

    const auto* list = dynamic_cast<const ListResult*>(result.get());
    if (applianceFields.empty() || !list || list->getRc() != 0 || list->getRowCount() == 0)
        return;
    const std::size_t fields = table.fieldCount(1);
    if (fields != applianceFields.size())
        throw ParseException("Number of fields(" + std::to_string(fields)
                             + ") in returned rows does not match expected("
                             + std::to_string(applianceFields.size()) + ") for command " + name);
}

std::string Command::formatParam(std::size_t index, const std::string& value) const
{
    std::string piece;
    appendNamedPiece(piece, {index, value, false}, LineUse::Send);
    return piece;
}

std::string Command::formatParam(std::size_t index, const Flag& value) const
{
    return formatParam(index, value.toString());
}

std::string Command::formatParam(std::size_t index, const OptionalInt& value) const
{
    return formatParam(index, value.toString());
}

std::vector<std::string> Command::splitList(const std::string& list)
{
    std::vector<std::string> items;
    if (list.empty())
        return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma - start);
        const std::size_t first = item.find_first_not_of(' ');
        item = first == std::string::npos ? std::string()
                                          : item.substr(first, item.find_last_not_of(' ') - first + 1);
        items.push_back(std::move(item));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

std::string Command::buildLine(LineUse use) const
{
    const Line line = describeLine();
    // The whole line's room is taken at once: a line that outgrew its
    // buffer would leave the secrets it holds behind in the old one.
    std::size_t room = name.size() + 1;
    for (const auto& value : line.values)
        room += kLongestShownCharacter * std::max(value.text.size(), std::strlen(kSecretMask)) + kNamedPieceFrame
                + parameterName(value.index).size();
    std::string text;
    text.reserve(room);
    try {
        text += name;
        if (line.named) {
            for (const auto& value : line.values)
                appendNamedPiece(text, value, use);
            return text;
        }
        text += ' ';
        for (std::size_t i = 0; i < line.values.size(); ++i) {
            const LineValue& value = line.values[i];
            if (i > 0)
                text += kPositionalSeparator;
            else if (use == LineUse::Send && !value.text.empty() && value.text[0] == kNamedFormStart)
                throw ValidationException(parameterName(value.index) + " value cannot start with '"
                                          + kNamedFormStart + "' in the positional form");
            appendShownValue(text, value, kPositionalForbidden, use);
        }
        return text;
    } catch (...) {
        WipeString(text);
        throw;
    }
}

void Command::appendNamedPiece(std::string& text, const LineValue& value, LineUse use) const
{
    if (value.text.empty() || value.index >= clientParams.size())
        return;
    const std::string& paramName = clientParams[value.index];
    if (!contains(applianceParams, paramName))
        return;
    text += " --";
    text += paramName;
    text += ' ';
    text += kNamedQuote;
    appendShownValue(text, value, kNamedForbidden, use);
    text += kNamedQuote;
}

// The value as the line holds it. For sending, a character that would end
// the value early (one of `forbidden` or a control character) is refused,
// since the appliance knows no escaping; the display form instead makes
// control characters visible so that a log line stays one line.
void Command::appendShownValue(std::string& text, const LineValue& value, const char* forbidden, LineUse use) const
{
    if (use == LineUse::Display && value.secret) {
        text += maskSecret(value.text);
        return;
    }
    for (char c : value.text) {
        const bool structural = isControl(c) || std::strchr(forbidden, c) != nullptr;
        if (!structural) {
            text += c;
            continue;
        }
        if (use == LineUse::Display) {
            text += isControl(c) ? hexEscape(c) : std::string(1, c);
            continue;
        }
        std::string message = parameterName(value.index) + " value contains a character that cannot be sent";
        // The offending character of a secret stays out of the message, which gets logged.
        if (!value.secret)
            message += std::string(": '") + (isControl(c) ? hexEscape(c) : std::string(1, c)) + "'";
        throw ValidationException(message);
    }
}

std::string Command::parameterName(std::size_t index) const
{
    return index < clientParams.size() ? clientParams[index] : "parameter " + std::to_string(index);
}
