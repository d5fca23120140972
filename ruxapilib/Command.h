#pragma once

#include "ruxapilib/Flag.h"
#include "ruxapilib/OptionalInt.h"
#include "ruxapilib/Result.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class ResponseTable;

// One appliance operation: its name, the parameters it can send, its command
// line in the positional or the named form, and the result read from the
// appliance's answer.
//
// A run, driven by the session: validate(); setFormat(),
// setSupportedParameters() and setReturnedFields() from the appliance's
// catalogue; getDisplayString() for the log and getCommandString() for the
// exec request; processResponse() with the answer; then getResult().
//
// Values go into the line unquoted and unescaped, as the appliance expects.
// A value that would change the structure of the line (a '"' or a control
// character in the named form; a ',', a '"' or a control character in the
// positional form, or a '-' that starts its first value, which an appliance
// reading both forms would take for the named form) is refused by
// getCommandString() with a ValidationException naming the parameter.
// getDisplayString() never throws: it masks secrets with "*****" and shows
// control characters as \xNN.
class Command
{
public:
    // parameterList and fieldList are comma lists (see splitList); their
    // order gives the parameter and field indexes.
    Command(std::string name, const std::string& parameterList, const std::string& fieldList);
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // The result of the last response, or null before the first one.
    virtual Result* getResult() const = 0;
    virtual ~Command();
    // Throws ValidationException when the command must not be sent.
    virtual void validate();
    // The line for the exec request, with every real value.
    virtual std::string getCommandString() const;
    // The line for logs: the command line with secrets masked.
    virtual std::string getDisplayString() const;
    // Builds the result from a parsed response and stores it.
    virtual void parseResponse(const ResponseTable& table) = 0;
    // "CommandString: ", "CommandTimeout: " and, once there is a result,
    // "Result: " lines for the debug log.
    virtual std::string toString() const;

    std::string getName() const { return name; }
    int getTimeout() const { return timeout; }
    void setTimeout(int seconds) { timeout = seconds; }
    // 0 positional, 1 or 2 named.
    int getFormat() const { return format; }
    void setFormat(int value) { format = value; }

    // Takes the appliance's parameter names for this operation. Names this
    // command does not know are logged as a warning and never sent.
    void setSupportedParameters(const std::string& list);
    // Takes the appliance's returned-field names. Throws ParseException when
    // the appliance announces a field this command does not know.
    void setReturnedFields(const std::string& list);
    // Replaces the result with one read from the response text. Throws
    // ParseException when returned rows do not have the announced fields.
    void processResponse(const std::string& text);

    const std::vector<std::string>& getClientParams() const { return clientParams; }
    const std::vector<std::string>& getClientFields() const { return clientFields; }
    const std::vector<std::string>& getApplianceParams() const { return applianceParams; }
    const std::vector<std::string>& getApplianceFields() const { return applianceFields; }

    // One named-form piece: ` --<name> "<value>"` for parameter `index`, or
    // the empty text when the value is empty, the index unknown or the name
    // not announced by the appliance. Throws ValidationException for a value
    // that cannot be sent.
    std::string formatParam(std::size_t index, const std::string& value) const;
    std::string formatParam(std::size_t index, const Flag& value) const;
    std::string formatParam(std::size_t index, const OptionalInt& value) const;

    // Cuts a comma list into items, trims blanks (spaces only) around each
    // and keeps empty items: " a , b ,,c" gives a, b, "", c.
    static std::vector<std::string> splitList(const std::string& list);

    // One value of the command line: its parameter index, its text, and
    // whether it is masked in the display form. A secret's text is wiped
    // when the value dies, every copy of it (the value is copied, never
    // moved, so no copy escapes the wipe).
    struct LineValue
    {
        std::size_t index;
        std::string text;
        bool secret = false;
        ~LineValue();
    };

    // What a command writes: the form and, in order, the values. The
    // positional form joins every value; the named form writes the
    // announced, non-empty ones.
    struct Line
    {
        bool named;
        std::vector<LineValue> values;
    };

    // What the remote command wrote in the last run; filled by the exec
    // client, cleared at the start of each run.
    std::string stdoutText;
    std::string stderrText;

protected:
    // The values of this run's line, in the form it uses: the catalogue's
    // (namedFormSelected()) or, for operations the appliance takes only
    // named, always named.
    virtual Line describeLine() const = 0;

    // The "CommandString: " and "CommandTimeout: " lines of toString().
    std::string describeCommand() const;
    bool namedFormSelected() const { return format != 0; }
    Result* storedResult() const { return result.get(); }
    void storeResult(std::unique_ptr<Result> newResult) { result = std::move(newResult); }

private:
    enum class LineUse { Send, Display };

    std::string buildLine(LineUse use) const;
    void appendNamedPiece(std::string& text, const LineValue& value, LineUse use) const;
    void appendShownValue(std::string& text, const LineValue& value, const char* forbidden, LineUse use) const;
    std::string parameterName(std::size_t index) const;

    std::unique_ptr<Result> result;
    int timeout = 50;
    std::string name;
    int format = 0;
    std::vector<std::string> clientParams;
    std::vector<std::string> clientFields;
    std::vector<std::string> applianceParams;
    std::vector<std::string> applianceFields;
};
