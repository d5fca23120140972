#include "ruxapilib/reruvu/ssh/Cipher.h"

#include "ruxapilib/reruvu/ssh/KeyDerivation.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/arc4.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>

using CryptoPP::SecByteBlock;
using CryptoPP::StreamTransformation;

namespace SSH {

namespace {

using CipherFactory = std::unique_ptr<StreamTransformation> (*)(const SecByteBlock& key,
                                                                const SecByteBlock& iv,
                                                                bool decrypt);

template <class BlockCipher>
std::unique_ptr<StreamTransformation> MakeCbc(const SecByteBlock& key, const SecByteBlock& iv,
                                              bool decrypt)
{
    using Mode = CryptoPP::CBC_Mode<BlockCipher>;
    if (decrypt)
        return std::make_unique<typename Mode::Decryption>(key, key.size(), iv);
    return std::make_unique<typename Mode::Encryption>(key, key.size(), iv);
}

// RC4 is its own inverse; SSH's "arcfour" discards no keystream.
std::unique_ptr<StreamTransformation> MakeArcfour(const SecByteBlock& key, const SecByteBlock&,
                                                  bool)
{
    return std::make_unique<CryptoPP::Weak::ARC4>(key, key.size());
}

struct CipherSpec
{
    const char* name;
    size_t keyLength;
    size_t ivLength;
    CipherFactory make;  // null for "none"
};

const CipherSpec kCiphers[] = {
    {"aes256-cbc", 32, 16, MakeCbc<CryptoPP::Rijndael>},
    {"twofish256-cbc", 32, 16, MakeCbc<CryptoPP::Twofish>},
    {"twofish-cbc", 32, 16, MakeCbc<CryptoPP::Twofish>},
    {"aes128-cbc", 16, 16, MakeCbc<CryptoPP::Rijndael>},
    {"twofish128-cbc", 16, 16, MakeCbc<CryptoPP::Twofish>},
    {"blowfish-cbc", 16, 8, MakeCbc<CryptoPP::Blowfish>},
    {"3des-cbc", 24, 8, MakeCbc<CryptoPP::DES_EDE3>},
    {"arcfour", 16, 0, MakeArcfour},
    {"cast128-cbc", 16, 8, MakeCbc<CryptoPP::CAST128>},
    {"none", 0, 0, nullptr},
};

const CipherSpec* FindCipher(std::string_view name)
{
    for (const CipherSpec& spec : kCiphers)
        if (name == spec.name)
            return &spec;
    return nullptr;
}

const CipherSpec& RequireCipher(std::string_view name)
{
    const CipherSpec* spec = FindCipher(name);
    if (spec == nullptr)
        throw CryptoPP::InvalidArgument("SSH::Cipher: unsupported cipher type");
    return *spec;
}

}  // namespace

const char* Cipher::SupportedAlgorithms()
{
    return "aes256-cbc,twofish256-cbc,twofish-cbc,aes128-cbc,twofish128-cbc,blowfish-cbc,"
           "3des-cbc,arcfour,cast128-cbc,none";
}

bool Cipher::IsSupported(std::string_view name)
{
    return FindCipher(name) != nullptr;
}

Cipher::Cipher(CryptoPP::BufferedTransformation* attachment)
    : ProxyFilter(std::make_unique<CryptoPP::TransparentFilter>().release(), 0, 0, attachment),
      m_name("none")
{
}

Cipher::~Cipher()
{
    // The inner filter refers to m_cipher, which as a member of this class
    // would otherwise go first.
    SetFilter(nullptr);
}

void Cipher::SetAlgorithm(const std::string& name, CryptoPP::HashTransformation& hash,
                          const CryptoPP::Integer& K, const SecByteBlock& H,
                          const SecByteBlock& sessionId, int direction, bool decrypt)
{
    const CipherSpec& spec = RequireCipher(name);
    SecByteBlock key, iv;
    if (spec.keyLength != 0)
        key = DeriveKey(hash, K, H, sessionId, KeyLetter(ENCRYPTION_KEY_LETTER, direction),
                        spec.keyLength);
    if (spec.ivLength != 0)
        iv = DeriveKey(hash, K, H, sessionId, KeyLetter(IV_LETTER, direction), spec.ivLength);
    Install(spec.make ? spec.make(key, iv, decrypt) : nullptr, spec.name);
}

void Cipher::SetAlgorithmWithKey(const std::string& name, const SecByteBlock& key,
                                 const SecByteBlock& iv, bool decrypt)
{
    const CipherSpec& spec = RequireCipher(name);
    if (key.size() != spec.keyLength || iv.size() != spec.ivLength)
        throw CryptoPP::InvalidArgument("SSH::Cipher: wrong key or IV length for " + name);
    Install(spec.make ? spec.make(key, iv, decrypt) : nullptr, spec.name);
}

void Cipher::Install(std::unique_ptr<StreamTransformation> cipher, const char* name)
{
    // The new inner filter is in place before the old cipher goes, so the
    // inner filter never refers to a deleted cipher.
    std::unique_ptr<CryptoPP::Filter> inner;
    if (cipher)
        inner = std::make_unique<CryptoPP::StreamTransformationFilter>(
            *cipher, nullptr, CryptoPP::BlockPaddingSchemeDef::NO_PADDING);
    else
        inner = std::make_unique<CryptoPP::TransparentFilter>();
    SetFilter(inner.release());
    m_cipher = std::move(cipher);
    m_name = name;
}

unsigned int Cipher::BlockSize() const
{
    return m_cipher ? m_cipher->MandatoryBlockSize() : 1;
}

}  // namespace SSH
