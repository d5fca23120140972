/*
 * Converts text between the string classes of StringExt.h. UTF-8 is encoded and decoded by hand,
 * ASCII by copying or replacing bytes, and other code pages go through iconv with native-order
 * UTF-16 on the wide side. Every conversion starts with Reset(), which zeroes the target's whole
 * old buffer and reserves the exact size of the new text, so appending never reallocates. Sizes
 * come from a counting pass: Utf8Length or Utf8CharCount for UTF-8, and for iconv a first
 * Converter::Run that only adds up output before a second Run appends it. The public ConvertString
 * overloads and the two code page dispatchers are thin wrappers over these paths, except
 * UCS-2/UCS-4 widening and narrowing, which they do inline.
 */
#include "ruxapilib/reruvu/nocrtlib/StringConvert.h"

#include <cerrno>
#include <cstring>

#include <iconv.h>
#include <string.h>

namespace {

constexpr char32_t kBom = 0xFEFF;
constexpr char32_t kReplacement = 0xFFFD;

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// The explicit byte order matches char16_t in memory, so iconv reads and writes the units of a
// u16string directly.
const char kNativeUtf16[] = "UTF-16LE";
#else
const char kNativeUtf16[] = "UTF-16BE";
#endif

// A zero default character stands for '?'.
template <class T>
T OrQuestion(T defaultChar)
{
    return defaultChar ? defaultChar : T('?');
}

// Wipes the target's old text, then makes room for the new one so that
// appending never reallocates (which would free an unwiped buffer).
template <class S>
void Reset(S& to, std::size_t capacity)
{
    // The order matters: the wipe happens while the old text is still in its buffer, so if
    // reserve() moves to a larger buffer, the one it frees is already zeroed. The capacity must
    // cover everything later appended, or push_back would reallocate and leave an unwiped copy
    // behind.
    WipeString(to);
    to.clear();
    to.reserve(capacity);
}

// ---- UTF-8 ------------------------------------------------------------------

std::size_t Utf8Length(char32_t cp)
{
    // Byte count of the RFC 2279 form, up to 6 bytes for values below 2^31; for example, 0x20AC
    // needs 3.
    if (cp < 0x80)
        return 1;
    if (cp < 0x800)
        return 2;
    if (cp < 0x10000)
        return 3;
    if (cp < 0x200000)
        return 4;
    if (cp < 0x4000000)
        return 5;
    if (cp < 0x80000000)
        return 6;
    return 1;  // the default character
}

void AppendUtf8(std::string& to, char32_t cp, char defaultChar)
{
    const std::size_t n = Utf8Length(cp);
    if (cp >= 0x80000000) {
        to.push_back(OrQuestion(defaultChar));
    } else if (n == 1) {
        to.push_back(static_cast<char>(cp));
    } else {
        // The lead byte has n leading 1 bits followed by a 0. For n = 3, 0xFF00 >> 3 is 0x1FE0,
        // which masks to 0xE0; cp 0x20AC then gives E0 | 0x2 = E2, and the loop adds 82 and AC,
        // taking six bits per byte from the high end.
        const unsigned lead = (0xFF00u >> n) & 0xFF;
        to.push_back(static_cast<char>(lead | (cp >> (6 * (n - 1)))));
        for (std::size_t i = n - 1; i-- > 0;)
            to.push_back(static_cast<char>(0x80 | ((cp >> (6 * i)) & 0x3F)));
    }
}

template <class CharT>
void EncodeUtf8(const CharT* p, std::size_t n, std::string& to, char defaultChar)
{
    // The first pass sums exact byte counts, so Reset reserves exactly what the second pass
    // appends.
    std::size_t length = 0;
    for (std::size_t i = 0; i < n; ++i)
        length += Utf8Length(p[i]);
    Reset(to, length);
    for (std::size_t i = 0; i < n; ++i)
        AppendUtf8(to, p[i], defaultChar);
}

// UTF-8 bytes after a leading mark.
struct Utf8Text {
    const char* p;
    std::size_t n;
};

Utf8Text SkipBom(const char* p, std::size_t n)
{
    // Only the UTF-8 mark EF BB BF is skipped, and only once.
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        return {p + 3, n - 3};
    return {p, n};
}

// The text is valid when the whole source (mark included) was valid: a mark
// alone is not.
bool Utf8Valid(std::size_t n, Utf8Text text)
{
    // Example: the 3 bytes EF BB BF alone leave text.n = 0, so Utf8CharCount gives 0 and the
    // source counts as invalid, while an empty source is valid.
    return n == 0 || Utf8CharCount(text.p, text.n) != 0;
}

// Calls f(code point, lead byte) for every character of well-formed bytes.
// Code points wider than 32 bits keep their low bits: ranges are not checked.
template <class F>
void DecodeUtf8(Utf8Text text, F f)
{
    for (std::size_t i = 0; i < text.n;) {
        const auto lead = static_cast<unsigned char>(text.p[i++]);
        const std::size_t trail = Utf8TrailCount(lead);
        // The lead keeps only its bits after the 0 that ends its 1 bits: for 0xE2 (2 trail bytes)
        // the mask is 0x0F, leaving 2. Each trail byte then adds its low six bits. Callers check
        // the bytes with Utf8Valid first, so i never passes text.n.
        char32_t cp = trail ? lead & (0xFFu >> (trail + 2)) : lead;
        for (std::size_t k = 0; k < trail; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text.p[i++]) & 0x3F);
        f(cp, lead);
    }
}

