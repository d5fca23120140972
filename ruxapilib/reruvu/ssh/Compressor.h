#pragma once

// The compression (outgoing) or decompression (incoming) of one direction.
//
// A ProxyFilter whose inner filter is swapped at every NEWKEYS. One zlib
// stream runs per direction and key set: message ends are not passed
// inside, so no stream end is ever written and the dictionary carries over
// from packet to packet. Compressed output appears only when the filter is
// flushed: a hard flush (Flush(true)) after each payload emits everything
// pending up to a byte boundary, as zlib's sync flush does, so the peer can
// inflate the packet at once; on the incoming side the same hard flush
// makes everything decodable come out.
//
// Starts as "none": bytes pass unchanged.

#include <cryptopp/filters.h>

#include <string>
#include <string_view>

namespace SSH {

class Compressor : public CryptoPP::ProxyFilter
{
public:
    // "zlib,none".
    static const char* SupportedAlgorithms();
    static bool IsSupported(std::string_view name);

    // A negative level means the default deflate level, 4.
    explicit Compressor(int compressionLevel,
                        CryptoPP::BufferedTransformation* attachment = nullptr);

    // Starts a fresh stream: a compressor (deflate level as above, window
    // 2^14 bytes) when compress is true, a decompressor otherwise. Throws
    // CryptoPP::InvalidArgument "SSH::Compressor: unsupported compression
    // algorithm" for an unknown name, leaving the current configuration.
    void SetAlgorithm(const std::string& name, bool compress);

    int CompressionLevel() const { return m_level; }
    const std::string& Name() const { return m_name; }

protected:
    void FirstPut(const CryptoPP::byte*) override {}
    void LastPut(const CryptoPP::byte*, size_t) override {}

private:
    int m_level;
    std::string m_name;
};

}  // namespace SSH
