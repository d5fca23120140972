#pragma once

// Where an exec channel delivers what the command writes: standard output
// (the channel's data) and standard error (extended data of type 1) go
// into the request as they arrive, within the request's output cap.

#include "ruxapilib/reruvu/SshExecRequest.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"

#include <cryptopp/simple.h>

#include <string>

class SshExecRecvSink : public CryptoPP::Multichannel<CryptoPP::Sink>
{
public:
    explicit SshExecRecvSink(const RefPtr<SshExecRequest>& request) : m_request(request) {}

    // The channel name is the stream: empty for standard output, the
    // extended data type 1 as 4 bytes big-endian for standard error;
    // anything else is dropped. Bytes beyond the request's maxOutput (both
    // streams together) are dropped. Never blocks: returns 0.
    size_t ChannelPut2(const std::string& channel, const CryptoPP::byte* inString, size_t length, int messageEnd,
                       bool blocking) override;

    // Nothing else is taken: no put space, flushes and series ends are
    // accepted and ignored.
    CryptoPP::byte* ChannelCreatePutSpace(const std::string& channel, size_t& size) override;
    bool ChannelFlush(const std::string& channel, bool hardFlush, int propagation = -1,
                      bool blocking = true) override;
    bool ChannelMessageSeriesEnd(const std::string& channel, int propagation = -1, bool blocking = true) override;
    bool IsolatedFlush(bool, bool) override { return false; }

private:
    RefPtr<SshExecRequest> m_request;
};