void Utf8ToUcs2(const char* p, std::size_t n, std::u16string& to, char16_t defaultChar)
{
    const Utf8Text text = SkipBom(p, n);
    if (!Utf8Valid(n, text)) {
        Reset(to, 0);
        return;
    }
    // One unit per decoded character: anything from U+10000 up becomes a single default unit
    // rather than a surrogate pair.
    Reset(to, Utf8CharCount(text.p, text.n));
    DecodeUtf8(text, [&](char32_t cp, unsigned char) {
        to.push_back(cp < 0x10000 ? static_cast<char16_t>(cp) : OrQuestion(defaultChar));
    });
}

// ---- ASCII ------------------------------------------------------------------

bool AsciiValid(const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(p[i]) >= 0x80)
            return false;
    return true;
}

void AsciiToUcs2(const char* p, std::size_t n, std::u16string& to)
{
    // Any byte from 0x80 up makes the whole source invalid and the target empty; otherwise each
    // byte widens to one unit.
    Reset(to, AsciiValid(p, n) ? n : 0);
    if (AsciiValid(p, n))
        to.append(p, p + n);
}

// As if through UTF-8: a leading U+FEFF becomes the UTF-8 mark, which the
// UTF-8 rules then skip.
void Ucs2ToAscii(const char16_t* p, std::size_t n, std::string& to, char defaultChar)
{
    if (n > 0 && p[0] == kBom) {
        ++p;
        --n;
    }
    Reset(to, n);
    // Each unit from 0x80 up, including each half of a surrogate pair, becomes one default
    // character.
    for (std::size_t i = 0; i < n; ++i)
        to.push_back(p[i] < 0x80 ? static_cast<char>(p[i]) : OrQuestion(defaultChar));
}

// ---- multi-byte code pages through iconv -----------------------------------

