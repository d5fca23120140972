/*
 * Exercises DateTimeInfo, a broken-down UTC calendar record that decodes from and encodes to
 * fixed-width text at seconds, milliseconds or microseconds precision. It also exercises DateTime,
 * which packs a valid record into a signed microsecond count from 0001-01-01T00:00:00Z and unpacks
 * a count back into a record, rounded to a requested precision. Text goes through decoding, the
 * DateTime constructor's range check and packing, then comes back through Unpack and Encode. The
 * tests check each step's bounds and its exact error text: DecodeErr, OutOfRangeErr, UnpackErr or
 * InvalidPrecisionErr. The messageOf helper turns a thrown error into a string that can be
 * compared.
 */
#include "ruxapilib/reruvu/nocrtlib/DateTime.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

// Packed DateTime values count microseconds, so a second is a million units and kDay is
// 86,400,000,000.
constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kDay = 86400 * kSecond;

// Wraps the decoding constructor so table rows can pass plain C strings; it throws DecodeErr for
// any text the constructor refuses.
DateTimeInfo decode(const std::string& text)
{
    return DateTimeInfo(text);
}

// Runs f and returns what() of the E it throws, so tests can compare exact messages. An exception
// of any other type propagates out, and a normal return yields a marker text that equals no
// expected message.
template <class E, class F>
std::string messageOf(F&& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

}  // namespace

