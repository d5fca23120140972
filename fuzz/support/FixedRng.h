#pragma once

// A random generator for targets: a run must repeat exactly, so the same
// input gives the same padding, key pairs and signatures.

#include <cryptopp/aes.h>
#include <cryptopp/cryptlib.h>
#include <cryptopp/modes.h>

#include <cstring>

namespace ruxfuzz {

// AES in OFB mode under a fixed key: a repeatable stream of random bytes.
class FixedRng : public CryptoPP::RandomNumberGenerator
{
public:
    explicit FixedRng(CryptoPP::byte seed = 0)
    {
        CryptoPP::byte key[16] = {seed};
        CryptoPP::byte iv[16] = {};
        m_stream.SetKeyWithIV(key, sizeof key, iv, sizeof iv);
    }
    void GenerateBlock(CryptoPP::byte* output, size_t size) override
    {
        std::memset(output, 0, size);
        m_stream.ProcessString(output, size);
    }

private:
    CryptoPP::OFB_Mode<CryptoPP::AES>::Encryption m_stream;
};

}  // namespace ruxfuzz
