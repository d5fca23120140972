#pragma once

// The compression (outgoing) or decompression (incoming) of one direction.
//
// A ProxyFilter whose output goes wherever SetOutput() points it; the
// packet layer points it for each packet. One zlib stream runs per
// direction and key set: message ends are not passed inside, so no stream
// end is ever written and the dictionary carries over from packet to
// packet. Compressed output appears only when the filter is flushed: a
// hard flush (Flush(true)) after each payload emits everything pending up
// to a byte boundary, as zlib's sync flush does, so the peer can inflate
// the packet at once; on the incoming side the same hard flush makes
// everything decodable come out.
//
// "zlib@openssh.com" is zlib that starts only once user authentication
// has succeeded: until StartDelayed() it passes bytes unchanged.
//
// Starts as "none": bytes pass unchanged.

#include <cryptopp/filters.h>

#include <string>
#include <string_view>

namespace SSH {

class Compressor : public CryptoPP::ProxyFilter
{
public:
    // The names SetAlgorithm accepts, in the engine's order of preference.
    static const char* SupportedAlgorithms();
    static bool IsSupported(std::string_view name);

    // A negative level means the default deflate level, 4.
    explicit Compressor(int compressionLevel);

    // Where the (de)compressed bytes go from now on; data only, so no
    // signal of the filter leaves the packet path.
    void SetOutput(CryptoPP::BufferedTransformation& target) { m_output->Redirect(target); }

    // Starts a fresh stream: a compressor (deflate level as above, window
    // 2^14 bytes) when compress is true, a decompressor otherwise; for a
    // delayed algorithm, not before StartDelayed(). Throws
    // CryptoPP::InvalidArgument "SSH::Compressor: unsupported compression
    // algorithm" for an unknown name, leaving the current configuration.
    void SetAlgorithm(const std::string& name, bool compress);
    // Authentication has succeeded: a delayed algorithm starts now. Does
    // nothing otherwise, and nothing the second time.
    void StartDelayed();

    int CompressionLevel() const { return m_level; }
    const std::string& Name() const { return m_name; }
    // Whether bytes are being (de)compressed rather than passed unchanged.
    bool Active() const { return m_active; }

protected:
    void FirstPut(const CryptoPP::byte*) override {}
    void LastPut(const CryptoPP::byte*, size_t) override {}

private:
    void Start();

    int m_level;
    std::string m_name;
    bool m_compress = false;
    bool m_active = false;
    bool m_delayed = false;
    CryptoPP::Redirector* m_output;  // owned as the attachment
};

}  // namespace SSH
