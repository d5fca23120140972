#pragma once

#include <string>

// A three-state flag: unset, no or yes. Written into command lines as the
// empty text, "N" or "Y".
class Flag
{
public:
    static constexpr int Unset = 0;
    static constexpr int No = 1;
    static constexpr int Yes = 2;

    Flag() = default;
    // Any number is kept; numbers other than the three states print as
    // "Invalid Flag Value".
    Flag(int value) : value(value) {}  // implicit on purpose: set like an int
    // Reads yes/no from any text holding an n or a y (an n wins, so "maybe"
    // is yes and "Yes, no" is no). An empty text is unset when emptyAllowed;
    // anything else throws ParseException "Failure parsing flag from: " + text.
    explicit Flag(const std::string& text, bool emptyAllowed = true);

    int getValue() const { return value; }
    bool isSet() const { return value != Unset; }
    std::string toString() const;

    bool operator==(const Flag& other) const { return value == other.value; }
    bool operator!=(const Flag& other) const { return value != other.value; }

private:
    int value = Unset;
};
