#pragma once

#include <optional>
#include <string>

// An int that may be absent. Absent values are written as the empty text.
class OptionalInt
{
public:
    OptionalInt() = default;
    OptionalInt(int value) : value(value) {}  // implicit on purpose: set like an int
    // Reads the text with parseInt (so " 42 " is 42 and "4x" is 4). An empty
    // text is absent when emptyAllowed; an unreadable one throws
    // ParseException "Failure parsing int from: " + text.
    explicit OptionalInt(const std::string& text, bool emptyAllowed = true);

    bool hasValue() const { return value.has_value(); }
    // The value; only meaningful when hasValue().
    int getValue() const { return value.value_or(0); }
    std::string toString() const;

    bool operator==(const OptionalInt& other) const { return value == other.value; }
    bool operator!=(const OptionalInt& other) const { return value != other.value; }

private:
    std::optional<int> value;
};