TEST(DateTimeInfo, DecodesTheThreePrecisions)
{
    // Precision 0, 1 and 2 are the seconds, milliseconds and microseconds forms, and decoding
    // picks the precision from which of the three text forms it is given.
    struct Case { const char* text; int precision, millisecond, microsecond; };
    const Case cases[] = {
        {"2015-03-09T08:05:01Z", 0, 0, 0},
        {"2015-03-09T08:05:01.250Z", 1, 250, 0},
        {"2015-03-09T08:05:01.250125Z", 2, 250, 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DateTimeInfo i = decode(c.text);
        EXPECT_EQ(c.precision, i.precision);
        EXPECT_EQ(2015, i.year);
        EXPECT_EQ(3, i.month);
        EXPECT_EQ(9, i.day);
        EXPECT_EQ(8, i.hour);
        EXPECT_EQ(5, i.minute);
        EXPECT_EQ(1, i.second);
        EXPECT_EQ(c.millisecond, i.millisecond);
        EXPECT_EQ(c.microsecond, i.microsecond);
        EXPECT_EQ(c.text, i.Encode()) << "encoding must invert decoding";
    }
}

TEST(DateTimeInfo, DecodeRefusesMalformedText)
{
    // Text whose length matches none of the three forms fails as length. Text of a valid length
    // fails on characters, which also covers out-of-range numbers: month 13, day 32, hour 24,
    // minute or second 60, a lowercase z, a space or comma separator, a letter in the fraction, a
    // missing Z and a sign in the year.
    const std::string badLength = "DateTimeInfo: decoding failed - invalid input length";
    const std::string badChars = "DateTimeInfo: decoding failed - invalid characters encountered";
    // message refers to the two locals above, which outlive the table.
    struct Case { const char* text; const std::string& message; };
    const Case cases[] = {
        {"2015-03-09T08:05:01Z1", badLength},
        {"", badLength},
        {"2015-03-09T08:05:01.25Z", badLength},
        {"2012-13-01T00:00:00Z", badChars},
        {"2012-01-32T00:00:00Z", badChars},
        {"2012-01-01T24:00:00Z", badChars},
        {"2012-01-01T00:60:00Z", badChars},
        {"2012-01-01T00:00:60Z", badChars},
        {"2012-01-01 00:00:00Z", badChars},
        {"2012-01-01T00:00:00z", badChars},
        {"2012-01-01T00:00:00,000Z", badChars},
        {"2012-01-01T00:00:00.0a0Z", badChars},
        {"2012-01-01T00:00:00.000000 ", badChars},
        {"+012-01-01T00:00:00Z", badChars},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, messageOf<DateTimeInfo::DecodeErr>([&] { decode(c.text); })) << c.text;
}

TEST(DateTimeInfo, ValidateNamesEveryFieldOfTheBadValue)
{
    // Decoding accepts month 0 and leaves it to Validate, whose message lists every field of the
    // record, not just the bad one.
    DateTimeInfo i = decode("2012-00-10T00:00:00Z");
    EXPECT_EQ("DateTimeInfo out of range (year 2012, month 0, day 10, hour 0, minute 0, second 0, "
              "millisecond 0, microsecond 0)",
              messageOf<DateTimeInfo::OutOfRangeErr>([&] { i.Validate(); }));
    EXPECT_THROW(DateTime{i}, DateTimeInfo::OutOfRangeErr);

    i = decode("2012-01-10T00:00:00Z");
    // Member pointers let one loop set each listed field to -1 on a fresh copy, so each throw
    // comes from that field alone.
    for (int DateTimeInfo::*field : {&DateTimeInfo::year, &DateTimeInfo::day, &DateTimeInfo::hour,
                                     &DateTimeInfo::millisecond, &DateTimeInfo::microsecond}) {
        DateTimeInfo bad = i;
        bad.*field = -1;
        EXPECT_THROW(bad.Validate(), DateTimeInfo::OutOfRangeErr);
    }
    // Encode also rejects year 10000, which the four-digit year cannot hold, and it throws
    // OutOfRangeErr rather than writing wider text.
    DateTimeInfo tooLate = i;
    tooLate.year = 10000;
    EXPECT_THROW(tooLate.Encode(), DateTimeInfo::OutOfRangeErr);
}

TEST(DateTimeInfo, EncodeZeroFillsAndChecksPrecision)
{
    // A default record encodes at seconds precision, so the millisecond and microsecond set here
    // stay out of the text until precision is raised. Each field is zero-filled to its width, for
    // example year 7 as 0007 and millisecond 7 as .007.
    DateTimeInfo i;
    i.year = 7;
    i.month = 2;
    i.day = 3;
    i.hour = 4;
    i.minute = 5;
    i.second = 6;
    i.millisecond = 7;
    i.microsecond = 8;
    EXPECT_EQ("0007-02-03T04:05:06Z", i.Encode());
    i.precision = DateTimeInfo::Milliseconds;
    EXPECT_EQ("0007-02-03T04:05:06.007Z", i.Encode());
    i.precision = DateTimeInfo::Microseconds;
    // The buffer overload writes a terminated string and returns its length without the
    // terminator: 27 for the microsecond form, so EncodeBufferSize holds at least 28.
    char buffer[DateTimeInfo::EncodeBufferSize];
    EXPECT_EQ(27u, i.Encode(buffer));
    EXPECT_STREQ("0007-02-03T04:05:06.007008Z", buffer);
    // Precision 3 lies past Microseconds, and Encode refuses it with InvalidPrecisionErr, which is
    // not one of DateTimeInfo's nested error types.
    i.precision = 3;
    EXPECT_EQ("The specified time precision is invalid",
              messageOf<InvalidPrecisionErr>([&] { i.Encode(); }));
}

TEST(DateTime, PacksOnlyDaysTheirMonthHas)
{
    struct Case { const char* text; bool packs; };
    // Packing follows the Gregorian leap rule: 2012 and 2000 have 29 February, while 2011 and 1900
    // (a century not divisible by 400) do not. April stops at 30, and a month or day of 0 passes
    // decoding but not packing.
    const Case cases[] = {
        {"2011-02-29T00:00:00.000000Z", false},
        {"2012-02-29T00:00:00Z", true},
        {"1900-02-29T00:00:00Z", false},
        {"2000-02-29T00:00:00Z", true},
        {"2011-04-31T00:00:00Z", false},
        {"2011-04-30T00:00:00Z", true},
        {"2011-12-31T00:00:00Z", true},
        {"2011-00-01T00:00:00Z", false},
        {"2011-01-00T00:00:00Z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.packs) {
            const DateTime packed{decode(c.text)};
            // Each packable date unpacks at precision 0 and encodes back to the same text.
            EXPECT_EQ(c.text, packed.Unpack(0).Encode());
        } else {
            EXPECT_THROW(DateTime{decode(c.text)}, DateTimeInfo::OutOfRangeErr);
        }
    }
    EXPECT_EQ("DateTimeInfo out of range (year 2011, month 2, day 29, hour 0, minute 0, second 0, "
              "millisecond 0, microsecond 0)",
              messageOf<DateTimeInfo::OutOfRangeErr>(
                  [] { DateTime{decode("2011-02-29T00:00:00.000000Z")}; }));
}

TEST(DateTime, CountsFromTheFirstMomentOfYearOne)
{
    // Value 0 is the first moment. dayOfYear starts at 1, and dayOfWeek gives Monday as 1, so
    // Sunday is 0.
    const DateTime first{decode("0001-01-01T00:00:00Z")};
    EXPECT_EQ(0, first.Value());
    const DateTimeInfo i = first.Unpack(0);
    EXPECT_EQ(1, i.dayOfYear);
    EXPECT_EQ(1, i.dayOfWeek) << "0001-01-01 is a Monday";

    // 2015-03-09 was a Monday, the 68th day of its year.
    const DateTimeInfo march = DateTime{decode("2015-03-09T08:05:01.250125Z")}.Unpack(2);
    EXPECT_EQ(68, march.dayOfYear);
    EXPECT_EQ(1, march.dayOfWeek);
    // 2012-12-31 was a Monday, the 366th day of a leap year.
    const DateTimeInfo leapEnd = DateTime{decode("2012-12-31T00:00:00Z")}.Unpack(0);
    EXPECT_EQ(366, leapEnd.dayOfYear);
    EXPECT_EQ(1, leapEnd.dayOfWeek);

    // The text adds 1 day, 2 seconds, 3 milliseconds and 4 microseconds; taking off the 4 leaves
    // 86,400,000,000 + 2,000,000 + 3,000 = 86,402,003,000.
    EXPECT_EQ(kDay + 2 * kSecond + 3000,
              DateTime{decode("0001-01-02T00:00:02.003004Z")}.Value() - 4);
}

TEST(DateTime, PackingIgnoresFieldsFinerThanThePrecision)
{
    // Packing reads only the fields the precision covers. At Seconds the 250 ms and 125 µs are
    // dropped, giving 1,000,000; at Milliseconds only the 125 µs are dropped, giving 1,250,000.
    DateTimeInfo i = decode("0001-01-01T00:00:01.250125Z");
    i.precision = DateTimeInfo::Seconds;
    EXPECT_EQ(kSecond, DateTime{i}.Value());
    i.precision = DateTimeInfo::Milliseconds;
    EXPECT_EQ(kSecond + 250000, DateTime{i}.Value());
}

TEST(DateTime, UnpackRoundsBeforeSplitting)
{
    struct Case { std::int64_t value; int precision; int second, millisecond, microsecond; };
    // Unpack rounds to the nearest unit of the precision before splitting the fields, with halves
    // going up. So 999999 becomes a whole second at precisions 0 and 1, 499999 stays 0 while
    // 500000 becomes 1 s, and at milliseconds 1499 gives 1 ms while 1500 gives 2 ms.
    const Case cases[] = {
        {999999, 0, 1, 0, 0},
        {999999, 1, 1, 0, 0},
        {999999, 2, 0, 999, 999},
        {499999, 0, 0, 0, 0},
        {500000, 0, 1, 0, 0},
        {1499, 1, 0, 1, 0},
        {1500, 1, 0, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " at precision " << c.precision);
        const DateTimeInfo i = DateTime(c.value).Unpack(c.precision);
        EXPECT_EQ(c.precision, i.precision);
        EXPECT_EQ(c.second, i.second);
        EXPECT_EQ(c.millisecond, i.millisecond);
        EXPECT_EQ(c.microsecond, i.microsecond);
    }
    // Unpack refuses precisions outside 0 to 2 with the same InvalidPrecisionErr as Encode.
    EXPECT_THROW(DateTime(0).Unpack(3), InvalidPrecisionErr);
    EXPECT_THROW(DateTime(0).Unpack(-1), InvalidPrecisionErr);
}

TEST(DateTime, UnpackLimits)
{
    const std::string last = "9999-12-31T23:59:59.999999Z";
    const DateTime lastMoment{decode(last)};
    EXPECT_EQ(last, lastMoment.Unpack(2).Encode());

    const std::string tooLarge = "DateTime: datetime to unpack is too large";
    // Every count past the last microsecond of 9999-12-31 fails with the same message, up to and
    // including INT64_MAX at both precisions.
    const std::int64_t overLimits[] = {
        lastMoment.Value() + 1,
        lastMoment.Value() + kDay,
        INT64_MAX,
    };
    for (std::int64_t v : overLimits)
        EXPECT_EQ(tooLarge, messageOf<DateTime::UnpackErr>([&] { DateTime(v).Unpack(2); })) << v;
    // Rounding the last moment up to a whole second leaves the calendar.
    EXPECT_EQ(tooLarge, messageOf<DateTime::UnpackErr>([&] { lastMoment.Unpack(0); }));
    EXPECT_EQ(tooLarge, messageOf<DateTime::UnpackErr>([] { DateTime(INT64_MAX).Unpack(0); }));

    // Counts before year 1 have their own message.
    EXPECT_EQ("DateTime: datetime to unpack is negative",
              messageOf<DateTime::UnpackErr>([] { DateTime(-1).Unpack(0); }));
}

TEST(DateTime, EveryDayRoundTrips)
{
    // Walks the whole calendar a day at a time: each count must unpack to a
    // date that packs back to the same count.
    DateTimeInfo previous;
    // Each count is noon of its day, so rounding at precision 0 never moves it across midnight.
    // Because day 0 is a Monday, the weekday of day n is (n + 1) mod 7. The first UnpackErr ends
    // the loop, and the last good date must then be 9999-12-31.
    for (std::int64_t day = 0;; ++day) {
        const DateTime moment(day * kDay + 12 * 3600 * kSecond);
        DateTimeInfo i;
        try {
            i = moment.Unpack(0);
        } catch (const DateTime::UnpackErr&) {
            EXPECT_EQ(9999, previous.year);
            EXPECT_EQ(12, previous.month);
            EXPECT_EQ(31, previous.day);
            break;
        }
        ASSERT_EQ(moment.Value(), DateTime{i}.Value()) << i.Encode();
        ASSERT_EQ((day + 1) % 7, i.dayOfWeek);
        previous = i;
    }
}

TEST(DateTime, NowIsTheSystemClockInUtc)
{
    // The count at the Unix epoch turns time() seconds into DateTime values. before is truncated
    // to its second and after is one second past the second read, so a Now inside that window also
    // shows that Now is UTC.
    const std::int64_t epoch = DateTime(DateTimeInfo("1970-01-01T00:00:00Z")).Value();
    const std::int64_t before = epoch + std::int64_t(time(nullptr)) * 1000000;
    const std::int64_t now = DateTime::Now().Value();
    const std::int64_t after = epoch + (std::int64_t(time(nullptr)) + 1) * 1000000;
    EXPECT_LE(before, now);
    EXPECT_LT(now, after);
}
