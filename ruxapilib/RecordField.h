#pragma once

#include "ruxapilib/DateTimeValue.h"
#include "ruxapilib/Flag.h"
#include "ruxapilib/OptionalInt.h"
#include "ruxapilib/SecretMask.h"

#include <string>
#include <variant>
#include <vector>

// One field of a record (QURVSystem, Account) under both of its spellings:
// the key the record's log text (toString) shows it under and the parameter
// name its commands send it as. Each record keeps one table of these, in log
// order, and both the log text and the commands read it, so a field is
// added, renamed or moved in one place.
//
// A field one side leaves out has a null key on that side. A field the two
// sides place differently gets a row at each place, each naming only its own
// side.
template <class Record>
class RecordField
{
public:
    // Which parts of a date-time field are written, and the time precision
    // of the log text (commands always send HH:MM).
    struct DateForm
    {
        bool date;
        bool time;
        int logTimePrecision;
    };

    RecordField(const char* logKey, const char* paramName, std::string Record::*member, bool secret = false)
        : logKey(logKey), paramName(paramName), member(member), secret(secret)
    {
    }
    RecordField(const char* logKey, const char* paramName, Flag Record::*member)
        : logKey(logKey), paramName(paramName), member(member)
    {
    }
    RecordField(const char* logKey, const char* paramName, OptionalInt Record::*member)
        : logKey(logKey), paramName(paramName), member(member)
    {
    }
    RecordField(const char* logKey, const char* paramName, DateTimeValue Record::*member, DateForm form)
        : logKey(logKey), paramName(paramName), member(member), dateForm(form)
    {
    }

    // Null when the log text leaves the field out.
    const char* getLogKey() const { return logKey; }
    // Null when no command sends the field.
    const char* getParamName() const { return paramName; }
    bool isSecret() const { return secret; }

    // The value as the log text shows it, a secret masked.
    std::string logText(const Record& record) const { return text(record, Use::Log); }
    // The value as a command sends it; the command masks a secret in its
    // display form.
    std::string paramText(const Record& record) const { return text(record, Use::Command); }

private:
    enum class Use { Log, Command };

    std::string text(const Record& record, Use use) const
    {
        if (auto m = std::get_if<std::string Record::*>(&member))
            return secret && use == Use::Log ? maskSecret(record.**m) : record.**m;
        if (auto m = std::get_if<Flag Record::*>(&member))
            return (record.**m).toString();
        if (auto m = std::get_if<OptionalInt Record::*>(&member))
            return (record.**m).toString();
        const auto m = std::get<DateTimeValue Record::*>(member);
        return (record.*m).toString(dateForm.date, dateForm.time, "/",
                                    use == Use::Log ? dateForm.logTimePrecision : 0);
    }

    const char* logKey;
    const char* paramName;
    std::variant<std::string Record::*, Flag Record::*, OptionalInt Record::*, DateTimeValue Record::*> member;
    bool secret = false;
    DateForm dateForm{};
};

// "key=value" for every field the log shows, comma separated, in table order.
template <class Record>
std::string recordLogText(const Record& record)
{
    std::string text;
    for (const RecordField<Record>& field : Record::fields()) {
        if (!field.getLogKey())
            continue;
        if (!text.empty())
            text += ',';
        text += field.getLogKey();
        text += '=';
        text += field.logText(record);
    }
    return text;
}

// The fields commands send, in parameter index order.
template <class Record>
const std::vector<const RecordField<Record>*>& sentRecordFields()
{
    static const std::vector<const RecordField<Record>*> sent = [] {
        std::vector<const RecordField<Record>*> fields;
        for (const RecordField<Record>& field : Record::fields())
            if (field.getParamName())
                fields.push_back(&field);
        return fields;
    }();
    return sent;
}
