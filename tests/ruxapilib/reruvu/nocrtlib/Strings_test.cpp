/*
 * Tests string types that know their encoding: utf8string, ascstring, ucs2string, ucs4string and
 * dbcsstring. They report a code page, count characters, find trail units and skip a byte order
 * mark. ConvertString and the code-page helpers translate between them, putting a default
 * character in place of what the target cannot hold. An invalid source converts to an empty
 * target, and a target's old text is zeroed before new text goes in. AutoCleanString wipes a
 * string when its scope ends.
 */
#include "ruxapilib/reruvu/nocrtlib/AutoCleanString.h"
#include "ruxapilib/reruvu/nocrtlib/StringConvert.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <gtest/gtest.h>

#include <string>

TEST(Utf8String, ValidityAndCharacterCount)
{
    // CharCount is 0 for any invalid text, so a count means something only alongside IsValid, and
    // a leading mark is never counted.
    struct Case {
        const char* bytes;
        std::size_t chars;
        bool valid;
    };
    const Case cases[] = {
        {"", 0, true},
        {"\xEF\xBB\xBF", 0, false},  // a mark alone is not text
        {"\xEF\xBB\xBF" "A", 1, true},
        {"\xC3\xA9", 1, true},
        {"\xC3", 0, false},           // unfinished at the end
        {"\xA9", 0, false},           // trail byte where a character starts
        {"a\xC3\xA9z", 3, true},
        {"\xC3\x41", 0, false},       // announced trail byte missing
        {"\xF0\x9F\x98\x80", 1, true},
        {"\xFC\x84\x80\x80\x80\x80", 1, true},  // 6-byte RFC 2279 form
        {"\xC0\x80", 1, true},        // overlong forms are not checked
        {"\xE2\x82", 0, false},
    };
    for (const Case& c : cases) {
        const utf8string s(c.bytes);
        EXPECT_EQ(s.CharCount(), c.chars) << c.bytes;
        EXPECT_EQ(s.IsValid(), c.valid) << c.bytes;
    }
}

TEST(Utf8String, TrailOperationsAndMark)
{
    // Offsets include the mark: its bytes are 0 to 2, a is 3, and the three-byte character starts
    // at 4. So the unit at 4 has 2 trail units and 5 is a trail unit, and both size_t offsets and
    // iterators are accepted.
    const utf8string s("\xEF\xBB\xBF" "a\xE2\x82\xAC");
    EXPECT_EQ(s.CodePage(), 65001u);
    EXPECT_EQ(s.TrailUnits(std::size_t{4}), 2u);
    EXPECT_EQ(s.TrailUnits(s.begin() + 3), 0u);
    EXPECT_TRUE(s.IsTrailUnit(std::size_t{5}));
    EXPECT_FALSE(s.IsTrailUnit(s.begin() + 4));
    EXPECT_STREQ(s.DataAfterBom(), "a\xE2\x82\xAC");
    EXPECT_STREQ(utf8string("\xA9").DataAfterBom(), "") << "invalid contents give no data";
}

TEST(StringExt, PlainEncodings)
{
    // A byte outside ASCII makes ascstring invalid, and its count is then 0.
    EXPECT_EQ(ascstring("abc").CharCount(), 3u);
    EXPECT_FALSE(ascstring("ab\xC3").IsValid());
    EXPECT_EQ(ascstring("ab\xC3").CharCount(), 0u);
    EXPECT_EQ(ascstring().CodePage(), 65502u);

    const ucs2string wide(u"\uFEFFab");
    EXPECT_EQ(wide.CharCount(), 2u);
    EXPECT_EQ(std::u16string(wide.DataAfterBom()), u"ab");
    EXPECT_EQ(ucs2string(u"\xD83D\xDE00").CharCount(), 2u) << "surrogates count as two";
    EXPECT_EQ(ucs4string(U"\uFEFF").CharCount(), 0u);
    EXPECT_EQ(ucs4string().CodePage(), 65501u);
    EXPECT_EQ(basic_string_ext<char>("xy").CharCount(), 2u);
}