class Converter
{
public:
    // iconv_open returns (iconv_t)-1 for a charset pair it does not know; that value is kept and
    // tested by Usable().
    Converter(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str()))
    {
    }
    ~Converter()
    {
        if (Usable())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Runs the whole input through the converter, handing the output to
    // emit(bytes, n). At a character the converter rejects (EILSEQ, or
    // EINVAL for an unfinished one at the end), replace(in, left, error, emit)
    // emits a replacement and returns how many input bytes to skip (at least
    // 1).
    template <class Emit, class Replace>
    void Run(const char* input, std::size_t length, Emit emit, Replace replace)
    {
        // Resets the conversion state, so a second Run over the same input starts exactly like the
        // first.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        alignas(char32_t) char chunk[256];
        char* in = const_cast<char*>(input);
        std::size_t inLeft = length;
        for (;;) {
            char* out = chunk;
            std::size_t outLeft = sizeof chunk;
            // With no input left, a call with a null input flushes any pending shift sequence;
            // only a successful flush ends the loop.
            const bool flushing = inLeft == 0;
            const std::size_t r = flushing ? iconv(cd_, nullptr, nullptr, &out, &outLeft)
                                           : iconv(cd_, &in, &inLeft, &out, &outLeft);
            // errno is read at once, before emit() can run code that changes it.
            const int error = errno;
            // Whatever was produced is emitted even when the call failed, so output written before
            // an error or a full chunk is not lost.
            emit(chunk, static_cast<std::size_t>(out - chunk));
            if (r != static_cast<std::size_t>(-1)) {
                if (flushing)
                    break;
                continue;
            }
            // E2BIG only means the chunk filled up; the loop goes round again with an empty chunk.
            if (error == E2BIG)
                continue;
            // Any other error stops conversion, leaving the target with what was emitted so far.
            if (error != EILSEQ && error != EINVAL)
                break;
            const std::size_t skip = replace(in, inLeft, error, emit);
            in += skip;
            inLeft -= skip;
        }
        explicit_bzero(chunk, sizeof chunk);  // held the text
    }

private:
    iconv_t cd_;
};

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u < 0xE000; }

void Ucs2ToCodePage(const char16_t* p, std::size_t n, unsigned codePage, std::string& to,
                    char defaultChar)
{
    Converter converter(CodePageCharset(codePage), kNativeUtf16);
    if (!converter.Usable()) {
        Reset(to, 0);
        return;
    }
    // UTF-7 and UTF-8 targets get U+FFFD as the UTF-8 bytes EF BF BD; other targets get one
    // default byte.
    const bool unicode = codePage == kCodePageUtf7 || codePage == kCodePageUtf8;
    const std::string replacement = unicode ? "\xEF\xBF\xBD" : std::string(1, OrQuestion(defaultChar));
    auto replace = [&](const char* in, std::size_t left, int, auto& emit) -> std::size_t {
        emit(replacement.data(), replacement.size());
        char16_t unit[2] = {};
        // Copies up to two units to test for a surrogate pair, fewer when fewer bytes remain; for
        // example, left = 3 copies 2 bytes.
        std::memcpy(unit, in, left >= 4 ? 4 : 2 * (left / 2));
        // A rejected pair is skipped whole (4 bytes, one replacement); otherwise one unit is
        // skipped, or the odd last byte when only 1 byte is left.
        if (left >= 4 && IsHighSurrogate(unit[0]) && IsLowSurrogate(unit[1]))
            return 4;
        return left >= 2 ? 2 : left;
    };
    const char* bytes = reinterpret_cast<const char*>(p);
    std::size_t length = 0;
    auto count = [&](const char*, std::size_t k) { length += k; };
    // The first pass only counts output bytes, so the second can append into exactly reserved
    // room; the input is n units of 2 bytes each.
    converter.Run(bytes, n * 2, count, replace);
    Reset(to, length);
    auto append = [&](const char* out, std::size_t k) { to.append(out, k); };
    converter.Run(bytes, n * 2, append, replace);
}

void CodePageToUcs2(const char* p, std::size_t n, unsigned codePage, std::u16string& to)
{
    Converter converter(kNativeUtf16, CodePageCharset(codePage));
    if (!converter.Usable()) {
        Reset(to, 0);
        return;
    }
    // U+FFFD in native byte order, the same layout as the converter's output.
    const char16_t replacementUnit = kReplacement;
    char replacement[2];
    std::memcpy(replacement, &replacementUnit, 2);
    auto replace = [&](const char*, std::size_t left, int error, auto& emit) -> std::size_t {
        emit(replacement, 2);
        // EINVAL marks an unfinished character at the end, so the rest of the input is dropped
        // under one replacement. An EILSEQ byte is skipped alone; for example, two bad bytes give
        // two U+FFFD.
        return error == EINVAL ? left : 1;
    };
    std::size_t units = 0;
    auto count = [&](const char*, std::size_t k) { units += k / 2; };
    converter.Run(p, n, count, replace);
    Reset(to, units);
    auto append = [&](const char* out, std::size_t k) {
        // Units are copied out with memcpy, two bytes at a time.
        for (std::size_t i = 0; i + 1 < k; i += 2) {
            char16_t unit;
            std::memcpy(&unit, out + i, 2);
            to.push_back(unit);
        }
    };
    converter.Run(p, n, append, replace);
}

}  // namespace

