#pragma once

#include <cstddef>

class NoCrtOpCx;

// Process-wide source of cryptographically strong random bytes (the kernel's
// getrandom()), for sealed secret blocks and for wiping freed memory. The SSH
// protocol's own randomness comes from Crypto++'s generators, not from here.
//
// Init() and Uninit() are counted: the source is usable from the first
// successful Init() until the matching last Uninit(). Failures return false
// with a text in the context; nothing here throws.
class NoCrtRandom
{
public:
    // Error texts added to the context.
    static constexpr const char* kInitFailed = "NoCrtRandom::Init() - getrandom() failed";
    static constexpr const char* kNotInitialized = "NoCrtRandom::GenRandom() - not initialized";
    static constexpr const char* kGenFailed = "NoCrtRandom::GenRandom() - getrandom() failed";

    static bool Init(NoCrtOpCx& opCx);
    // Call once per successful Init().
    static void Uninit();

    // Fills buffer with length random bytes; length 0 succeeds at once. Any
    // thread may call it once an Init() has returned true.
    static bool GenRandom(void* buffer, std::size_t length, NoCrtOpCx& opCx);

    // datavect wipe function: random bytes, or zeros when the source is not
    // usable.
    static void RandomWipe(void* p, std::size_t n);
};
