/*
 * Checks how error codes become message text: system texts for errno values and getaddrinfo() EAI_
 * codes, a built-in fallback text when the system has none, and the trimming of line ends from a
 * system text. Each expectation goes through Text(), so an allocation failure compares as a marker
 * string.
 */
#include "ruxapilib/reruvu/nocrtlib/WinErrorMessage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include <netdb.h>

namespace {
std::string Text(const NoCrtString& s)
{
    // An allocation failure turns into a marker text, so the comparison fails with a readable
    // value and the string's buffer is not read.
    return s.AllocFailed() ? "<allocation failed>" : s.c_str();
}
}  // namespace

TEST(WinErrorMessage, SystemTextsOfBothCodeSpaces)
{
    // errno values and getaddrinfo() EAI_ codes are both passed as plain ints, and each is
    // expected to get its own system text.
    EXPECT_EQ(Text(WinErrorMessage(ENOENT)), "No such file or directory");
    EXPECT_EQ(Text(WinErrorMessage(ECONNRESET)), "Connection reset by peer");
    EXPECT_EQ(Text(WinErrorMessage(EAI_NONAME)), "Name or service not known");
    EXPECT_EQ(Text(WinErrorMessage(EAI_AGAIN)), "Temporary failure in name resolution");
}

TEST(WinErrorMessage, FallbackWhenTheSystemHasNoText)
{
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {10054, "An existing connection was forcibly closed by the remote host."},
        {10035, "A non-blocking socket operation could not be completed immediately."},
        {10024, "A non-blocking socket operation could not be completed immediately."},
        {11001, "No such host is known."},
        {99999, "Error errorCode 99999 received."},
        {-12345, "Error errorCode -12345 received."},
    };
    // The streamed code names the case that failed; unknown codes, negative ones included, get a
    // sentence that quotes the number.
    for (const auto& c : cases)
        EXPECT_EQ(Text(WinErrorMessage(c.code)), c.text) << c.code;
}

TEST(WinErrorMessage, SystemTextLosesItsTrailingLineEnds)
{
    const struct {
        const char* system;
        const char* text;
    } cases[] = {
        {"The system cannot find the file specified.\r\n",
         "The system cannot find the file specified."},
        {"two lines\r\nkept\n\r\n\r", "two lines\r\nkept"},
        {"\r\n", ""},
        {"untouched", "untouched"},
    };
    // Only trailing CR and LF characters are removed, in any mix. Inner line breaks stay, and a
    // text that is all line ends becomes empty.
    for (const auto& c : cases)
        EXPECT_EQ(Text(ErrorTextOf(c.system, 2)), c.text);
    // With no system text, the text for the code itself is used. For code 2 that is the same
    // sentence as the first case, without its line end.
    EXPECT_EQ(Text(ErrorTextOf(nullptr, 2)), "The system cannot find the file specified.");
}
