/*
 * Stores an exec channel's output in its SshExecRequest under the request's lock. maxOutput is
 * enforced by throwing and maxHeld by refusing the bytes; the other Crypto++ sink hooks are stubs.
 * After a refusal, HeldBack tells the channel to wait on the request's m_takenEvent, which
 * TakeOutput sets.
 */
#include "ruxapilib/reruvu/SshExecRecvSink.h"

#include <cstdint>

namespace {

const std::string kStderrChannel("\0\0\0\1", 4);

}  // namespace

SshExecRecvSink::OutputLimitExceeded::OutputLimitExceeded(std::int32_t limit)
    : std::runtime_error("The answer exceeded the limit of " + std::to_string(limit) + " bytes")
{
}

size_t SshExecRecvSink::ChannelPut2(const std::string& channel, const CryptoPP::byte* inString, size_t length,
                                    int, bool)
{
    std::uint8_t stream;
    if (channel.empty())
        stream = SshExecRequest::STDOUT;
    else if (channel == kStderrChannel)
        stream = SshExecRequest::STDERR;
    else
        return 0;

    SshExecRequest& request = *m_request;
    CriticalSectionLock lock(request.lock);
    // Empty chunks say nothing; the reader would skip them anyway.
    if (request.finished || length == 0)
        return 0;
    // Unsigned arithmetic: with maxOutput 100 and outputTotal 90, 10 bytes remain, so a 10-byte
    // chunk is stored and an 11-byte chunk throws.
    if (request.maxOutput >= 0 && length > static_cast<std::uint32_t>(request.maxOutput) - request.outputTotal)
        throw OutputLimitExceeded(request.maxOutput);
    // Reset under the lock the taker sets it under: a take after this
    // check wakes the channel, one before it left room.
    m_heldBack = request.maxHeld != 0 && request.outputHeld >= request.maxHeld;
    if (m_heldBack) {
        // Reset before returning, so the channel's wait on m_takenEvent blocks until a TakeOutput
        // after this point sets it.
        request.m_takenEvent.Reset();
        // Following Crypto++'s convention, the returned count is the bytes not taken, so the
        // channel keeps all of them to offer again.
        return length;
    }
    request.outputChunks.push_back({stream, std::string(reinterpret_cast<const char*>(inString), length)});
    request.outputHeld += static_cast<std::uint32_t>(length);
    request.outputTotal += static_cast<std::uint32_t>(length);
    // Wakes a reader waiting for output; TakeOutput resets the event under the same lock.
    request.m_outputEvent.Set();
    return 0;
}

CryptoPP::byte* SshExecRecvSink::ChannelCreatePutSpace(const std::string&, size_t& size)
{
    size = 0;
    return nullptr;
}

bool SshExecRecvSink::ChannelFlush(const std::string&, bool, int, bool)
{
    return false;
}

bool SshExecRecvSink::ChannelMessageSeriesEnd(const std::string&, int, bool)
{
    return false;
}
