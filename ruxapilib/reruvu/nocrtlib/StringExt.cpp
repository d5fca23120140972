/*
 * Checks validity and counts characters for the byte string classes, and builds the lead-byte
 * tables that dbcsstring needs. Utf8CharCount walks UTF-8 bytes as a small state machine, and
 * utf8string applies it after skipping a leading mark. For a multi-byte code page, ProbeLeadBytes
 * asks iconv which single bytes are incomplete, and LeadBytesOf caches that table per code page
 * under a mutex. Each dbcsstring copies the table into leadBytes_ when constructed, so later
 * lookups take no lock.
 */
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <cerrno>
#include <map>
#include <mutex>

#include <iconv.h>

// ---- ascstring ------------------------------------------------------------

bool ascstring::IsValid() const
{
    for (const char c : *this)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

ascstring::size_type ascstring::CharCount() const
{
    // An invalid string counts as 0 characters; a valid one has one character per byte.
    return IsValid() ? size() : 0;
}

// ---- utf8string -----------------------------------------------------------

std::size_t Utf8CharCount(const char* p, std::size_t n)
{
    std::size_t count = 0;
    // expected holds the trail bytes still owed by the last lead byte. Example: C3 A9 counts 1
    // character; C3 alone ends with expected = 1 and gives 0; a leading A9 gives 0 at once.
    std::size_t expected = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        if (expected > 0) {
            if (!Utf8IsTrail(byte))
                return 0;
            --expected;
        } else {
            if (Utf8IsTrail(byte))
                return 0;
            ++count;
            expected = Utf8TrailCount(byte);
        }
    }
    return expected == 0 ? count : 0;
}

utf8string::size_type utf8string::TrailUnits(size_type index) const
{
    // Out-of-range indexes give 0 rather than reading past the end.
    return index < size() ? Utf8TrailCount(static_cast<unsigned char>((*this)[index])) : 0;
}

bool utf8string::IsTrailUnit(size_type index) const
{
    return index < size() && Utf8IsTrail(static_cast<unsigned char>((*this)[index]));
}

utf8string::size_type utf8string::CharCount() const
{
    const size_type bom = LeadingBomLength();
    return Utf8CharCount(data() + bom, size() - bom);
}

// ---- dbcsstring -----------------------------------------------------------

namespace {

using LeadBytes = std::array<bool, 256>;

// A byte is a lead byte when the code page's converter sees it alone as an
// incomplete character.
LeadBytes ProbeLeadBytes(unsigned codePage)
{
    LeadBytes lead{};
    // UTF-7 and UTF-8 get an all-false table, so every byte counts as its own character.
    if (codePage == kCodePageUtf8 || codePage == kCodePageUtf7)
        return lead;
    // An unknown code page also leaves the table all false.
    iconv_t cd = iconv_open("UTF-32LE", CodePageCharset(codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return lead;
    // Bytes below 0x80 are never probed and never lead. The state is reset before each byte so one
    // probe does not affect the next; EINVAL from a lone byte means the converter is waiting for
    // more input.
    for (unsigned b = 0x80; b < 0x100; ++b) {
        char in[1] = {static_cast<char>(b)};
        char out[16];
        char* inPtr = in;
        char* outPtr = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        lead[b] = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) &&
                  errno == EINVAL;
    }
    iconv_close(cd);
    return lead;
}

const LeadBytes& LeadBytesOf(unsigned codePage)
{
    static std::mutex lock;
    // Probing runs under the lock, once per code page; std::map keeps its elements in place on
    // later inserts, so the returned reference stays valid.
    static std::map<unsigned, LeadBytes> known;
    std::lock_guard<std::mutex> guard(lock);
    auto it = known.find(codePage);
    if (it == known.end())
        it = known.emplace(codePage, ProbeLeadBytes(codePage)).first;
    return it->second;
}

}  // namespace

dbcsstring::dbcsstring(unsigned codePage) : codePage_(codePage), leadBytes_(LeadBytesOf(codePage))
{
}

dbcsstring::dbcsstring(const char* s, unsigned codePage)
    : basic_string_ext<char>(s), codePage_(codePage), leadBytes_(LeadBytesOf(codePage))
{
}

dbcsstring::dbcsstring(const char* s, size_type n, unsigned codePage)
    : basic_string_ext<char>(s, n), codePage_(codePage), leadBytes_(LeadBytesOf(codePage))
{
}

dbcsstring::dbcsstring(const std::string& s, unsigned codePage)
    : basic_string_ext<char>(s), codePage_(codePage), leadBytes_(LeadBytesOf(codePage))
{
}

dbcsstring::size_type dbcsstring::TrailUnits(size_type index) const
{
    // A lead byte is followed by exactly one trail byte.
    return index < size() && IsLeadByte(static_cast<unsigned char>((*this)[index])) ? 1 : 0;
}

bool dbcsstring::IsTrailUnit(size_type index) const
{
    // Looks only at the byte before: index is a trail unit when that byte is a lead byte.
    return index > 0 && index < size() &&
           IsLeadByte(static_cast<unsigned char>((*this)[index - 1]));
}

dbcsstring::size_type dbcsstring::CharCount() const
{
    size_type count = 0;
    for (size_type i = 0; i < size(); ++i, ++count) {
        // A lead byte consumes the next byte as well; for example, lead, x, 'a' counts as 2. A
        // lead byte in the last position gives 0, which IsValid() reads as invalid.
        if (IsLeadByte(static_cast<unsigned char>((*this)[i]))) {
            if (i + 1 == size())
                return 0;
            ++i;
        }
    }
    return count;
}
