#pragma once

#include "ruxapilib/OptionalInt.h"

#include <string>
#include <vector>

// Range and choice checks shared by the records. Each throws
// ValidationException with a message that starts with the field's label.

// "<label> value of <v> invalid; must be between <min> and <max>."
void checkIntRange(const std::string& label, int value, int minimum, int maximum);

// An absent value passes when emptyAllowed; otherwise "<label> value of NULL
// invalid; must be a number between <min> and <max>.".
void checkOptionalIntRange(const std::string& label, const OptionalInt& value, int minimum,
                           int maximum, bool emptyAllowed);

// A text read with parseInt and then range checked; an unreadable one fails
// with "<label> value of \"<text>\" invalid; must be a number between ...".
void checkNumericTextRange(const std::string& label, const std::string& text, int minimum,
                           int maximum, bool emptyAllowed);

// Case-insensitive match against the allowed texts; otherwise "<label> value
// of \"<text>\" invalid; must be one of \"a\",\"b\".".
void checkChoice(const std::string& label, const std::string& text,
                 const std::vector<std::string>& allowed);

// The rule both records apply: release durations, when set, lie between 0
// and 10080 minutes (one week); ReleaseDuration is checked first.
void checkReleaseDurations(const OptionalInt& releaseDuration, const OptionalInt& maxReleaseDuration);
