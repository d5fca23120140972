/*
 * Range and choice checks that build each ValidationException message from the label, the
 * offending value and the bounds or choices. The optional and text checks fall back to
 * checkIntRange once they hold a number, so every range message ends the same way.
 */
#include "ruxapilib/Validation.h"

#include "ruxapilib/IntText.h"
#include "ruxapilib/ValidationException.h"

#include <cctype>

namespace {

// Compares byte by byte. The unsigned char casts keep tolower defined for bytes above 127.
bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

}  // namespace

void checkIntRange(const std::string& label, int value, int minimum, int maximum)
{
    // Bounds are inclusive. With 0 and 10080, the value 10080 passes, while 20000 gives
    // "ReleaseDuration value of 20000 invalid; must be between 0 and 10080."
    if (value < minimum || value > maximum)
        throw ValidationException(label + " value of " + intToText(value) + " invalid; must be between "
                                  + intToText(minimum) + " and " + intToText(maximum) + ".");
}

void checkOptionalIntRange(const std::string& label, const OptionalInt& value, int minimum,
                           int maximum, bool emptyAllowed)
{
    // A present value is range checked whether or not emptyAllowed is set.
    if (value.hasValue()) {
        checkIntRange(label, value.getValue(), minimum, maximum);
        return;
    }
    if (!emptyAllowed)
        throw ValidationException(label + " value of NULL invalid; must be a number between "
                                  + intToText(minimum) + " and " + intToText(maximum) + ".");
}

void checkNumericTextRange(const std::string& label, const std::string& text, int minimum,
                           int maximum, bool emptyAllowed)
{
    // Empty text passes only when allowed; otherwise it goes to parseInt like any other text.
    if (text.empty() && emptyAllowed)
        return;
    int value = 0;
    if (!parseInt(text, value))
        throw ValidationException(label + " value of " + quoted(text)
                                  + " invalid; must be a number between " + intToText(minimum)
                                  + " and " + intToText(maximum) + ".");
    checkIntRange(label, value, minimum, maximum);
}

void checkChoice(const std::string& label, const std::string& text,
                 const std::vector<std::string>& allowed)
{
    std::string choices;
    for (const auto& option : allowed) {
        // The first case-insensitive match returns at once, so the quoted choice list is complete,
        // and used, only when nothing matched. An empty allowed list always throws.
        if (equalIgnoringCase(text, option))
            return;
        choices += (choices.empty() ? "" : ",") + quoted(option);
    }
    throw ValidationException(label + " value of " + quoted(text) + " invalid; must be one of "
                              + choices + ".");
}

void checkReleaseDurations(const OptionalInt& releaseDuration, const OptionalInt& maxReleaseDuration)
{
    // 7 × 24 × 60 = 10080. Absent values pass, and no order between the two durations is checked.
    const int weekInMinutes = 7 * 24 * 60;
    checkOptionalIntRange("ReleaseDuration", releaseDuration, 0, weekInMinutes, true);
    checkOptionalIntRange("MaxReleaseDuration", maxReleaseDuration, 0, weekInMinutes, true);
}
