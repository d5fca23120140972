// What an exec channel's sink keeps of the command's output.

#include "ruxapilib/reruvu/SshExecRecvSink.h"

#include <gtest/gtest.h>

namespace {

const std::string kStdout;
const std::string kStderr("\0\0\0\1", 4);

// The request's chunks as "stream:bytes" items.
std::string Stored(const SshExecRequest& request)
{
    std::string text;
    for (const SshExecRequest::OutputChunk& chunk : request.outputChunks)
        text += (text.empty() ? "" : " ") + std::to_string(chunk.stream) + ":" + chunk.bytes;
    return text;
}

}  // namespace

// Both streams are kept in arrival order; output past maxOutput is not
// cut to fit but refused, the part before it kept; a finished request
// takes nothing more.
TEST(SshExecRecvSink, KeepsBothStreamsInOrderUpToTheLimit)
{
    struct Put
    {
        std::string channel;
        std::string bytes;
    };
    const std::vector<Put> puts = {
        {kStdout, "abc"},
        {kStderr, "warn"},
        {std::string("\0\0\0\2", 4), "other extended type"},
        {"x", "unknown channel"},
        {kStdout, ""},
        {kStdout, "defg"},
    };
    struct Case
    {
        std::int32_t maxOutput;
        std::string stored;
        std::string refused;  // the put refused, if any
    };
    const Case cases[] = {
        {-1, "0:abc 1:warn 0:defg", ""},
        {0, "", "abc"},
        {3, "0:abc", "warn"},
        {5, "0:abc", "warn"},
        {8, "0:abc 1:warn", "defg"},
        {11, "0:abc 1:warn 0:defg", ""},
    };
    for (const Case& c : cases) {
        RefPtr<SshExecRequest> request(new SshExecRequest());
        request->maxOutput = c.maxOutput;
        SshExecRecvSink sink(request);
        std::string refused;
        for (const Put& put : puts) {
            try {
                EXPECT_EQ(sink.ChannelPut2(put.channel, reinterpret_cast<const CryptoPP::byte*>(put.bytes.data()),
                                           put.bytes.size(), 0, false),
                          0u);
            } catch (const SshExecRecvSink::OutputLimitExceeded& e) {
                EXPECT_EQ(e.what(), "The answer exceeded the limit of " + std::to_string(c.maxOutput) + " bytes");
                refused = put.bytes;
                break;  // the channel then stops delivering
            }
        }
        EXPECT_EQ(Stored(*request), c.stored) << "maxOutput " << c.maxOutput;
        EXPECT_EQ(refused, c.refused) << "maxOutput " << c.maxOutput;
        size_t total = 0;
        for (const auto& chunk : request->outputChunks)
            total += chunk.bytes.size();
        EXPECT_EQ(request->outputTotal, total);
    }

    RefPtr<SshExecRequest> finished(new SshExecRequest());
    SshExecRecvSink sink(finished);
    finished->Finish();
    EXPECT_EQ(sink.ChannelPut2(kStdout, reinterpret_cast<const CryptoPP::byte*>("late"), 4, 0, false), 0u);
    EXPECT_EQ(Stored(*finished), "");
}

// The end-of-file and close signals of a channel reach the sink as an
// empty message end and a series end; they leave no trace.
TEST(SshExecRecvSink, SignalsAreAccepted)
{
    RefPtr<SshExecRequest> request(new SshExecRequest());
    SshExecRecvSink sink(request);
    EXPECT_EQ(sink.Put2(nullptr, 0, -1, false), 0u);
    EXPECT_FALSE(sink.MessageSeriesEnd(-1, false));
    EXPECT_FALSE(sink.Flush(true));
    size_t size = 100;
    EXPECT_EQ(sink.CreatePutSpace(size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(request->outputChunks.empty());
}
