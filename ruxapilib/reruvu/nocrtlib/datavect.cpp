/*
 * Implements the byte vector that never throws on allocation. Every growth goes through Grow(),
 * which allocates exactly the capacity asked for. A failed size is recorded in af_ and the old
 * contents are kept. Every buffer that is given up passes the wipe function first, through
 * Release() or the shrinking paths. Accessors assert that no failure is pending.
 */
#include "ruxapilib/reruvu/nocrtlib/datavect.h"

#include "ruxapilib/reruvu/nocrtlib/NoCrtAssert.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <string.h>

namespace {
const char kSource[] = "datavect.h";
}

void datavect::ZeroWipe(void* p, std::size_t n)
{
    if (p)
        explicit_bzero(p, n);
}

datavect::~datavect()
{
    Release();
}

datavect::datavect(datavect&& other) noexcept
    : af_(std::exchange(other.af_, 0)),
      p_(std::exchange(other.p_, nullptr)),
      s_(std::exchange(other.s_, 0)),
      c_(std::exchange(other.c_, 0)),
      wf_(other.wf_)
{
}

datavect& datavect::operator=(datavect&& other) noexcept
{
    if (this != &other) {
        Release();
        af_ = std::exchange(other.af_, 0);
        p_ = std::exchange(other.p_, nullptr);
        s_ = std::exchange(other.s_, 0);
        c_ = std::exchange(other.c_, 0);
        wf_ = other.wf_;
    }
    return *this;
}

void datavect::Release()
{
    // The wipe covers the whole capacity, not just the size.
    if (p_ && wf_)
        wf_(p_, c_);
    std::free(p_);
    p_ = nullptr;
    s_ = c_ = 0;
}

unsigned char* datavect::data()
{
    NOCRT_ASSERT(!af_, kSource);
    return p_;
}

const unsigned char* datavect::data() const
{
    NOCRT_ASSERT(!af_, kSource);
    return p_;
}

unsigned char& datavect::operator[](std::size_t i)
{
    NOCRT_ASSERT(!af_ && i<s_, kSource);
    return p_[i];
}

const unsigned char& datavect::operator[](std::size_t i) const
{
    NOCRT_ASSERT(!af_ && i<s_, kSource);
    return p_[i];
}

// Moves the contents into a buffer of exactly `capacity` bytes and appends
// `extra` there before the old buffer is wiped and freed, so extra may point
// into the old buffer.
bool datavect::Grow(std::size_t capacity, const void* extra, std::size_t extraLen)
{
    // malloc(0) may return null, which would read as a failure, so at least one byte is asked for.
    auto* fresh = static_cast<unsigned char*>(std::malloc(capacity ? capacity : 1));
    if (!fresh) {
        af_ = capacity;
        return false;
    }
    if (s_)
        std::memcpy(fresh, p_, s_);
    if (extraLen)
        std::memcpy(fresh + s_, extra, extraLen);
    // Computed before Release(), which zeroes s_ and c_.
    const std::size_t length = s_ + extraLen;
    Release();
    p_ = fresh;
    s_ = length;
    c_ = capacity;
    return true;
}

bool datavect::reserve(std::size_t capacity)
{
    NOCRT_ASSERT(!af_, kSource);
    // Never shrinks: a request at or below the capacity succeeds without touching the buffer.
    return capacity <= c_ || Grow(capacity, nullptr, 0);
}

bool datavect::resize(std::size_t length, unsigned char fill)
{
    // Clearing the marker before the assertion makes resize(0) the way back from a failure.
    if (length == 0)
        af_ = 0;
    NOCRT_ASSERT(!af_, kSource);
    if (length > s_) {
        if (length > c_ && !Grow(length, nullptr, 0))
            return false;
        std::memset(p_ + s_, fill, length - s_);
    } else if (length < s_ && wf_) {
        // For example, with size 10 and capacity 16, resize(4) wipes bytes 4 to 15, twelve in all.
        wf_(p_ + length, c_ - length);
    }
    s_ = length;
    return true;
}

bool datavect::assign(const void* p, std::size_t n)
{
    NOCRT_ASSERT(!af_, kSource);
    if (n > c_) {
        // Copy before giving the old buffer (which p may point into) back.
        datavect fresh(wf_);
        // fresh keeps the same wipe function. On success, the move assignment releases, and so
        // wipes, the old buffer.
        if (!fresh.Grow(n, p, n)) {
            af_ = n;
            return false;
        }
        *this = std::move(fresh);
        return true;
    }
    // memmove, because p may overlap this buffer.
    if (n)
        std::memmove(p_, p, n);
    if (n < s_ && wf_)
        wf_(p_ + n, c_ - n);
    s_ = n;
    return true;
}

bool datavect::append(const void* p, std::size_t n)
{
    NOCRT_ASSERT(!af_, kSource);
    // Rejects an n for which s_ + n would wrap around SIZE_MAX.
    if (n > SIZE_MAX - s_) {
        af_ = SIZE_MAX;
        return false;
    }
    // Grows to exactly the new length, so every append past the capacity allocates again.
    if (s_ + n > c_)
        return Grow(s_ + n, p, n);
    if (n)
        std::memmove(p_ + s_, p, n);
    s_ += n;
    return true;
}
