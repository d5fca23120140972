#include "ruxapilib/reruvu/ssh/Compressor.h"

#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"

#include <cryptopp/osrng.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

using SshTest::Bytes;

namespace {

// The peer's side, played by the zlib library itself: one stream per
// direction, each packet flushed or inflated with Z_SYNC_FLUSH.
class ZlibStream
{
public:
    explicit ZlibStream(bool deflating) : m_deflating(deflating)
    {
        const int rc = deflating ? deflateInit(&m_z, 6) : inflateInit(&m_z);
        EXPECT_EQ(Z_OK, rc);
    }
    ~ZlibStream() { m_deflating ? deflateEnd(&m_z) : inflateEnd(&m_z); }

    // Everything that can be produced from `in` right now. A stream end
    // would be a fault here: the stream must run on to the next packet.
    std::string Process(const std::string& in)
    {
        m_z.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(in.data()));
        m_z.avail_in = uInt(in.size());
        std::string out;
        char buffer[4096];
        for (;;) {
            m_z.next_out = reinterpret_cast<Bytef*>(buffer);
            m_z.avail_out = sizeof buffer;
            const int rc = m_deflating ? deflate(&m_z, Z_SYNC_FLUSH) : inflate(&m_z, Z_SYNC_FLUSH);
            EXPECT_TRUE(rc == Z_OK || rc == Z_BUF_ERROR) << "zlib returned " << rc;
            out.append(buffer, sizeof buffer - m_z.avail_out);
            if (rc != Z_OK || (m_z.avail_in == 0 && m_z.avail_out != 0))
                break;
        }
        return out;
    }

private:
    z_stream m_z{};
    bool m_deflating;
};

// Payloads as a session sends them: repeated text (the second copy should
// cost almost nothing once the dictionary carries over), incompressible
// bytes larger than the window, and text again.
std::vector<std::string> Packets()
{
    std::string text;
    unsigned int seed = 12345;
    for (int i = 0; text.size() < 1500; ++i) {
        seed = seed * 1103515245u + 12345u;
        text += "row " + std::to_string(i) + "\tAddSystem\thost" + std::to_string(seed) + "\n";
    }
    std::string noise(40000, '\0');
    CryptoPP::AutoSeededRandomPool().GenerateBlock(reinterpret_cast<CryptoPP::byte*>(noise.data()), noise.size());
    return {text, text, "x", noise, text.substr(100, 700)};
}

std::string Take(std::string& s)
{
    std::string taken;
    taken.swap(s);
    return taken;
}

}  // namespace

TEST(Compressor, ZlibInflatesEachOfOurPacketsAtOnce)
{
    std::string wire;
    CryptoPP::StringSink sink(wire);
    SSH::Compressor compressor(-1);
    compressor.SetOutput(sink);
    compressor.SetAlgorithm("zlib", true);
    ZlibStream peer(false);

    std::vector<size_t> sizes;
    for (const std::string& payload : Packets()) {
        compressor.Put(Bytes(payload), payload.size() / 2);
        compressor.Put(Bytes(payload) + payload.size() / 2, payload.size() - payload.size() / 2);
        compressor.MessageEnd();  // must not end the stream
        compressor.Flush(true);
        sizes.push_back(wire.size());
        EXPECT_EQ(payload, peer.Process(Take(wire)));
    }
    EXPECT_LT(sizes[1], sizes[0] / 10) << "dictionary did not carry over";

    // New keys, new stream: a fresh zlib header that a fresh peer inflates.
    compressor.SetAlgorithm("zlib", true);
    compressor.Put(Bytes("again"), 5);
    compressor.Flush(true);
    EXPECT_EQ(0x68, CryptoPP::byte(wire[0]));
    EXPECT_EQ("again", ZlibStream(false).Process(wire));
}

TEST(Compressor, InflatesZlibSyncFlushedPacketsAtOnce)
{
    std::string payloadOut;
    CryptoPP::StringSink sink(payloadOut);
    SSH::Compressor decompressor(-1);
    decompressor.SetOutput(sink);
    decompressor.SetAlgorithm("zlib", false);
    ZlibStream peer(true);

    for (const std::string& payload : Packets()) {
        const std::string packet = peer.Process(payload);
        decompressor.Put(Bytes(packet), packet.size() / 2);
        decompressor.Put(Bytes(packet) + packet.size() / 2, packet.size() - packet.size() / 2);
        decompressor.MessageEnd();
        decompressor.Flush(true);
        EXPECT_EQ(payload, Take(payloadOut));
    }
}

// zlib@openssh.com runs in clear until authentication has succeeded and
// then starts its stream, in both directions; a second start changes
// nothing.
TEST(Compressor, DelayedZlibStartsWhenAuthenticationHasSucceeded)
{
    for (bool compress : {true, false}) {
        SCOPED_TRACE(compress ? "compressing" : "decompressing");
        std::string out;
        CryptoPP::StringSink sink(out);
        SSH::Compressor compressor(-1);
        compressor.SetOutput(sink);
        compressor.SetAlgorithm("zlib@openssh.com", compress);
        ZlibStream peer(!compress);
        auto packet = [&](const std::string& payload) {
            const std::string in = compress ? payload : peer.Process(payload);
            compressor.Put(Bytes(in), in.size());
            compressor.Flush(true);
            return compress ? peer.Process(Take(out)) : Take(out);
        };

        compressor.Put(Bytes("in clear"), 8);
        compressor.Flush(true);
        EXPECT_EQ("in clear", Take(out));
        EXPECT_FALSE(compressor.Active());
        compressor.StartDelayed();
        EXPECT_TRUE(compressor.Active());
        EXPECT_EQ("first", packet("first"));
        compressor.StartDelayed();
        EXPECT_EQ("second", packet("second"));
    }
}

// The zlib header tells the window (2^14: CMF 0x68) and the level class.
TEST(Compressor, WindowAndLevelShowInTheHeader)
{
    const struct { int level; int levelClass; } cases[] = {{-1, 2}, {1, 1}, {4, 2}, {9, 3}};
    for (const auto& c : cases) {
        std::string wire;
        CryptoPP::StringSink sink(wire);
        SSH::Compressor compressor(c.level);
        compressor.SetOutput(sink);
        compressor.SetAlgorithm("zlib", true);
        compressor.Put(Bytes("x"), 1);
        compressor.Flush(true);
        ASSERT_GE(wire.size(), 2u);
        EXPECT_EQ(0x68, CryptoPP::byte(wire[0])) << c.level;
        EXPECT_EQ(c.levelClass, CryptoPP::byte(wire[1]) >> 6) << c.level;
    }
}

TEST(Compressor, NoneAndUnknownNames)
{
    std::string out;
    CryptoPP::StringSink sink(out);
    SSH::Compressor compressor(-1);
    compressor.SetOutput(sink);
    compressor.Put(Bytes("plain"), 5);
    EXPECT_EQ("plain", out);

    for (const char* name : {"zlib@openssh", "ZLIB", ""}) {
        try {
            compressor.SetAlgorithm(name, true);
            ADD_FAILURE() << name;
        } catch (const CryptoPP::InvalidArgument& e) {
            EXPECT_STREQ("SSH::Compressor: unsupported compression algorithm", e.what());
        }
    }
    compressor.SetAlgorithm("zlib", true);
    compressor.SetAlgorithm("none", true);
    compressor.Put(Bytes("again"), 5);
    EXPECT_EQ("plainagain", out);
    EXPECT_STREQ("zlib@openssh.com,zlib,none", SSH::Compressor::SupportedAlgorithms());
}
