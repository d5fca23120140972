#pragma once

#include "ruxapilib/reruvu/nocrtlib/DateTimeInfo.h"

#include <cstdint>

// A moment as microseconds since 0001-01-01T00:00:00 in the proleptic
// Gregorian calendar, without time zones or leap seconds. Representable
// moments run from 0 to 9999-12-31T23:59:59.999999.
class DateTime
{
public:
    class Err : public DateTimeErr
    {
    public:
        using DateTimeErr::DateTimeErr;
    };

    class UnpackErr : public Err
    {
    public:
        using Err::Err;
    };

    DateTime() = default;
    explicit DateTime(std::int64_t microseconds) : m_value(microseconds) {}

    // Packs validated fields. Fields finer than info.precision are ignored.
    // Throws DateTimeInfo::OutOfRangeErr, also for a day its month lacks
    // (30 February, 31 April, 29 February outside leap years).
    explicit DateTime(const DateTimeInfo& info);

    // The current moment of the system clock, in UTC.
    static DateTime Now();

    std::int64_t Value() const { return m_value; }

    // Breaks the moment into fields after rounding it to the precision
    // (half up). Throws UnpackErr for a negative or too large value and
    // InvalidPrecisionErr for a precision outside 0 to 2.
    DateTimeInfo Unpack(int precision) const;

private:
    std::int64_t m_value = 0;
};
