// The value parsers of records and commands: integers, optional integers,
// flags, date-time texts and date-time components, and the ID of a result.
// Input: a selector byte, an emptyAllowed byte, then the text (or the
// components). Only ParseException may come out; a value that reads must
// print as a text that reads back to the same value.

#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/DateTimeValue.h"
#include "ruxapilib/Flag.h"
#include "ruxapilib/IDResult.h"
#include "ruxapilib/IntText.h"
#include "ruxapilib/OptionalInt.h"
#include "ruxapilib/ParseException.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// Stream extraction of an int, done the C way: white space, a sign, digits,
// and nothing out of range. Text after a NUL is never seen by strtol, but
// the NUL ends the number for the stream too.
bool referenceParseInt(const std::string& text, int& out)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    if (end == start || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

void integers(const std::string& text)
{
    int got = 7;
    int expected = 7;
    const bool read = parseInt(text, got);
    FUZZ_CHECK(read == referenceParseInt(text, expected));
    FUZZ_CHECK(got == expected);
    int again = 0;
    FUZZ_CHECK(parseInt(intToText(got), again) && again == got);

    if (IDResult::isId(text)) {
        int first = 0;
        FUZZ_CHECK(parseInt(text, first) || text.find('-') != std::string::npos);
    }
}

void optionalInt(const std::string& text, bool emptyAllowed)
{
    try {
        const OptionalInt value(text, emptyAllowed);
        FUZZ_CHECK(value.hasValue() || (text.empty() && emptyAllowed));
        FUZZ_CHECK(OptionalInt(value.toString(), true) == value);
    } catch (const ParseException& e) {
        FUZZ_CHECK(e.getMessage() == "Failure parsing int from: " + text);
    }
}

void flag(const std::string& text, bool emptyAllowed)
{
    try {
        const Flag value(text, emptyAllowed);
        FUZZ_CHECK(value.getValue() >= Flag::Unset && value.getValue() <= Flag::Yes);
        FUZZ_CHECK(Flag(value.toString(), true) == value);
    } catch (const ParseException& e) {
        FUZZ_CHECK(e.getMessage() == "Failure parsing flag from: " + text);
    }
}

// The full text form reads back to the same moment and the same parts.
void checkRoundTrip(const DateTimeValue& value)
{
    const std::string text = value.toString(true, true, "/", 2);
    FUZZ_CHECK(text.empty() == (!value.hasDate() && !value.hasTime()));
    const DateTimeValue again(text, true);
    FUZZ_CHECK(again.hasDate() == value.hasDate() && again.hasTime() == value.hasTime());
    if (value.hasDate() || value.hasTime())
        FUZZ_CHECK(again.getDateTime().Value() == value.getDateTime().Value());
    for (int precision = -1; precision <= 3; ++precision)
        for (const char* separator : {"/", "-", ""})
            (void)value.toString(precision & 1, precision & 2, separator, precision);
}

void dateTimeText(const std::string& text, bool emptyAllowed)
{
    try {
        checkRoundTrip(DateTimeValue(text, emptyAllowed));
    } catch (const ParseException& e) {
        FUZZ_CHECK(e.getMessage() == "Failure parsing date/time from: " + text);
    }
}

void dateTimeParts(ruxfuzz::Input& input)
{
    int v[7];
    for (int& n : v)
        n = static_cast<int>(input.Uint32());
    try {
        checkRoundTrip(DateTimeValue(v[0], v[1], v[2]));
    } catch (const ParseException&) {
    }
    try {
        checkRoundTrip(DateTimeValue(v[3], v[4], v[5], v[6]));
    } catch (const ParseException&) {
    }
    try {
        checkRoundTrip(DateTimeValue(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
    } catch (const ParseException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const std::uint8_t selector = input.Byte();
    const bool emptyAllowed = input.Bool();
    if (selector % 5 == 4) {
        dateTimeParts(input);
        return 0;
    }
    const std::string text = input.Rest();
    switch (selector % 5) {
    case 0: integers(text); break;
    case 1: optionalInt(text, emptyAllowed); break;
    case 2: flag(text, emptyAllowed); break;
    case 3: dateTimeText(text, emptyAllowed); break;
    }
    return 0;
}
