#pragma once

#include "ruxapilib/reruvu/nocrtlib/DateTime.h"

#include <string>

// A calendar date, a time of day, or both, as records and commands carry
// them. Which parts are present is tracked apart from the moment itself, so
// a time of day prints without a date and vice versa.
class DateTimeValue
{
public:
    // Unset: every text form is empty.
    DateTimeValue() = default;
    // Reads "date", "time" or "date time". A date is year, month and day
    // separated by "/" or "-" (a two-digit year means 20YY); a time is
    // HH:MM, optionally :SS and then .mmm. An empty text is unset when
    // emptyAllowed. Throws ParseException "Failure parsing date/time from: "
    // + text.
    explicit DateTimeValue(const std::string& text, bool emptyAllowed = true);
    // A date. Throws ParseException "Failure creating date/time from YMD".
    DateTimeValue(int year, int month, int day);
    // A time of day. Throws ParseException "Failure creating date/time from HMSM".
    DateTimeValue(int hour, int minute, int second, int millisecond);
    // Both. Throws ParseException "Failure creating date/time from YMDHMSM".
    DateTimeValue(int year, int month, int day, int hour, int minute, int second,
                  int millisecond);

    bool hasDate() const { return withDate; }
    bool hasTime() const { return withTime; }
    DateTime getDateTime() const { return moment; }

    // The parts asked for and present: the date as YYYY<sep>MM<sep>DD, then
    // a blank when both are written, then the time as HH:MM (precision 0),
    // HH:MM:SS (1) or HH:MM:SS.mmm (2). Never throws.
    std::string toString(bool showDate, bool showTime, const std::string& dateSeparator = "/",
                         int timePrecision = 0) const;

private:
    DateTime moment;
    bool withDate = false;
    bool withTime = false;
};
