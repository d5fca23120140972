// ISO 8601 decoding into calendar fields, packing into a moment and back.
// Input: a selector byte, then either an ISO text or the 8 bytes of a
// moment. Only the date and time errors may come out (decoding, range,
// unpacking, precision); a text that decodes and packs must come back
// unchanged from unpacking and encoding.

#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/reruvu/nocrtlib/DateTime.h"

namespace {

void decodeText(const std::string& text)
{
    DateTimeInfo info;
    try {
        info = DateTimeInfo(text.data(), text.size());
    } catch (const DateTimeInfo::DecodeErr&) {
        return;
    }
    FUZZ_CHECK(text.size() == DateTimeInfo::SecondsLength
               || text.size() == DateTimeInfo::MillisecondsLength
               || text.size() == DateTimeInfo::MicrosecondsLength);
    DateTime moment;
    try {
        moment = DateTime(info);
    } catch (const DateTimeInfo::OutOfRangeErr&) {
        return;
    }
    FUZZ_CHECK(moment.Value() >= 0);
    FUZZ_CHECK(info.Encode() == text);
    FUZZ_CHECK(moment.Unpack(info.precision).Encode() == text);
}

// Any count: unpacking fails only for counts outside the calendar or a bad
// precision; what it gives encodes and packs back to the rounded count.
void unpackCount(std::int64_t count, int precision)
{
    DateTimeInfo info;
    try {
        info = DateTime(count).Unpack(precision);
    } catch (const DateTime::UnpackErr&) {
        return;
    } catch (const InvalidPrecisionErr&) {
        FUZZ_CHECK(precision < 0 || precision > 2);
        return;
    }
    FUZZ_CHECK(info.precision == precision);
    FUZZ_CHECK(info.dayOfWeek >= 0 && info.dayOfWeek <= 6);
    FUZZ_CHECK(info.dayOfYear >= 1 && info.dayOfYear <= 366);
    const std::string text = info.Encode();
    const std::int64_t packed = DateTime(DateTimeInfo(text)).Value();
    const std::int64_t unit = precision == 0 ? 1000000 : precision == 1 ? 1000 : 1;
    FUZZ_CHECK(packed % unit == 0);
    FUZZ_CHECK(packed - count <= unit / 2 && count - packed < unit / 2 + (unit == 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    if (input.Byte() & 1) {
        const auto count = static_cast<std::int64_t>(input.Uint64());
        const int precision = static_cast<std::int8_t>(input.Byte()) % 4;
        unpackCount(count, precision);
        // The counts near the ends of the calendar, where the month table
        // ends.
        unpackCount(count % 1000000000000LL, precision);
        unpackCount(315537897600000000LL - count % 1000000000000LL, precision);
    } else {
        decodeText(input.Rest());
    }
    return 0;
}
