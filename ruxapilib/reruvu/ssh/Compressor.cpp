#include "ruxapilib/reruvu/ssh/Compressor.h"

#include <cryptopp/zlib.h>

#include <memory>

namespace SSH {

namespace {

constexpr int kDefaultDeflateLevel = 4;
constexpr unsigned int kLog2WindowSize = 14;

}  // namespace

const char* Compressor::SupportedAlgorithms()
{
    return "zlib,none";
}

bool Compressor::IsSupported(std::string_view name)
{
    return name == "zlib" || name == "none";
}

Compressor::Compressor(int compressionLevel, CryptoPP::BufferedTransformation* attachment)
    : ProxyFilter(std::make_unique<CryptoPP::TransparentFilter>().release(), 0, 0, attachment),
      m_level(compressionLevel),
      m_name("none")
{
}

void Compressor::SetAlgorithm(const std::string& name, bool compress)
{
    std::unique_ptr<CryptoPP::Filter> inner;
    if (name == "none") {
        inner = std::make_unique<CryptoPP::TransparentFilter>();
    } else if (name == "zlib") {
        if (compress)
            inner = std::make_unique<CryptoPP::ZlibCompressor>(
                nullptr, m_level < 0 ? kDefaultDeflateLevel : m_level, kLog2WindowSize, true);
        else
            inner = std::make_unique<CryptoPP::ZlibDecompressor>(nullptr, false);
    } else {
        throw CryptoPP::InvalidArgument("SSH::Compressor: unsupported compression algorithm");
    }
    SetFilter(inner.release());
    m_name = name;
}

}  // namespace SSH