TEST(DbcsString, LeadBytesComeFromTheCodePage)
{
    // Shift-JIS: 0x82 leads a two-byte character, 0x41 is 'A'.
    const dbcsstring sjis("A\x82\xA0" "B", 932);
    EXPECT_EQ(sjis.CodePage(), 932u);
    // Three characters: A, the two-byte pair at offsets 1 and 2, and B.
    EXPECT_EQ(sjis.CharCount(), 3u);
    EXPECT_EQ(sjis.TrailUnits(std::size_t{1}), 1u);
    EXPECT_TRUE(sjis.IsTrailUnit(std::size_t{2}));
    EXPECT_FALSE(dbcsstring("A\x82", 932).IsValid()) << "lead byte in the last position";

    // A code page without lead bytes counts each byte as one character, even UTF-8 taken as a code
    // page.
    const dbcsstring latin("\xE9\xE8", 28591);
    EXPECT_EQ(latin.CharCount(), 2u);
    EXPECT_EQ(dbcsstring("\xC3\xA9", 65001).CharCount(), 2u)
        << "UTF-8 as a code page has no lead bytes";
    // Without a code page, dbcsstring takes the ANSI code page.
    EXPECT_EQ(dbcsstring().CodePage(), AnsiCodePage());
}

TEST(StringConvert, ByteExamples)
{
    // A character with no counterpart in the target becomes the default, ? unless one is passed.
    // Each unmappable character gives one replacement whatever its byte length.
    ascstring ascii;
    ConvertString(utf8string("\xC3\xA9"), ascii);
    EXPECT_EQ(ascii, "?");
    ConvertString(utf8string("\xC3\xA9"), ascii, '_');
    EXPECT_EQ(ascii, "_");
    ConvertString(utf8string("a\xE2\x82\xAC" "b"), ascii);
    EXPECT_EQ(ascii, "a?b");

    ucs2string narrowed;
    // A code point above 16 bits cannot fit one UCS-2 unit and is replaced, while UTF-8 encodes
    // it. Values up to 0x7FFFFFFF take the 6-byte form, and 0x80000000 is replaced.
    ConvertString(ucs4string(U"\U0001F600"), narrowed);
    EXPECT_EQ(narrowed, u"?");
    utf8string encoded;
    ConvertString(ucs4string(U"\U0001F600"), encoded);
    EXPECT_EQ(encoded, "\xF0\x9F\x98\x80");
    ConvertString(ucs4string(U"\x7FFFFFFF\x80000000"), encoded, '#');
    EXPECT_EQ(encoded, "\xFD\xBF\xBF\xBF\xBF\xBF#");

    ConvertString(ucs2string(u"\xD83D\xDE00"), encoded);
    EXPECT_EQ(encoded, "\xED\xA0\xBD\xED\xB8\x80") << "a surrogate pair is two 3-byte sequences";

    ucs4string points;
    // UTF-8 to UCS-4 drops a leading mark and gives an empty result for invalid text.
    ConvertString(utf8string("\xEF\xBB\xBF"), points);
    EXPECT_TRUE(points.empty()) << "a mark alone is invalid";
    ConvertString(utf8string("\xEF\xBB\xBF" "\xC3\xA9\xF0\x9F\x98\x80"), points);
    EXPECT_EQ(points, U"\u00E9\U0001F600");
    ConvertString(utf8string("\xC3"), points);
    EXPECT_TRUE(points.empty());
}

