// The encoded string classes and the conversions between them. Input: a
// selector byte, then the source text (UTF-8 bytes, UCS-2 or UCS-4 units in
// machine order, or code page bytes). Conversions never fail, so nothing may
// come out; the invariants are those the conversions promise:
//  - an invalid UTF-8 source gives an empty target, a valid one exactly one
//    unit (UCS-2, UCS-4) or byte (ASCII) per character;
//  - UCS-4 -> UTF-8 -> UCS-4 and UCS-2 -> UTF-8 -> UCS-2 give back the
//    source (code points below 2^31, no leading mark, which the UTF-8 side
//    skips);
//  - a conversion into a string that held text leaves none of it behind.

#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/reruvu/nocrtlib/StringConvert.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

template <class Unit>
std::basic_string<Unit> unitsOf(const std::string& bytes)
{
    std::basic_string<Unit> units(bytes.size() / sizeof(Unit), Unit());
    if (!units.empty())
        std::memcpy(&units[0], bytes.data(), units.size() * sizeof(Unit));
    return units;
}

template <class S>
bool encodable(const S& s)
{
    return std::all_of(s.begin(), s.end(), [](char32_t c) { return c < 0x80000000u; });
}

template <class S>
bool startsWithMark(const S& s)
{
    return !s.empty() && s[0] == 0xFEFF;
}

// A target that held a longer text before the conversion, and the check
// that none of it is left in the target's buffer: where the conversion kept
// the buffer, everything past the new text must have been wiped (a new
// buffer means the old one was released, wiped, which the unit tests show).
template <class S>
class Used
{
public:
    Used() : s(300, typename S::value_type('#')), old(s.data()) {}

    void check() const
    {
        if (s.data() != old)
            return;
        for (std::size_t i = s.size(); i < 300; ++i)
            FUZZ_CHECK(s.data()[i] != typename S::value_type('#'));
    }

    S s;

private:
    const typename S::value_type* old;
};

void fromUtf8(const std::string& bytes, std::uint8_t defaultByte)
{
    const utf8string source(bytes);
    const std::size_t characters = source.CharCount();
    FUZZ_CHECK(source.IsValid() == (bytes.empty() || characters != 0));

    Used<ucs4string> wide;
    ConvertString(source, wide.s);
    wide.check();
    Used<ucs2string> narrow;
    const char16_t narrowDefault = defaultByte ? char16_t(defaultByte) : u'?';
    ConvertString(source, narrow.s, char16_t(defaultByte));
    narrow.check();
    Used<ascstring> ascii;
    ConvertString(source, ascii.s, char(defaultByte & 0x7F));
    ascii.check();
    FUZZ_CHECK(ascii.s.IsValid());

    FUZZ_CHECK(wide.s.size() == characters);
    FUZZ_CHECK(narrow.s.size() == characters);
    FUZZ_CHECK(ascii.s.size() == characters);
    // Character by character against the source's own bytes: a one-byte
    // character is copied, any longer one (overlong forms included, which
    // are not checked) becomes the default character in ASCII.
    const char asciiDefault = (defaultByte & 0x7F) ? char(defaultByte & 0x7F) : '?';
    std::size_t at = source.LeadingBomLength();
    for (std::size_t i = 0; i < characters; ++i) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        at += 1 + Utf8TrailCount(lead);
        const char32_t c = wide.s[i];
        FUZZ_CHECK(narrow.s[i] == (c < 0x10000 ? char16_t(c) : narrowDefault));
        FUZZ_CHECK(ascii.s[i] == (lead < 0x80 ? char(lead) : asciiDefault));
        if (lead < 0x80)
            FUZZ_CHECK(c == lead);
    }
    FUZZ_CHECK(characters == 0 || at == bytes.size());

    if (encodable(wide.s) && !startsWithMark(wide.s)) {
        utf8string reencoded;
        ConvertString(wide.s, reencoded);
        ucs4string back;
        ConvertString(reencoded, back);
        FUZZ_CHECK(back == wide.s);
    }
}

void fromUcs4(const std::u32string& units, std::uint8_t defaultByte)
{
    const ucs4string source(units);
    Used<utf8string> bytes;
    ConvertString(source, bytes.s, char(defaultByte & 0x7F));
    bytes.check();
    ucs4string back;
    ConvertString(bytes.s, back);
    if (encodable(source) && !startsWithMark(source)) {
        FUZZ_CHECK(bytes.s.IsValid());
        FUZZ_CHECK(back == source);
    }
    ucs2string narrow;
    ConvertString(source, narrow, char16_t(defaultByte));
    FUZZ_CHECK(narrow.size() == source.size());
}

void fromUcs2(const std::u16string& units, std::uint8_t defaultByte)
{
    const ucs2string source(units);
    const bool marked = startsWithMark(source);
    Used<utf8string> bytes;
    ConvertString(source, bytes.s);
    bytes.check();
    // The mark alone becomes the UTF-8 mark alone, which counts as invalid.
    FUZZ_CHECK(bytes.s.IsValid() || (marked && source.size() == 1));
    ucs2string back;
    ConvertString(bytes.s, back);
    if (!marked)
        FUZZ_CHECK(back == source);
    ucs4string wide;
    ConvertString(source, wide);
    FUZZ_CHECK(wide.size() == source.size());
    ascstring ascii;
    ConvertString(source, ascii, char(defaultByte & 0x7F));
    FUZZ_CHECK(ascii.IsValid());
    FUZZ_CHECK(ascii.size() == source.size() - (marked ? 1 : 0));
    ucs2string fromAscii;
    ConvertString(ascii, fromAscii);
    FUZZ_CHECK(fromAscii.size() == ascii.size());
}

// The system converter behind the multi-byte code pages, both ways.
void codePages(const std::string& bytes, std::uint8_t which)
{
    static const unsigned pages[] = {kCodePageUtf8, kCodePageAscii, kCodePageUtf7, 1252, 932, 936,
                                     949, 950, 28591, 20127, 54936, 12345};
    const unsigned page = pages[which % (sizeof pages / sizeof pages[0])];
    Used<ucs2string> wide;
    CodePageToWide(bytes.data(), bytes.size(), page, wide.s);
    wide.check();
    Used<std::string> back;
    WideToCodePage(wide.s, page, back.s);
    back.check();
    if (page != kCodePageUtf8 && page != kCodePageAscii) {
        const dbcsstring multi(bytes, page);
        (void)multi.CharCount();
        for (std::size_t i = 0; i <= multi.size(); ++i)
            FUZZ_CHECK(multi.TrailUnits(i) <= 1 && (!multi.IsTrailUnit(i) || i > 0));
        ucs2string viaClass;
        ConvertString(multi, viaClass);
        dbcsstring target(page);
        ConvertString(unitsOf<char16_t>(bytes), target);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const std::uint8_t selector = input.Byte();
    const std::uint8_t parameter = input.Byte();
    const std::string rest = input.Rest();
    switch (selector % 4) {
    case 0: fromUtf8(rest, parameter); break;
    case 1: fromUcs4(unitsOf<char32_t>(rest), parameter); break;
    case 2: fromUcs2(unitsOf<char16_t>(rest), parameter); break;
    case 3: codePages(rest, parameter); break;
    }
    return 0;
}
