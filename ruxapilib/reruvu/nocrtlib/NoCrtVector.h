#pragma once

#include "ruxapilib/reruvu/nocrtlib/NoCrtAssert.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

// Growable array that reports allocation failure instead of throwing: a
// failed push_back() returns false and sets the marker; the elements already
// held stay readable. Elements are relocated by their move constructor,
// which must not throw.
template <class T>
class NoCrtVector
{
    static_assert(std::is_nothrow_move_constructible<T>::value,
                  "elements are relocated without a way to report failure");

public:
    NoCrtVector() = default;
    ~NoCrtVector()
    {
        for (std::size_t i = 0; i < s_; ++i)
            p_[i].~T();
        std::free(p_);
    }
    NoCrtVector(const NoCrtVector&) = delete;
    NoCrtVector& operator=(const NoCrtVector&) = delete;

    bool AllocFailed() const { return af_; }
    std::size_t size() const { return s_; }
    bool empty() const { return s_ == 0; }

    const T& operator[](std::size_t i) const
    {
        NOCRT_ASSERT(i<s_, "NoCrtVector.h");
        return p_[i];
    }

    bool push_back(T&& value)
    {
        if (s_ == c_ && !Grow(c_ ? 2 * c_ : 4))
            return false;
        new (p_ + s_) T(std::move(value));
        ++s_;
        return true;
    }

private:
    bool Grow(std::size_t capacity)
    {
        T* q = static_cast<T*>(std::malloc(capacity * sizeof(T)));
        if (!q) {
            af_ = true;
            return false;
        }
        for (std::size_t i = 0; i < s_; ++i) {
            new (q + i) T(std::move(p_[i]));
            p_[i].~T();
        }
        std::free(p_);
        p_ = q;
        c_ = capacity;
        return true;
    }

    bool af_ = false;
    T* p_ = nullptr;
    std::size_t s_ = 0;
    std::size_t c_ = 0;
};
