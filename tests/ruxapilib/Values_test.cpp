/*
 * Checks how the value types read and write text: integer parsing and printing, the flag's
 * empty/N/Y forms, the optional int, and date/time parsing and formatting. Most tests run a table
 * of cases through a loop and tag each failure with the input text or case index. Parse failures
 * are compared through thrownMessage against ParseException texts, including the constructors
 * whose second argument of false makes empty text an error. The tests share no state and need no
 * order.
 */
#include "ruxapilib/DateTimeValue.h"
#include "ruxapilib/Flag.h"
#include "ruxapilib/IntText.h"
#include "ruxapilib/OptionalInt.h"
#include "ruxapilib/ParseException.h"

#include "tests/ruxapilib/ThrownMessage.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <iterator>
#include <utility>

TEST(IntText, ReadsLikeStreamExtraction)
{
    struct Case { const char* text; bool ok; int value; };
    // A failing row carries value 0 only as filler, since the loop then expects the untouched
    // sentinel 99; "12abc" reading 12 shows parsing stops at the first non-digit, and 2147483648
    // fails as one past INT_MAX.
    const Case cases[] = {
        {"42", true, 42},       {" 42 ", true, 42},     {"\t-7", true, -7},
        {"12abc", true, 12},    {"+5", true, 5},        {"2147483647", true, INT_MAX},
        {"", false, 0},         {"x4", false, 0},       {"-", false, 0},
        {"2147483648", false, 0}, {"-2147483649", false, 0},
    };
    for (const auto& c : cases) {
        // Preset to 99 so a failed parse that wrote to out would show up.
        int out = 99;
        EXPECT_EQ(c.ok, parseInt(c.text, out)) << c.text;
        EXPECT_EQ(c.ok ? c.value : 99, out) << "a failed read must leave the target alone: " << c.text;
    }
    // INT_MIN is checked apart because it has no positive counterpart.
    EXPECT_EQ("-2147483648", intToText(INT_MIN));
}

TEST(Flag, TextForms)
{
    // Values outside Unset, No and Yes, such as 3 and -1, print the same invalid text.
    const std::pair<int, const char*> forms[] = {
        {Flag::Unset, ""}, {Flag::No, "N"}, {Flag::Yes, "Y"}, {3, "Invalid Flag Value"}, {-1, "Invalid Flag Value"}};
    for (const auto& [value, text] : forms)
        EXPECT_EQ(text, Flag(value).toString()) << value;
}

