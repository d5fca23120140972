/*
 * Tests allocation-aware containers: datavect, a byte vector whose released storage passes through
 * a wipe function; NoCrtString; and NoCrtOpCx, which collects error, warning and info messages.
 * Operations report allocation failure by returning false, and the container then records the size
 * it failed to get. Misuse, such as an index out of range or use of a failed container, ends the
 * thread with an assertion message, which the death test matches.
 */
#include "ruxapilib/reruvu/nocrtlib/NoCrtOpCx.h"
#include "ruxapilib/reruvu/nocrtlib/NoCrtString.h"
#include "ruxapilib/reruvu/nocrtlib/datavect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Records what a datavect hands to its wipe function.
struct WipeLog {
    // Static so that the plain function pointer datavect takes can reach it. Each range is copied
    // before ZeroWipe clears it, so the log stays readable after the buffer is gone.
    static std::vector<std::string> wiped;
    static void Wipe(void* p, std::size_t n)
    {
        wiped.emplace_back(static_cast<const char*>(p), n);
        datavect::ZeroWipe(p, n);
    }
};
std::vector<std::string> WipeLog::wiped;

std::string Bytes(const datavect& v)
{
    return std::string(reinterpret_cast<const char*>(v.data()), v.size());
}

}  // namespace

TEST(Datavect, EveryReleasedBufferGoesThroughTheWipeFunction)
{
    WipeLog::wiped.clear();
    {
        datavect v(WipeLog::Wipe);
        ASSERT_TRUE(v.assign("secret", 6));
        ASSERT_EQ(v.capacity(), 6u) << "growth allocates exactly";
        ASSERT_TRUE(v.append("!!", 2));  // grows: the old buffer is wiped whole
        ASSERT_EQ(WipeLog::wiped.size(), 1u);
        EXPECT_EQ(WipeLog::wiped[0], "secret");

        ASSERT_TRUE(v.resize(3));  // shrinking wipes from the new end to the capacity
        ASSERT_EQ(WipeLog::wiped.size(), 2u);
        // Shrinking from size 3 against the 8-byte capacity wipes the 5-byte tail and keeps the
        // buffer.
        EXPECT_EQ(WipeLog::wiped[1], "ret!!");
        EXPECT_EQ(Bytes(v), "sec");

        // Growing within the capacity fills the new bytes with the given value and frees nothing,
        // so no wipe is logged.
        ASSERT_TRUE(v.resize(5, 'x'));
        EXPECT_EQ(Bytes(v), std::string("sec") + "xx");
    }
    ASSERT_EQ(WipeLog::wiped.size(), 3u) << "destruction wipes the whole buffer";
    EXPECT_EQ(WipeLog::wiped[2].size(), 8u);
}

TEST(Datavect, AppendAndAssignMayReadFromTheVectorItself)
{
    datavect v;
    ASSERT_TRUE(v.assign("abc", 3));
    ASSERT_TRUE(v.append(v.data(), v.size()));  // forces growth while reading the old buffer
    EXPECT_EQ(Bytes(v), "abcabc");
    // assign accepts a range inside its own buffer, offset 2 of abcabc, and yields cab.
    ASSERT_TRUE(v.assign(v.data() + 2, 3));
    EXPECT_EQ(Bytes(v), "cab");
}

TEST(Datavect, AllocationFailureKeepsContentsUntilResizedToZero)
{
    datavect v;
    ASSERT_TRUE(v.assign("keep", 4));
    // SIZE_MAX / 2 cannot be allocated. The failed resize keeps the 4 bytes, and AllocFailed
    // reports the size that was asked for.
    const std::size_t huge = SIZE_MAX / 2;
    EXPECT_FALSE(v.resize(huge));
    EXPECT_EQ(v.AllocFailed(), huge);
    EXPECT_EQ(v.size(), 4u);
    EXPECT_FALSE(datavect().append("x", SIZE_MAX)) << "length overflow is a failure, not a wrap";

    // Resizing to zero clears the failure, so AllocFailed returns 0 and the vector works again.
    EXPECT_TRUE(v.resize(0));
    EXPECT_EQ(v.AllocFailed(), 0u);
    EXPECT_TRUE(v.assign("ok", 2));
    EXPECT_EQ(Bytes(v), "ok");
}

