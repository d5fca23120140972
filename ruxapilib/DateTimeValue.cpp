/*
 * Turns date/time text or numbers into a DateTime by building a fixed-width ISO 8601 string and
 * letting DateTimeInfo decode it, so calendar checks such as 30 February come from that decoding.
 * The date and time flags are set only after decoding succeeds. toString() goes the other way: it
 * encodes the moment with microseconds and cuts the date and time out of that text at fixed
 * offsets.
 */
#include "ruxapilib/DateTimeValue.h"

#include "ruxapilib/ParseException.h"

#include <vector>

namespace {

// Pads on the left only; a text already as long as the width or longer comes back unchanged.
std::string zeroFill(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

std::string zeroFill(int value, std::size_t width)
{
    return zeroFill(std::to_string(value), width);
}

// The ISO text is read by position: a part longer than its place would move
// the rest, and a millisecond of four to six digits would even read back as
// milliseconds and microseconds (08:05:01.123456 as 123 ms 456 us).
constexpr std::size_t kMillisecondDigits = 3;

bool millisecondFits(int millisecond)
{
    return millisecond >= 0 && millisecond <= 999;
}

std::vector<std::string> splitAt(const std::string& text, const char* separators)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        // For the last part find_first_of gives npos, and substr then takes the rest of the text,
        // so "a/b/" yields a, b and an empty part.
        const std::size_t end = text.find_first_of(separators, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// Reads an ISO 8601 text into a moment; false when it does not decode or
// names a moment the calendar does not have.
bool readIso(const std::string& iso, DateTime& out)
{
    try {
        out = DateTime(DateTimeInfo(iso));
        return true;
    } catch (const DateTimeErr&) {
        return false;
    }
}

std::string isoTime(int hour, int minute, int second, int millisecond)
{
    return zeroFill(hour, 2) + ":" + zeroFill(minute, 2) + ":" + zeroFill(second, 2) + "."
           + zeroFill(millisecond, kMillisecondDigits) + "Z";
}

std::string isoDate(int year, int month, int day)
{
    return std::to_string(year) + "-" + zeroFill(month, 2) + "-" + zeroFill(day, 2);
}

}  // namespace

DateTimeValue::DateTimeValue(const std::string& text, bool emptyAllowed)
{
    if (text.empty() && emptyAllowed)
        return;

    std::string datePart;
    std::string timePart;
    const std::size_t blank = text.find(' ');
    if (blank != std::string::npos) {
        datePart = text.substr(0, blank);
        timePart = text.substr(blank + 1);
    } else if (text.find(':') != std::string::npos) {
        timePart = text;
    } else {
        datePart = text;
    }
    const bool dateGiven = !datePart.empty();
    const bool timeGiven = timePart.find(':') != std::string::npos;

    // These defaults fill the parts the text leaves out: a time alone lands on 0001-01-01, and a
    // date alone at midnight.
    std::string year = "0001", month = "01", day = "01";
    std::string hour = "00", minute = "00", second = "00", millisecond = "000";
    // With no date and no ':' there is nothing to read, as for an empty text when empty is not
    // allowed, so it starts out malformed.
    bool wellFormed = dateGiven || timeGiven;
    if (dateGiven) {
        const auto parts = splitAt(datePart, "/-");
        wellFormed = wellFormed && parts.size() == 3;
        if (wellFormed) {
            // A two-digit year is taken as 20YY, so "24/3/7" gives 2024-03-07; a one-digit year
            // such as "7" is zero-filled to 0007.
            year = parts[0].size() == 2 ? "20" + parts[0] : zeroFill(parts[0], 4);
            month = zeroFill(parts[1], 2);
            day = zeroFill(parts[2], 2);
        }
    }
    if (!timePart.empty()) {
        const auto parts = splitAt(timePart, ":");
        // timeGiven guarantees a ':', so when this holds there are two or three parts and parts[1]
        // exists; "10:20:30:40" has four and is refused.
        wellFormed = wellFormed && timeGiven && parts.size() <= 3;
        if (wellFormed) {
            hour = zeroFill(parts[0], 2);
            minute = zeroFill(parts[1], 2);
            if (parts.size() == 3) {
                const auto seconds = splitAt(parts[2], ".");
                wellFormed = seconds.size() <= 2;  // one "." at most
                second = zeroFill(seconds[0], 2);
                if (seconds.size() == 2) {
                    // A fraction longer than three digits is refused so it cannot be read as
                    // microseconds.
                    wellFormed = seconds[1].size() <= kMillisecondDigits;
                    millisecond = zeroFill(seconds[1], kMillisecondDigits);
                }
            }
        }
    }

    // Every part is now fixed width, e.g. "24/3/7 9:5" becomes "2024-03-07T09:05:00.000Z".
    const std::string iso =
        year + "-" + month + "-" + day + "T" + hour + ":" + minute + ":" + second + "." + millisecond + "Z";
    if (!wellFormed || !readIso(iso, moment))
        throw ParseException("Failure parsing date/time from: " + text);
    withDate = dateGiven;
    withTime = timeGiven;
}

DateTimeValue::DateTimeValue(int year, int month, int day)
{
    // A date alone is midnight, written here with six fraction digits.
    if (!readIso(isoDate(year, month, day) + "T00:00:00.000000Z", moment))
        throw ParseException("Failure creating date/time from YMD");
    withDate = true;
}

DateTimeValue::DateTimeValue(int hour, int minute, int second, int millisecond)
{
    // The range check comes first because zeroFill leaves 1234 at four digits and puts a negative
    // value's '-' inside the text, which the position-based decode would misread.
    if (!millisecondFits(millisecond)
        || !readIso("0001-01-01T" + isoTime(hour, minute, second, millisecond), moment))
        throw ParseException("Failure creating date/time from HMSM");
    withTime = true;
}

DateTimeValue::DateTimeValue(int year, int month, int day, int hour, int minute, int second,
                             int millisecond)
{
    if (!millisecondFits(millisecond)
        || !readIso(isoDate(year, month, day) + "T" + isoTime(hour, minute, second, millisecond), moment))
        throw ParseException("Failure creating date/time from YMDHMSM");
    withDate = true;
    withTime = true;
}

std::string DateTimeValue::toString(bool showDate, bool showTime, const std::string& dateSeparator,
                                    int timePrecision) const
{
    const bool writeDate = showDate && withDate;
    const bool writeTime = showTime && withTime;
    if (!writeDate && !writeTime)
        return std::string();

    // YYYY-MM-DDTHH:MM:SS.mmmuuuZ; the moment came from packing valid
    // fields, so unpacking and encoding it cannot fail.
    const std::string iso = moment.Unpack(DateTimeInfo::Microseconds).Encode();
    std::string text;
    if (writeDate)
        text = iso.substr(0, 4) + dateSeparator + iso.substr(5, 2) + dateSeparator + iso.substr(8, 2);
    if (writeDate && writeTime)
        text += ' ';
    if (writeTime) {
        // Lengths from offset 11 of "YYYY-MM-DDTHH:MM:SS.mmmuuuZ": 5 gives HH:MM, 8 HH:MM:SS and
        // 12 HH:MM:SS.mmm; any precision above 2 is treated as 2.
        const std::size_t length = timePrecision <= 0 ? 5 : timePrecision == 1 ? 8 : 12;
        text += iso.substr(11, length);
    }
    return text;
}
