#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include <string.h>

#include "ruxapilib/reruvu/nocrtlib/CodePage.h"

// Strings that know how their units are to be read. The class of a string
// names its encoding; StringConvert.h moves text between them, and
// AutoCleanString.h wipes them at the end of a scope.
//
// Units: ucs2string holds 16-bit units (char16_t, surrogates count as two
// characters), ucs4string 32-bit code points (char32_t); the char classes
// hold bytes.

// UTF-8 bytes in the scheme of RFC 2279.
inline bool Utf8IsTrail(unsigned char byte)
{
    return byte >= 0x80 && byte < 0xC0;
}

// Following bytes a byte announces: its leading 1 bits less one for a lead
// byte (0xC0 up), 0 for any other byte.
inline std::size_t Utf8TrailCount(unsigned char byte)
{
    std::size_t ones = 0;
    while (ones < 8 && (byte & (0x80u >> ones)))
        ++ones;
    return ones >= 2 ? ones - 1 : 0;
}

// Characters in UTF-8 bytes (without a mark); 0 when they are malformed: a
// trail byte where a character should start, a lead byte not followed by as
// many trail bytes as it announces.
std::size_t Utf8CharCount(const char* p, std::size_t n);

// Overwrites every unit of s, including spare capacity that may still hold
// an older, longer text, with zeros; the length stays.
template <class S>
void WipeString(S& s)
{
    const auto length = s.size();
    s.resize(s.capacity());  // within capacity: no reallocation
    if (!s.empty())
        explicit_bzero(&s[0], s.size() * sizeof(s[0]));
    s.resize(length);
}

template <class T>
class basic_string_ext : public std::basic_string<T>
{
public:
    using base_type = std::basic_string<T>;
    using size_type = typename base_type::size_type;
    using const_iterator = typename base_type::const_iterator;

    using base_type::base_type;
    using base_type::operator=;
    basic_string_ext() = default;
    basic_string_ext(const base_type& s) : base_type(s) {}
    basic_string_ext(base_type&& s) : base_type(std::move(s)) {}
    basic_string_ext(const basic_string_ext&) = default;
    basic_string_ext(basic_string_ext&&) = default;
    basic_string_ext& operator=(const basic_string_ext&) = default;
    basic_string_ext& operator=(basic_string_ext&&) = default;
    virtual ~basic_string_ext() = default;

    // The contents are valid in the string's encoding.
    virtual bool IsValid() const { return true; }
    virtual unsigned CodePage() const { return 0; }
    // Units that follow the first unit of the character at pos / index.
    virtual size_type TrailUnits(const_iterator pos) const
    {
        return TrailUnits(static_cast<size_type>(pos - this->begin()));
    }
    virtual size_type TrailUnits(size_type) const { return 0; }
    // The unit at pos / index continues a character.
    virtual bool IsTrailUnit(const_iterator pos) const
    {
        return IsTrailUnit(static_cast<size_type>(pos - this->begin()));
    }
    virtual bool IsTrailUnit(size_type) const { return false; }
    // The encoding's byte-order mark, zero-terminated, and its length.
    virtual const T* Bom() const
    {
        static const T none[1] = {};
        return none;
    }
    virtual size_type BomLength() const { return 0; }
    // Characters after a leading mark; 0 when the contents are invalid.
    virtual size_type CharCount() const { return this->size() - LeadingBomLength(); }
    // The zero-terminated contents after a leading mark (empty when invalid);
    // points into this string, so nothing is copied.
    virtual const T* DataAfterBom() const
    {
        static const T none[1] = {};
        if (this->empty() || !IsValid())
            return none;
        return this->c_str() + LeadingBomLength();
    }

    // Length of the mark when the string begins with it, else 0.
    size_type LeadingBomLength() const
    {
        const size_type n = BomLength();
        return n && this->compare(0, n, Bom(), n) == 0 ? n : 0;
    }
};

// 7-bit ASCII: valid when every byte is below 0x80.
class ascstring : public basic_string_ext<char>
{
public:
    using basic_string_ext<char>::basic_string_ext;
    using basic_string_ext<char>::operator=;

    bool IsValid() const override;
    unsigned CodePage() const override { return kCodePageAscii; }
    size_type CharCount() const override;
};

// UTF-8 in the scheme of RFC 2279: a byte from 0xC0 up leads as many
// following bytes (0x80..0xBF) as it has leading 1 bits, less one. Overlong
// forms and code point ranges are not checked. Valid when empty, or when at
// least one well-formed character follows the optional mark EF BB BF.
class utf8string : public basic_string_ext<char>
{
public:
    using basic_string_ext<char>::basic_string_ext;
    using basic_string_ext<char>::operator=;
    using basic_string_ext<char>::TrailUnits;
    using basic_string_ext<char>::IsTrailUnit;

    bool IsValid() const override { return empty() || CharCount() != 0; }
    unsigned CodePage() const override { return kCodePageUtf8; }
    size_type TrailUnits(size_type index) const override;
    bool IsTrailUnit(size_type index) const override;
    const char* Bom() const override { return "\xEF\xBB\xBF"; }
    size_type BomLength() const override { return 3; }
    size_type CharCount() const override;
};

// Bytes in a multi-byte code page, where a lead byte and the byte after it
// form one character. The lead bytes come from the code page itself; like
// the system converters, UTF-8 (65001) is treated as having none.
class dbcsstring : public basic_string_ext<char>
{
public:
    explicit dbcsstring(unsigned codePage = AnsiCodePage());
    dbcsstring(const char* s, unsigned codePage = AnsiCodePage());
    dbcsstring(const char* s, size_type n, unsigned codePage);
    dbcsstring(const std::string& s, unsigned codePage = AnsiCodePage());
    using basic_string_ext<char>::operator=;
    using basic_string_ext<char>::TrailUnits;
    using basic_string_ext<char>::IsTrailUnit;

    bool IsValid() const override { return empty() || CharCount() != 0; }
    unsigned CodePage() const override { return codePage_; }
    size_type TrailUnits(size_type index) const override;
    bool IsTrailUnit(size_type index) const override;
    size_type CharCount() const override;

    bool IsLeadByte(unsigned char byte) const { return leadBytes_[byte]; }

private:
    unsigned codePage_;
    std::array<bool, 256> leadBytes_;
};

// 16-bit units with the mark U+FEFF; always valid.
class ucs2string : public basic_string_ext<char16_t>
{
public:
    using basic_string_ext<char16_t>::basic_string_ext;
    using basic_string_ext<char16_t>::operator=;

    unsigned CodePage() const override { return kCodePageUcs2; }
    const char16_t* Bom() const override { return u"\uFEFF"; }
    size_type BomLength() const override { return 1; }
};

// 32-bit code points with the mark U+FEFF; always valid.
class ucs4string : public basic_string_ext<char32_t>
{
public:
    using basic_string_ext<char32_t>::basic_string_ext;
    using basic_string_ext<char32_t>::operator=;

    unsigned CodePage() const override { return kCodePageUcs4; }
    const char32_t* Bom() const override { return U"\uFEFF"; }
    size_type BomLength() const override { return 1; }
};
