/*
 * Chooses, by negotiated name, whether one direction's bytes pass through a transparent filter or
 * through a zlib compressor or decompressor. It does so by swapping the proxy's inner filter,
 * while the attached redirector keeps pointing at the packet layer's target. SetAlgorithm resets
 * to pass-through and starts zlib at once for plain "zlib"; the delayed row waits for
 * StartDelayed.
 */
#include "ruxapilib/reruvu/ssh/Compressor.h"

#include "ruxapilib/reruvu/ssh/AlgorithmTable.h"

#include <cryptopp/zlib.h>

#include <memory>

namespace SSH {

namespace {

constexpr int kDefaultDeflateLevel = 4;
// A window of 2^14 = 16384 bytes.
constexpr unsigned int kLog2WindowSize = 14;

struct CompressionSpec
{
    const char* name;
    bool zlib;
    bool delayed;  // starts once user authentication has succeeded
};

const CompressionSpec kCompressions[] = {
    {"zlib@openssh.com", true, true},
    {"zlib", true, false},
    {"none", false, false},
};

}  // namespace

const char* Compressor::SupportedAlgorithms()
{
    static const std::string names = AlgorithmNames(kCompressions);
    return names.c_str();
}

bool Compressor::IsSupported(std::string_view name)
{
    return FindAlgorithm(kCompressions, name) != nullptr;
}

Compressor::Compressor(int compressionLevel)
    : ProxyFilter(std::make_unique<CryptoPP::TransparentFilter>().release(), 0, 0, nullptr),
      m_level(compressionLevel),
      m_name("none"),
      m_output(new CryptoPP::Redirector())
{
    m_output->SetBehavior(CryptoPP::Redirector::DATA_ONLY);
    // Detach makes the redirector this filter's attachment, so the filter owns and deletes it;
    // m_output only borrows it.
    Detach(m_output);
}

void Compressor::SetAlgorithm(const std::string& name, bool compress)
{
    const CompressionSpec* spec = FindAlgorithm(kCompressions, name);
    if (spec == nullptr)
        throw CryptoPP::InvalidArgument("SSH::Compressor: unsupported compression algorithm");
    m_name = name;
    m_compress = compress;
    m_active = false;
    m_delayed = spec->zlib && spec->delayed;
    // Drops any earlier stream before a new one may start; for "none" and for a delayed algorithm
    // this pass-through stays until Start.
    SetFilter(new CryptoPP::TransparentFilter);
    if (spec->zlib && !spec->delayed)
        Start();
}

void Compressor::StartDelayed()
{
    if (m_delayed && !m_active)
        Start();
}

void Compressor::Start()
{
    std::unique_ptr<CryptoPP::Filter> inner;
    if (m_compress)
        inner = std::make_unique<CryptoPP::ZlibCompressor>(nullptr, m_level < 0 ? kDefaultDeflateLevel : m_level,
                                                           kLog2WindowSize, true);
    else
        inner = std::make_unique<CryptoPP::ZlibDecompressor>(nullptr, false);
    SetFilter(inner.release());
    m_active = true;
}

}  // namespace SSH
