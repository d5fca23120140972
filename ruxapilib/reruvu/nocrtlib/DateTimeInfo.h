#pragma once

#include <cstddef>
#include <exception>
#include <string>

// Base of every date and time error; what() carries the whole message.
class DateTimeErr : public std::exception
{
public:
    explicit DateTimeErr(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// A precision other than seconds (0), milliseconds (1) or microseconds (2).
class InvalidPrecisionErr : public DateTimeErr
{
public:
    InvalidPrecisionErr();
};

// One moment broken into calendar fields, with the precision its text form
// carries. Fields are public: the type is a plain value that callers fill
// and then Validate(), Encode() or pack into a DateTime.
class DateTimeInfo
{
public:
    class Err : public DateTimeErr
    {
    public:
        using DateTimeErr::DateTimeErr;
    };

    // A field outside its range, or a day its month does not have; the
    // message lists every calendar field of the offending value.
    class OutOfRangeErr : public Err
    {
    public:
        explicit OutOfRangeErr(const DateTimeInfo& info);
    };

    class DecodeErr : public Err
    {
    public:
        using Err::Err;
    };

    enum Precision { Seconds = 0, Milliseconds = 1, Microseconds = 2 };

    // Lengths of the three ISO 8601 forms, by precision:
    // YYYY-MM-DDTHH:MM:SSZ, ...SS.mmmZ and ...SS.mmmuuuZ.
    static constexpr std::size_t SecondsLength = 20;
    static constexpr std::size_t MillisecondsLength = 24;
    static constexpr std::size_t MicrosecondsLength = 27;
    // Capacity Encode(char*) needs, its terminating NUL included.
    static constexpr std::size_t EncodeBufferSize = MicrosecondsLength + 1;

    // All fields zero; not valid until year, month and day are filled.
    DateTimeInfo() = default;

    // Reads one of the three ISO forms; its length chooses the precision.
    // Throws DecodeErr. Month 00 and day 00 pass here and are refused later
    // by Validate() or packing.
    DateTimeInfo(const char* text, std::size_t length);
    explicit DateTimeInfo(const std::string& text) : DateTimeInfo(text.data(), text.size()) {}

    // Range check in the order year, month, day, hour, minute, second,
    // millisecond, microsecond. Throws OutOfRangeErr on the first failure.
    void Validate() const;

    // Writes the ISO form of the precision into buffer (EncodeBufferSize
    // bytes, NUL-terminated) and returns its length. Validates first; throws
    // OutOfRangeErr or InvalidPrecisionErr.
    std::size_t Encode(char* buffer) const;
    std::string Encode() const;

    int precision = Seconds;
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int microsecond = 0;
    int dayOfYear = 0;  // set by DateTime::Unpack only; 1 is January 1
    int dayOfWeek = 0;  // set by DateTime::Unpack only; 0 is Sunday
};
