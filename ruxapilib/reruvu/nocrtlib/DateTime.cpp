#include "ruxapilib/reruvu/nocrtlib/DateTime.h"

#include <vector>

#include <time.h>

namespace {

constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
constexpr std::int64_t kMicrosPerSecond = 1000000;
constexpr std::int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;

// Day numbers (days since 0001-01-01) of the first day of every month of
// years 1 to 9999, month by month, followed by the day after 9999-12-31.
// Entry (year - 1) * 12 + (month - 1) starts that month, so the next entry
// bounds it.
std::vector<std::uint32_t> buildMonthStarts()
{
    std::vector<std::uint32_t> table;
    table.reserve((kLastYear - kFirstYear + 1) * 12 + 1);
    std::uint32_t count = 0;
    for (int year = kFirstYear; year <= kLastYear; ++year) {
        const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
        const std::uint32_t d = count + 59 + (leap ? 1 : 0);
        for (std::uint32_t start : {count, count + 31, d, d + 31, d + 61, d + 92, d + 122,
                                    d + 153, d + 184, d + 214, d + 245, d + 275})
            table.push_back(start);
        count = d + 306;
    }
    table.push_back(count);
    return table;
}

// Built by the first caller (the language makes concurrent first calls
// wait for that one) and only read afterwards. Most runs never touch a
// date, so the 120,000 entries are not built before main.
const std::vector<std::uint32_t>& monthStarts()
{
    static const std::vector<std::uint32_t> table = buildMonthStarts();
    return table;
}

}  // namespace

DateTime::DateTime(const DateTimeInfo& info)
{
    info.Validate();
    const auto& table = monthStarts();
    const std::size_t entry = static_cast<std::size_t>(info.year - 1) * 12 + (info.month - 1);
    const std::int64_t dayNumber = std::int64_t(table[entry]) + info.day - 1;
    if (dayNumber >= std::int64_t(table[entry + 1]))
        throw DateTimeInfo::OutOfRangeErr(info);

    std::int64_t value = (((dayNumber * 24 + info.hour) * 60 + info.minute) * 60 + info.second)
                         * kMicrosPerSecond;
    if (info.precision == DateTimeInfo::Milliseconds || info.precision == DateTimeInfo::Microseconds)
        value += std::int64_t(info.millisecond) * 1000;
    if (info.precision == DateTimeInfo::Microseconds)
        value += info.microsecond;
    m_value = value;
}

DateTime DateTime::Now()
{
    // Days from 0001-01-01 to the Unix epoch, 1970-01-01.
    constexpr std::int64_t kEpochDay = 719162;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return DateTime(kEpochDay * kMicrosPerDay + std::int64_t(now.tv_sec) * kMicrosPerSecond +
                    now.tv_nsec / 1000);
}

DateTimeInfo DateTime::Unpack(int precision) const
{
    if (m_value < 0)
        throw UnpackErr("DateTime: datetime to unpack is negative");

    const auto& table = monthStarts();
    // Refusing values past the table before rounding keeps the rounding
    // below from overflowing; rounding only moves a value up, so such a
    // value would be too large afterwards as well.
    const std::int64_t end = std::int64_t(table.back()) * kMicrosPerDay;
    if (m_value >= end)
        throw UnpackErr("DateTime: datetime to unpack is too large");

    std::int64_t unit;
    switch (precision) {
    case DateTimeInfo::Seconds: unit = kMicrosPerSecond; break;
    case DateTimeInfo::Milliseconds: unit = 1000; break;
    case DateTimeInfo::Microseconds: unit = 1; break;
    default: throw InvalidPrecisionErr();
    }
    std::int64_t v = m_value - m_value % unit;
    if (m_value % unit * 2 >= unit)
        v += unit;

    DateTimeInfo info;
    info.precision = precision;
    info.microsecond = static_cast<int>(v % 1000);
    info.millisecond = static_cast<int>(v / 1000 % 1000);
    info.second = static_cast<int>(v / kMicrosPerSecond % 60);
    info.minute = static_cast<int>(v / (60 * kMicrosPerSecond) % 60);
    info.hour = static_cast<int>(v / (3600 * kMicrosPerSecond) % 24);
    const std::int64_t f = v / kMicrosPerDay;

    std::size_t next = static_cast<std::size_t>(f / 31);
    while (next < table.size() && std::int64_t(table[next]) <= f)
        ++next;
    if (next >= table.size())
        throw UnpackErr("DateTime: datetime to unpack is too large");

    const std::size_t e = next - 1;
    info.year = static_cast<int>(e / 12) + 1;
    info.month = static_cast<int>(e % 12) + 1;
    info.day = static_cast<int>(f - table[e]) + 1;
    info.dayOfYear = static_cast<int>(f - table[e - e % 12]) + 1;
    info.dayOfWeek = static_cast<int>((f + 1) % 7);
    return info;
}
