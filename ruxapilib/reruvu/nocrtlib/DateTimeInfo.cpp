/*
 * Reads, checks and writes the three ISO 8601 text forms of DateTimeInfo. The text constructor
 * takes the precision from the length and checks every character position before any digits are
 * converted, so number() never meets a non-digit. Validate() holds the field ranges, and
 * Encode(char*) runs it before writing fixed-width digits through putDigits. The string overload
 * of Encode wraps that with a stack buffer.
 */
#include "ruxapilib/reruvu/nocrtlib/DateTimeInfo.h"

namespace {

const char kInvalidLength[] = "DateTimeInfo: decoding failed - invalid input length";
const char kInvalidCharacters[] = "DateTimeInfo: decoding failed - invalid characters encountered";

bool isIn(char c, char low, char high)
{
    return c >= low && c <= high;
}

bool inRange(int value, int low, int high)
{
    return value >= low && value <= high;
}

bool isDigit(char c)
{
    return isIn(c, '0', '9');
}

bool allDigits(const char* text, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (!isDigit(text[i]))
            return false;
    return true;
}

// The positions 0 to 18 common to every precision. The tens digit bounds the
// units digit, so month 13, day 32 or hour 24 fail here already.
bool commonPartIsWellFormed(const char* t)
{
    // Seconds are capped by t[17] at '0' to '5', so a leap second 60 fails here. For
    // "2024-13-01T00:00:00Z", t[5] is '1', which caps t[6] at '2', so '3' fails.
    return allDigits(t, 0, 4) && t[4] == '-'
        && isIn(t[5], '0', '1') && isIn(t[6], '0', t[5] == '1' ? '2' : '9') && t[7] == '-'
        && isIn(t[8], '0', '3') && isIn(t[9], '0', t[8] == '3' ? '1' : '9') && t[10] == 'T'
        && isIn(t[11], '0', '2') && isIn(t[12], '0', t[11] == '2' ? '3' : '9') && t[13] == ':'
        && isIn(t[14], '0', '5') && isDigit(t[15]) && t[16] == ':'
        && isIn(t[17], '0', '5') && isDigit(t[18]);
}

// Has no checks of its own and relies on the well-formedness test run before it. For "2024-07" it
// gives 2024 for 0 to 4 and 7 for 5 to 7.
int number(const char* text, std::size_t from, std::size_t to)
{
    int value = 0;
    for (std::size_t i = from; i < to; ++i)
        value = value * 10 + (text[i] - '0');
    return value;
}

// Writes value as exactly `digits` decimal digits (the value is in range).
char* putDigits(char* out, int value, int digits)
{
    // Fills from the last digit back, so leading zeros come out: month 7 with 2 digits writes
    // "07". Validate() keeps each value within its width.
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + digits;
}

}  // namespace

InvalidPrecisionErr::InvalidPrecisionErr()
    : DateTimeErr("The specified time precision is invalid")
{
}

DateTimeInfo::OutOfRangeErr::OutOfRangeErr(const DateTimeInfo& i)
    : Err("DateTimeInfo out of range (year " + std::to_string(i.year)
          + ", month " + std::to_string(i.month)
          + ", day " + std::to_string(i.day)
          + ", hour " + std::to_string(i.hour)
          + ", minute " + std::to_string(i.minute)
          + ", second " + std::to_string(i.second)
          + ", millisecond " + std::to_string(i.millisecond)
          + ", microsecond " + std::to_string(i.microsecond) + ")")
{
}

DateTimeInfo::DateTimeInfo(const char* text, std::size_t length)
{
    switch (length) {
    case SecondsLength: precision = Seconds; break;
    case MillisecondsLength: precision = Milliseconds; break;
    case MicrosecondsLength: precision = Microseconds; break;
    default: throw DecodeErr(kInvalidLength);
    }

    // The length switch above guarantees the text reaches index 19 and beyond. In the 24-character
    // form the digits are at 20 to 22 and 'Z' is at 23. In the 27-character form the digits are at
    // 20 to 25 and 'Z' is at 26.
    bool wellFormed = commonPartIsWellFormed(text);
    if (precision == Seconds)
        wellFormed = wellFormed && text[19] == 'Z';
    else
        wellFormed = wellFormed && text[19] == '.' && allDigits(text, 20, length - 1)
                     && text[length - 1] == 'Z';
    if (!wellFormed)
        throw DecodeErr(kInvalidCharacters);

    year = number(text, 0, 4);
    month = number(text, 5, 7);
    day = number(text, 8, 10);
    hour = number(text, 11, 13);
    minute = number(text, 14, 16);
    second = number(text, 17, 19);
    if (precision >= Milliseconds)
        millisecond = number(text, 20, 23);
    if (precision == Microseconds)
        microsecond = number(text, 23, 26);
}

// The day is checked only against 31, so 31 April passes here; the DateTime constructor refuses it
// against its month table. The precision is not checked here.
void DateTimeInfo::Validate() const
{
    // Lower bounds are checked too: a negative field would otherwise pack
    // into a different moment or encode into garbage digits.
    const bool valid = inRange(year, 1, 9999) && inRange(month, 1, 12) && inRange(day, 1, 31)
                       && inRange(hour, 0, 23) && inRange(minute, 0, 59) && inRange(second, 0, 59)
                       && inRange(millisecond, 0, 999) && inRange(microsecond, 0, 999);
    if (!valid)
        throw OutOfRangeErr(*this);
}

std::size_t DateTimeInfo::Encode(char* buffer) const
{
    Validate();
    // Validate() runs first, so a bad field is reported as OutOfRangeErr even when the precision
    // is also bad.
    if (precision < Seconds || precision > Microseconds)
        throw InvalidPrecisionErr();

    char* out = putDigits(buffer, year, 4);
    *out++ = '-';
    out = putDigits(out, month, 2);
    *out++ = '-';
    out = putDigits(out, day, 2);
    *out++ = 'T';
    out = putDigits(out, hour, 2);
    *out++ = ':';
    out = putDigits(out, minute, 2);
    *out++ = ':';
    out = putDigits(out, second, 2);
    if (precision >= Milliseconds) {
        *out++ = '.';
        out = putDigits(out, millisecond, 3);
    }
    if (precision == Microseconds)
        out = putDigits(out, microsecond, 3);
    *out++ = 'Z';
    *out = '\0';
    // The count leaves out the NUL. A seconds value gives 20, a milliseconds value 24 and a
    // microseconds value 27.
    return static_cast<std::size_t>(out - buffer);
}

std::string DateTimeInfo::Encode() const
{
    // Fits the longest form, 27 characters, plus the NUL.
    char buffer[EncodeBufferSize];
    const std::size_t length = Encode(buffer);
    return std::string(buffer, length);
}