void ConvertString(const ucs2string& from, dbcsstring& to, char defaultChar)
{
    Ucs2ToCodePage(from.data(), from.size(), to.CodePage(), to, defaultChar);
}

void ConvertString(const dbcsstring& from, ucs2string& to)
{
    CodePageToUcs2(from.data(), from.size(), from.CodePage(), to);
}

void ConvertString(const ucs2string& from, ucs4string& to)
{
    // Each 16-bit unit widens to one code point; surrogates are copied as they are.
    Reset(to, from.size());
    to.append(from.begin(), from.end());
}

void ConvertString(const ucs4string& from, ucs2string& to, char16_t defaultChar)
{
    Reset(to, from.size());
    for (const char32_t cp : from)
        to.push_back(cp < 0x10000 ? static_cast<char16_t>(cp) : OrQuestion(defaultChar));
}

void ConvertString(const ucs4string& from, utf8string& to, char defaultChar)
{
    EncodeUtf8(from.data(), from.size(), to, defaultChar);
}

void ConvertString(const utf8string& from, ucs4string& to)
{
    // Same validity rule as Utf8ToUcs2; code points are stored as decoded.
    const Utf8Text text = SkipBom(from.data(), from.size());
    if (!Utf8Valid(from.size(), text)) {
        Reset(to, 0);
        return;
    }
    Reset(to, Utf8CharCount(text.p, text.n));
    DecodeUtf8(text, [&](char32_t cp, unsigned char) { to.push_back(cp); });
}

void ConvertString(const ucs2string& from, utf8string& to)
{
    // A default character of 0 is never used, since every 16-bit value is below 2^31.
    EncodeUtf8(from.data(), from.size(), to, 0);
}

void ConvertString(const utf8string& from, ucs2string& to, char16_t defaultChar)
{
    Utf8ToUcs2(from.data(), from.size(), to, defaultChar);
}

void ConvertString(const utf8string& from, ascstring& to, char defaultChar)
{
    const Utf8Text text = SkipBom(from.data(), from.size());
    if (!Utf8Valid(from.size(), text)) {
        Reset(to, 0);
        return;
    }
    Reset(to, Utf8CharCount(text.p, text.n));
    DecodeUtf8(text, [&](char32_t cp, unsigned char lead) {
        // The lead byte decides: a one-byte character is copied, and any multi-byte one becomes
        // one default character.
        to.push_back(lead < 0x80 ? static_cast<char>(cp) : OrQuestion(defaultChar));
    });
}

void ConvertString(const ucs2string& from, ascstring& to, char defaultChar)
{
    Ucs2ToAscii(from.data(), from.size(), to, defaultChar);
}

void ConvertString(const ascstring& from, ucs2string& to)
{
    AsciiToUcs2(from.data(), from.size(), to);
}

void WideToCodePage(const ucs2string& from, unsigned codePage, std::string& to, char defaultChar)
{
    // UTF-8 and ASCII take the hand-written paths; only other code pages open an iconv converter.
    if (codePage == kCodePageUtf8)
        EncodeUtf8(from.data(), from.size(), to, defaultChar);
    else if (codePage == kCodePageAscii)
        Ucs2ToAscii(from.data(), from.size(), to, defaultChar);
    else
        Ucs2ToCodePage(from.data(), from.size(), codePage, to, defaultChar);
}

void CodePageToWide(const char* from, std::size_t length, unsigned codePage, ucs2string& to,
                    char16_t defaultChar)
{
    // The default character is used only on the UTF-8 path; the ASCII and iconv paths do not take
    // it.
    if (codePage == kCodePageUtf8)
        Utf8ToUcs2(from, length, to, defaultChar);
    else if (codePage == kCodePageAscii)
        AsciiToUcs2(from, length, to);
    else
        CodePageToUcs2(from, length, codePage, to);
}
