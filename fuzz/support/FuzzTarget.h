#pragma once

// Shared by every fuzz target: the entry point's declaration, the check that
// turns a broken invariant into a crash the fuzzer records, and a reader that
// cuts one input into the pieces a target needs.
//
// A target lets through only the exceptions its code documents; any other
// exception leaves LLVMFuzzerTestOneInput and ends the process, which the
// fuzzer and the corpus replay both report as a failure.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace ruxfuzz {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: fuzz invariant broken: %s\n", file, line, condition);
    std::abort();
}

// Cuts an input into a few small numbers and texts. Once the bytes run out
// every read gives zero or the empty text, so any input is usable.
class Input
{
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), left_(size) {}

    std::uint8_t Byte()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *p_++;
    }

    bool Bool() { return Byte() & 1; }

    // Four bytes, little-endian.
    std::uint32_t Uint32()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= std::uint32_t(Byte()) << (8 * i);
        return value;
    }

    std::uint64_t Uint64() { return Uint32() | (std::uint64_t(Uint32()) << 32); }

    // The bytes up to the next `separator` (which is dropped), or all that
    // is left.
    std::string Until(char separator)
    {
        const void* found = left_ ? std::memchr(p_, separator, left_) : nullptr;
        const std::size_t n = found ? static_cast<const std::uint8_t*>(found) - p_ : left_;
        std::string text(reinterpret_cast<const char*>(p_), n);
        Skip(found ? n + 1 : n);
        return text;
    }

    // Up to n bytes, fewer when the input ends first.
    std::string Bytes(std::size_t n)
    {
        n = n < left_ ? n : left_;
        std::string text(reinterpret_cast<const char*>(p_), n);
        Skip(n);
        return text;
    }

    std::string Rest()
    {
        std::string text(reinterpret_cast<const char*>(p_), left_);
        Skip(left_);
        return text;
    }

    std::size_t Left() const { return left_; }
    const std::uint8_t* Data() const { return p_; }
    void Skip(std::size_t n)
    {
        n = n < left_ ? n : left_;
        p_ += n;
        left_ -= n;
    }

private:
    const std::uint8_t* p_;
    std::size_t left_;
};

}  // namespace ruxfuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? void() : ::ruxfuzz::Fail(#condition, __FILE__, __LINE__))
