#pragma once

// Where an exec channel delivers what the command writes: standard output
// (the channel's data) and standard error (extended data of type 1) go
// into the request as they arrive, up to the request's maxOutput. While
// the request holds its maxHeld, output is refused (the channel keeps it
// and grows its window no further) until the application takes some.

#include "ruxapilib/reruvu/SshExecRequest.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"

#include <cryptopp/simple.h>

#include <cstdint>
#include <stdexcept>
#include <string>

class SshExecRecvSink : public CryptoPP::Multichannel<CryptoPP::Sink>
{
public:
    explicit SshExecRecvSink(const RefPtr<SshExecRequest>& request) : m_request(request) {}

    // Thrown for output beyond the request's maxOutput; the channel then
    // fails the request with what().
    class OutputLimitExceeded : public std::runtime_error
    {
    public:
        explicit OutputLimitExceeded(std::int32_t limit);
    };

    // The channel name is the stream: empty for standard output, the
    // extended data type 1 as 4 bytes big-endian for standard error;
    // anything else is dropped. Output that would take both streams
    // together past the request's maxOutput throws OutputLimitExceeded and
    // is not stored; nothing is stored once the request has finished.
    // Never blocks: returns 0 when the output is stored or dropped, length
    // when it is refused because the request holds maxHeld bytes.
    size_t ChannelPut2(const std::string& channel, const CryptoPP::byte* inString, size_t length, int messageEnd,
                       bool blocking) override;

    // Nothing else is taken: no put space, flushes and series ends are
    // accepted and ignored.
    CryptoPP::byte* ChannelCreatePutSpace(const std::string& channel, size_t& size) override;
    bool ChannelFlush(const std::string& channel, bool hardFlush, int propagation = -1,
                      bool blocking = true) override;
    bool ChannelMessageSeriesEnd(const std::string& channel, int propagation = -1, bool blocking = true) override;
    bool IsolatedFlush(bool, bool) override { return false; }

    // The last output was refused for want of room: the channel waits for
    // the request's m_takenEvent. Worker thread only.
    bool HeldBack() const { return m_heldBack; }

private:
    RefPtr<SshExecRequest> m_request;
    bool m_heldBack = false;
};
