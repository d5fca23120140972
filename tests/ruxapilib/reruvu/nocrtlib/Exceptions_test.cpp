/*
 * Checks the exception types and NarrowInt. TException keeps wide text and converts it once for
 * what(), while AException carries narrow text only. SystemError builds its message from an errno
 * value, with an optional narrow or wide prefix. NarrowInt converts between integer types and
 * throws an AException when the value does not fit the target.
 */
#include "ruxapilib/reruvu/nocrtlib/NarrowInt.h"
#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

TEST(TException, WideTextIsConvertedOnceForWhat)
{
    const TException e(u"caf\u00E9 failed");
    EXPECT_TRUE(e.IsWide());
    EXPECT_EQ(e.WideText(), u"caf\u00E9 failed");
    // The exact bytes of what() depend on the ANSI code page, so they are checked only when that
    // code page is UTF-8.
    if (AnsiCodePage() == kCodePageUtf8) {
        EXPECT_STREQ(e.what(), "caf\xC3\xA9 failed");
    }
    EXPECT_EQ(e.what(), e.what()) << "the same buffer on every call";

    const AException narrow("NarrowInt: integer overflow");
    EXPECT_FALSE(narrow.IsWide());
    EXPECT_STREQ(narrow.what(), "NarrowInt: integer overflow");
    EXPECT_TRUE(narrow.WideText().empty());
}

TEST(SystemError, ThreeWaysToComposeTheText)
{
    const SystemError plain(ENOENT);
    const SystemError narrow("open()", ENOENT);
    const SystemError wide(u"open()", ENOENT);
    EXPECT_STREQ(plain.what(), "No such file or directory");
    EXPECT_STREQ(narrow.what(), "open() failed: No such file or directory");
    EXPECT_STREQ(wide.what(), "open() failed: No such file or directory");
    EXPECT_TRUE(wide.IsWide());
    EXPECT_EQ(wide.WideText(), u"open() failed: No such file or directory");
    EXPECT_EQ(narrow.Code(), ENOENT);
}

TEST(NarrowInt, ThrowsWhenTheValueDoesNotFit)
{
    EXPECT_EQ(NarrowInt<std::uint8_t>(255), 255);
    EXPECT_EQ(NarrowInt<std::int32_t>(std::int64_t{-5}), -5);
    EXPECT_EQ(NarrowInt<std::uint32_t>(std::uint64_t{0xFFFFFFFF}), 0xFFFFFFFFu);
    // Each case overflows a different way: too big for the target, negative into unsigned,
    // unsigned above the signed maximum, and a 64-bit value wider than 32 bits.
    void (*const overflows[])() = {
        [] { NarrowInt<std::uint8_t>(256); },
        [] { NarrowInt<std::uint32_t>(-1); },
        [] { NarrowInt<std::int32_t>(std::uint32_t{0x80000000}); },
        [] { NarrowInt<std::int32_t>(std::int64_t{1} << 40); },
    };
    for (const auto& overflow : overflows) {
        try {
            overflow();
            ADD_FAILURE() << "no overflow reported";
        } catch (const AException& e) {
            EXPECT_STREQ(e.what(), "NarrowInt: integer overflow");
        }
    }
}