TEST(Flag, ReadsAnyTextHoldingNOrY)
{
    // Text holding both letters, as in "yes or no", is expected to read as No, while empty text
    // gives Unset.
    const std::pair<const char*, int> cases[] = {
        {"Yes", Flag::Yes}, {"No", Flag::No}, {"maybe", Flag::Yes}, {"y", Flag::Yes},
        {"N", Flag::No},    {"yes or no", Flag::No}, {"", Flag::Unset},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(value, Flag(text).getValue()) << text;

    // "x" holds neither letter, so it throws; with false, empty text throws instead of giving
    // Unset.
    EXPECT_EQ("Failure parsing flag from: x", thrownMessage<ParseException>([] { Flag("x"); }));
    EXPECT_EQ("Failure parsing flag from: ", thrownMessage<ParseException>([] { Flag("", false); }));
}

TEST(OptionalInt, TextFormsAndParsing)
{
    EXPECT_EQ("", OptionalInt().toString());
    EXPECT_EQ("-3", OptionalInt(-3).toString());
    EXPECT_EQ(42, OptionalInt(" 42 ").getValue());
    // Trailing text after the digits is ignored, as with parseInt.
    EXPECT_EQ(4, OptionalInt("4x").getValue());
    EXPECT_FALSE(OptionalInt("").hasValue());
    EXPECT_EQ("Failure parsing int from: x4", thrownMessage<ParseException>([] { OptionalInt("x4"); }));
    EXPECT_EQ("Failure parsing int from: ", thrownMessage<ParseException>([] { OptionalInt("", false); }));

    // Reassigning a after the copy must leave b holding 7.
    OptionalInt a(7);
    OptionalInt b = a;
    a = OptionalInt();
    EXPECT_EQ(7, b.getValue()) << "a copy owns its own value";
}

TEST(DateTimeValue, TextForms)
{
    const DateTimeValue unset;
    const DateTimeValue time(7, 5, 0, 0);
    const DateTimeValue date(2015, 3, 9);
    const DateTimeValue both(2015, 3, 9, 8, 5, 1, 250);
    // Case holds references to the values above, which outlive the table.
    struct Case { const DateTimeValue& value; bool showDate, showTime; const char* sep; int precision; const char* text; };
    // Precision 0 prints hours and minutes, 1 adds seconds, 2 adds milliseconds; the separator
    // replaces the slash in the date, and a part that is asked for but absent prints nothing.
    const Case cases[] = {
        {unset, true, true, "/", 2, ""},
        {time, false, true, "/", 0, "07:05"},
        {time, true, false, "/", 0, ""},
        {time, true, true, "/", 1, "07:05:00"},
        {date, true, false, "/", 0, "2015/03/09"},
        {date, true, true, "-", 0, "2015-03-09"},
        {date, false, true, "/", 0, ""},
        {both, true, true, "/", 1, "2015/03/09 08:05:01"},
        {both, true, true, "/", 2, "2015/03/09 08:05:01.250"},
        {both, false, true, "/", 0, "08:05"},
        {both, true, false, ".", 0, "2015.03.09"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, c.value.toString(c.showDate, c.showTime, c.sep, c.precision)) << c.text;
}

TEST(DateTimeValue, ReadsDatesAndTimes)
{
    struct Case { const char* text; bool hasDate, hasTime; const char* full; };
    // A two-digit year such as 15 is read as 2015, and missing seconds and milliseconds print as
    // zeros.
    const Case cases[] = {
        {"2015/03/09", true, false, "2015/03/09"},
        {"2015-3-9", true, false, "2015/03/09"},
        {"15/03/09", true, false, "2015/03/09"},
        {"8:05", false, true, "08:05:00.000"},
        {"08:05:01.250", false, true, "08:05:01.250"},
        {"2012/02/29 23:59:59", true, true, "2012/02/29 23:59:59.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DateTimeValue v(c.text);
        EXPECT_EQ(c.hasDate, v.hasDate());
        EXPECT_EQ(c.hasTime, v.hasTime());
        EXPECT_EQ(c.full, v.toString(true, true, "/", 2));
    }
    EXPECT_FALSE(DateTimeValue("").hasDate());

    // 2011 is not a leap year, hour 24 and minute 60 are out of range, and trailing text or a lone
    // hour makes the whole text fail.
    const char* const unreadable[] = {
        "2011/02/29", "2015/13/01", "2015/03", "24:00", "08:60", "abc", "2015/03/09 8", "1:2:3:4", "2015/03/09x",
        // Six millisecond digits would fill the ISO text's microsecond places.
        "08:05:01.123456",
    };
    for (const char* text : unreadable)
        EXPECT_EQ(std::string("Failure parsing date/time from: ") + text,
                  thrownMessage<ParseException>([&] { DateTimeValue{std::string(text)}; }));
    EXPECT_EQ("Failure parsing date/time from: ", thrownMessage<ParseException>([] { DateTimeValue("", false); }));
}

TEST(DateTimeValue, ComponentFailuresNameTheirForm)
{
    using Make = std::function<void()>;
    // std::function lets the differing lambdas share one table; each message names the constructor
    // form used.
    const std::pair<Make, const char*> cases[] = {
        {[] { DateTimeValue(2011, 2, 29); }, "Failure creating date/time from YMD"},
        {[] { DateTimeValue(24, 0, 0, 0); }, "Failure creating date/time from HMSM"},
        {[] { DateTimeValue(1, 2, 3, 1000); }, "Failure creating date/time from HMSM"},
        {[] { DateTimeValue(1, 2, 3, 256001); }, "Failure creating date/time from HMSM"},
        {[] { DateTimeValue(2015, 3, 9, 8, 5, 1, 123456); }, "Failure creating date/time from YMDHMSM"},
        {[] { DateTimeValue(2015, 4, 31, 0, 0, 0, 0); }, "Failure creating date/time from YMDHMSM"},
    };
    // The index tags failures because the lambdas cannot be printed.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].second, thrownMessage<ParseException>(cases[i].first)) << "case " << i;
}
