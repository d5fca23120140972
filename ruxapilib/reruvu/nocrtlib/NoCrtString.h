#pragma once

#include "ruxapilib/reruvu/nocrtlib/NoCrtAssert.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

// Small string for error texts that reports allocation failure instead of
// throwing.
//
// A failed allocation sets the marker (AllocFailed()) and leaves the
// contents; from then on every operation on the string, and any argument out
// of range, is a fatal assertion (NoCrtAssert.h). Callers check the result of
// each growing operation or AllocFailed() before reading.
template <class T>
class basic_NoCrtString
{
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    basic_NoCrtString() = default;
    basic_NoCrtString(const T* text) { Splice(0, text, Length(text), T()); }
    basic_NoCrtString(const basic_NoCrtString& str) { assign(str); }
    basic_NoCrtString(basic_NoCrtString&& str) noexcept { swap(str); }
    ~basic_NoCrtString() { std::free(p_); }

    basic_NoCrtString& operator=(const basic_NoCrtString& str)
    {
        assign(str);
        return *this;
    }
    basic_NoCrtString& operator=(basic_NoCrtString&& str) noexcept
    {
        swap(str);
        return *this;
    }

    void swap(basic_NoCrtString& str) noexcept
    {
        std::swap(af_, str.af_);
        std::swap(p_, str.p_);
        std::swap(s_, str.s_);
        std::swap(c_, str.c_);
    }

    bool AllocFailed() const { return af_; }

    std::size_t length() const
    {
        NOCRT_ASSERT(!af_, kSource);
        return s_ ? s_ - 1 : 0;
    }
    std::size_t size() const { return length(); }
    bool empty() const { return length() == 0; }

    const T* c_str() const
    {
        NOCRT_ASSERT(!af_, kSource);
        static const T kEmpty[1] = {};
        return s_ ? p_ : kEmpty;
    }

    T operator[](std::size_t i) const
    {
        NOCRT_ASSERT(!af_ && i<length(), kSource);
        return p_[i];
    }

    bool assign(const T* text)
    {
        NOCRT_ASSERT(!af_, kSource);
        basic_NoCrtString fresh(text);
        return Adopt(fresh);
    }

    bool assign(const basic_NoCrtString& str)
    {
        NOCRT_ASSERT(!af_ && !str.af_, kSource);
        if (&str == this)
            return true;
        basic_NoCrtString fresh;
        fresh.Splice(0, str.p_, str.s_ ? str.s_ - 1 : 0, T());
        return Adopt(fresh);
    }

    // Inserts count copies of ch at pos (npos: at the end).
    bool insert(std::size_t pos, std::size_t count, T ch)
    {
        const std::size_t len = length();
        if (pos == npos)
            pos = len;
        NOCRT_ASSERT(!af_ && (pos <= len), kSource);
        return Splice(pos, nullptr, count, ch);
    }

    // Inserts count characters of str from off (npos: the rest) at pos
    // (npos: at the end). str may be this string.
    bool insert(std::size_t pos, const basic_NoCrtString& str, std::size_t off = 0,
                std::size_t count = npos)
    {
        NOCRT_ASSERT(!af_ && !str.af_, kSource);
        const std::size_t len = length();
        const std::size_t len2 = str.length();
        if (pos == npos)
            pos = len;
        NOCRT_ASSERT(!af_ && (pos <= len), kSource);
        NOCRT_ASSERT(off <= len2, kSource);
        if (count == npos)
            count = len2 - off;
        NOCRT_ASSERT(off + count <= len2, kSource);
        return Splice(pos, str.p_ + off, count, T());
    }

    bool append(const T* text)
    {
        const std::size_t len = length();
        return Splice(len, text, Length(text), T());
    }
    bool append(const basic_NoCrtString& str) { return insert(npos, str); }

    // Removes the last character.
    void pop_back()
    {
        NOCRT_ASSERT(!af_ && s_>1, kSource);
        --s_;
        p_[s_ - 1] = T();
    }

private:
    static constexpr const char* kSource = "NoCrtString.h";

    static std::size_t Length(const T* text) { return text ? std::char_traits<T>::length(text) : 0; }

    bool Adopt(basic_NoCrtString& fresh)
    {
        if (fresh.af_) {
            af_ = true;
            return false;
        }
        swap(fresh);
        return true;
    }

    // Puts n characters at pos: copied from src, or n copies of fill when src
    // is null. A source inside this string stays valid: it is copied before
    // the old buffer is freed.
    bool Splice(std::size_t pos, const T* src, std::size_t n, T fill)
    {
        const std::size_t len = s_ ? s_ - 1 : 0;
        const std::size_t need = len + n + 1;
        const bool alias = src && p_ && src >= p_ && src < p_ + c_;
        T* q = p_;
        std::size_t cap = c_;
        if (need > c_ || alias) {
            cap = need > c_ ? std::max(need, 2 * c_) : c_;
            q = static_cast<T*>(std::malloc(cap * sizeof(T)));
            if (!q) {
                af_ = true;
                return false;
            }
            if (len)
                std::memcpy(q, p_, pos * sizeof(T));
        }
        if (len > pos)
            std::memmove(q + pos + n, p_ + pos, (len - pos) * sizeof(T));
        for (std::size_t i = 0; i < n; ++i)
            q[pos + i] = src ? src[i] : fill;
        q[len + n] = T();
        if (q != p_) {
            std::free(p_);
            p_ = q;
            c_ = cap;
        }
        s_ = need;
        return true;
    }

    bool af_ = false;
    T* p_ = nullptr;
    std::size_t s_ = 0;  // characters plus the terminating zero; 0 if never held
    std::size_t c_ = 0;
};

using NoCrtString = basic_NoCrtString<char>;
using NoCrtWString = basic_NoCrtString<wchar_t>;
