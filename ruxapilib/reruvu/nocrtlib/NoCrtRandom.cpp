#include "ruxapilib/reruvu/nocrtlib/NoCrtRandom.h"

#include "ruxapilib/reruvu/nocrtlib/NoCrtOpCx.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include <string.h>
#include <sys/random.h>

namespace {

std::mutex g_lock;            // guards g_entries and the start-up probe
unsigned g_entries = 0;       // successful Init() calls not yet undone
std::atomic<bool> g_ready{false};

bool Fill(void* buffer, std::size_t length)
{
    auto* p = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t n = getrandom(p, length, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool NoCrtRandom::Init(NoCrtOpCx& opCx)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_entries == 0) {
        // The probe blocks only on a freshly booted machine whose entropy
        // pool is not yet seeded; after that the source never blocks.
        unsigned char probe[1];
        if (!Fill(probe, sizeof probe)) {
            opCx.AddError(kInitFailed);
            return false;
        }
        g_ready = true;
    }
    ++g_entries;
    return true;
}

void NoCrtRandom::Uninit()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_entries > 0 && --g_entries == 0)
        g_ready = false;
}

bool NoCrtRandom::GenRandom(void* buffer, std::size_t length, NoCrtOpCx& opCx)
{
    if (length == 0)
        return true;
    if (!g_ready) {
        opCx.AddError(kNotInitialized);
        return false;
    }
    if (!Fill(buffer, length)) {
        opCx.AddError(kGenFailed);
        return false;
    }
    return true;
}

void NoCrtRandom::RandomWipe(void* p, std::size_t n)
{
    if (!p || n == 0)
        return;
    if (!g_ready || !Fill(p, n))
        explicit_bzero(p, n);
}