TEST(NoCrtString, InsertsRunsAndPartsOfStrings)
{
    NoCrtString s("held");
    // npos as the position appends. The part insert takes 3 characters from offset 2, and the self
    // insert must copy held!!! as it stood before the insertion.
    ASSERT_TRUE(s.insert(NoCrtString::npos, 3, '!'));
    EXPECT_STREQ(s.c_str(), "held!!!");
    ASSERT_TRUE(s.insert(0, NoCrtString("xxabcxx"), 2, 3));
    EXPECT_STREQ(s.c_str(), "abcheld!!!");
    ASSERT_TRUE(s.insert(3, s, 3));  // the rest of itself, into itself
    EXPECT_STREQ(s.c_str(), "abcheld!!!held!!!");
    s.pop_back();
    EXPECT_EQ(s.length(), 16u);
    EXPECT_EQ(s[15], '!');

    // A default string still gives an empty, terminated c_str.
    NoCrtString never;
    EXPECT_EQ(never.length(), 0u);
    EXPECT_STREQ(never.c_str(), "");
    // Copies are independent: assigning to the copy leaves s unchanged.
    NoCrtString copy(s);
    ASSERT_TRUE(copy.assign("other"));
    EXPECT_STREQ(s.c_str(), "abcheld!!!held!!");
}

TEST(NoCrtOpCx, RendersErrorsThenWarningsThenInfos)
{
    // Render joins messages in severity order whatever order they were added in, prefixing each
    // with its tag; with no messages it renders an empty string.
    NoCrtOpCx cx;
    EXPECT_STREQ(cx.Render("\n").c_str(), "");
    cx.AddError("first");
    cx.AddError("second");
    EXPECT_STREQ(cx.Render("\n").c_str(), "[Error] first\n[Error] second");

    cx.AddInfo("note");
    cx.AddWarning("careful");
    EXPECT_STREQ(cx.Render(" | ").c_str(),
                 "[Error] first | [Error] second | [Warning] careful | [Info] note");
    EXPECT_FALSE(cx.AllocFailed());
}

// Misuse ends the calling thread; on the main thread the whole process, so
// that the fault cannot pass unnoticed.
TEST(NoCrtMemoryDeathTest, MisuseIsFatalWithTheFailedCondition)
{
    const struct {
        void (*misuse)();
        const char* source;
        const char* condition;
    } cases[] = {
        {[] { datavect()[0] = 1; }, "datavect.h", "!af_ && i<s_"},
        {[] {
             datavect v;
             v.resize(SIZE_MAX / 2);
             v.data();
         },
         "datavect.h", "!af_"},
        {[] { (void)NoCrtString("ab")[2]; }, "NoCrtString.h", "!af_ && i<length()"},
        {[] { NoCrtString("ab").insert(3, 1, 'x'); }, "NoCrtString.h", "!af_ && (pos <= len)"},
        {[] { NoCrtString("ab").insert(0, NoCrtString("xy"), 1, 2); }, "NoCrtString.h",
         "off + count <= len2"},
        {[] { NoCrtString("").pop_back(); }, "NoCrtString.h", "!af_ && s_>1"},
    };
    // EXPECT_DEATH takes a regular expression, so the metacharacters in each condition are escaped
    // to match literally. The module, PID and line vary, so they are matched by pattern.
    for (const auto& c : cases) {
        std::string condition;
        for (const char ch : std::string(c.condition)) {
            if (std::string("()+*.[]|?^$\\").find(ch) != std::string::npos)
                condition += '\\';
            condition += ch;
        }
        EXPECT_DEATH(c.misuse(), std::string("Assertion failed in module '.*', PID [0-9]+, source file '") +
                                     c.source + "', line [0-9]+:\n" + condition +
                                     "\nThe asserting thread will be terminated.");
    }
}