TEST(StringConvert, RoundTripsAndInvalidSources)
{
    const ucs2string text(u"Gr\u00FC\u00DFe \u20AC");
    utf8string utf8;
    // A UCS-2 to UTF-8 to UCS-2 round trip gives back the original text, while a UTF-8 character
    // beyond UCS-2 becomes the given default.
    ConvertString(text, utf8);
    EXPECT_EQ(utf8, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC");
    ucs2string back;
    ConvertString(utf8, back);
    EXPECT_EQ(back, text);
    ConvertString(utf8string("\xF0\x9F\x98\x80"), back, u'*');
    EXPECT_EQ(back, u"*");

    ucs4string wide4;
    // Widening UCS-2 to UCS-4 copies each unit, so a surrogate pair stays two code points.
    ConvertString(ucs2string(u"\xD83D\xDE00"), wide4);
    EXPECT_EQ(wide4, U"\xD83D\xDE00");

    ConvertString(ascstring("plain"), back);
    EXPECT_EQ(back, u"plain");
    // An invalid ASCII source gives an empty result, and converting to ASCII drops the mark.
    ConvertString(ascstring("bad\x80"), back);
    EXPECT_TRUE(back.empty());
    ascstring ascii;
    ConvertString(ucs2string(u"\uFEFFx\u00E9"), ascii);
    EXPECT_EQ(ascii, "x?");
}

TEST(StringConvert, CodePagesThroughTheSystemConverter)
{
    // dbcsstring targets go through the system converter with their own code page, and the default
    // character is honoured there.
    dbcsstring latin(28591);
    ConvertString(ucs2string(u"caf\u00E9 \u20AC"), latin, '~');
    EXPECT_EQ(latin, "caf\xE9 ~");
    ucs2string wide;
    ConvertString(latin, wide);
    EXPECT_EQ(wide, u"caf\u00E9 ~");

    dbcsstring sjis(932);
    ConvertString(ucs2string(u"A\u3042"), sjis);
    EXPECT_EQ(sjis, "A\x82\xA0");
    EXPECT_EQ(sjis.CharCount(), 2u);

    dbcsstring utf8(65001);
    ConvertString(ucs2string(u"\xD83D\xDE00\xD800"), utf8, '~');
    EXPECT_EQ(utf8, "\xF0\x9F\x98\x80\xEF\xBF\xBD")
        << "pairs combine; a lone surrogate becomes U+FFFD, not the default";
    ConvertString(dbcsstring("a\xFF", 65001), wide);
    EXPECT_EQ(wide, u"a\uFFFD");

    // An unknown code page such as 1 leaves the target empty.
    dbcsstring unknown(1);
    ConvertString(ucs2string(u"x"), unknown);
    EXPECT_TRUE(unknown.empty());

    // WideToCodePage and CodePageToWide take a code page number directly, with a std::string or a
    // pointer and length for the bytes.
    std::string bytes;
    WideToCodePage(ucs2string(u"\u00E9"), kCodePageUtf8, bytes);
    EXPECT_EQ(bytes, "\xC3\xA9");
    WideToCodePage(ucs2string(u"\u00E9"), kCodePageAscii, bytes);
    EXPECT_EQ(bytes, "?");
    CodePageToWide("\xC3\xA9", 2, kCodePageUtf8, wide);
    EXPECT_EQ(wide, u"\u00E9");
    CodePageToWide("\xE9", 1, 28591, wide);
    EXPECT_EQ(wide, u"\u00E9");
}

TEST(StringConvert, TargetsOldTextIsWipedBeforeItIsReplaced)
{
    // Short texts live inside the string object, so the bytes past the new
    // end are still there to inspect.
    utf8string target("hunter2");
    ConvertString(ucs2string(u"ab"), target);
    ASSERT_EQ(target, "ab");
    const char* raw = target.data();
    // Offsets 2 to 6 held the old text's tail, and each must now be zero.
    for (std::size_t i = 2; i < 7; ++i)
        EXPECT_EQ(raw[i], '\0') << "old byte " << i << " survived";

    ucs2string wide(u"pass12");
    ConvertString(utf8string("x"), wide);
    ASSERT_EQ(wide, u"x");
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_EQ(wide.data()[i], u'\0') << "old unit " << i << " survived";
}

TEST(AutoCleanString, WipesAtScopeEnd)
{
    utf8string passphrase("correct horse battery staple");
    {
        // A guard over an existing string does not own it. At scope end it zeros the contents but
        // keeps the length.
        AutoCleanString<utf8string> guard(passphrase);
        EXPECT_FALSE(guard.Owns());
    }
    ASSERT_EQ(passphrase.size(), 28u) << "the length stays";
    EXPECT_EQ(passphrase, std::string(28, '\0'));

    ucs2string kept(u"visible");
    { AutoCleanString<ucs2string> guard(kept, false); }
    EXPECT_EQ(kept, u"visible");

    // A default guard owns a new dbcsstring, which takes the ANSI code page.
    AutoCleanString<dbcsstring> owned;
    EXPECT_TRUE(owned.Owns());
    EXPECT_EQ(owned->CodePage(), AnsiCodePage());
}
