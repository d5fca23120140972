#include "ruxapilib/reruvu/SshExecRecvSink.h"

#include <cstdint>

namespace {

const std::string kStderrChannel("\0\0\0\1", 4);

}  // namespace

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
    if (request.maxOutput >= 0) {
        const std::uint32_t limit = static_cast<std::uint32_t>(request.maxOutput);
        const std::uint32_t room = request.outputTotal < limit ? limit - request.outputTotal : 0;
        if (length > room)
            length = room;
    }
    // Empty chunks say nothing; the reader would skip them anyway.
    if (length == 0)
        return 0;
    request.outputChunks.push_back({stream, std::string(reinterpret_cast<const char*>(inString), length)});
    request.outputTotal += static_cast<std::uint32_t>(length);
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
