/*
 * Seals and opens byte blocks. Encrypt lays out the prefix, plain text and seed in one buffer,
 * encrypts the prefix and plain text in place with AES-CFB, then tags everything before the tag.
 * Decrypt checks the tag before it decrypts anything, then strips the prefix by its stored length.
 * Both use SHA-256 of the key text as both the AES-256 key and the HMAC key.
 */
#include "ruxapilib/reruvu/sshkeys/EncryptDecrypt.h"

#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <cstring>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

// With L mod 15 in the range 0 to 14, the prefix runs from 4 to 18, so P - 3 (1 to 15) fits in the
// low nibble.
constexpr std::size_t kMaxPrefix = 18;

SecByteBlock CipherKey(const SecByteBlock& key)
{
    SecByteBlock digest(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(digest, key.data(), key.size());
    return digest;
}

// The two halves of SHA-256(seed) folded into one AES block.
SecByteBlock IvFromSeed(const byte* seed)
{
    SecByteBlock digest(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(digest, seed, EncryptDecrypt::kSeedSize);
    SecByteBlock iv(CryptoPP::AES::BLOCKSIZE);
    // Byte i of the IV is digest byte i XORed with digest byte i + 16.
    for (std::size_t i = 0; i < iv.size(); ++i)
        iv[i] = digest[i] ^ digest[i + CryptoPP::AES::BLOCKSIZE];
    return iv;
}

void Tag(const SecByteBlock& cipherKey, const byte* data, std::size_t length, byte* tag)
{
    CryptoPP::HMAC<CryptoPP::SHA1> mac(cipherKey, cipherKey.size());
    mac.CalculateDigest(tag, data, length);
}

[[noreturn]] void IncorrectKey()
{
    throw CryptoPP::InvalidArgument("incorrect key");
}

}  // namespace

SecByteBlock EncryptDecrypt::Encrypt(const SecByteBlock& plain, const SecByteBlock& key)
{
    // For 32 plain bytes, 32 mod 15 is 2, so the prefix is 16 and the sealed block is 16 + 32 + 8
    // + 20 = 76 bytes.
    const std::size_t prefix = kMaxPrefix - plain.size() % 15;
    const std::size_t streamLength = prefix + plain.size();
    SecByteBlock sealed(streamLength + kSeedSize + kTagSize);

    CryptoPP::AutoSeededRandomPool rng;
    rng.GenerateBlock(sealed, prefix);
    const byte r = sealed[0];
    // The high nibble keeps random bits mixed from both nibbles of r, and the low nibble stores P
    // - 3; a prefix of 16 gives a low nibble of 13.
    sealed[0] = byte((((r >> 4) ^ r) & 0x0F) << 4 | (prefix - 3));
    if (!plain.empty())
        std::memcpy(sealed + prefix, plain.data(), plain.size());
    byte* seed = sealed + streamLength;
    rng.GenerateBlock(seed, kSeedSize);

    const SecByteBlock cipherKey = CipherKey(key);
    CryptoPP::CFB_Mode<CryptoPP::AES>::Encryption cfb(cipherKey, cipherKey.size(),
                                                       IvFromSeed(seed));
    // Only the prefix and plain text are encrypted; the seed stays in the clear after them so
    // Decrypt can rebuild the IV.
    cfb.ProcessString(sealed, streamLength);
    // The tag covers the ciphertext and the seed and is written right after the seed, at the very
    // end.
    Tag(cipherKey, sealed, streamLength + kSeedSize, seed + kSeedSize);
    return sealed;
}

SecByteBlock EncryptDecrypt::Decrypt(const SecByteBlock& sealed, const SecByteBlock& key)
{
    if (sealed.size() < kMinSealedSize)
        IncorrectKey();
    // This cannot wrap: the size is at least 46, which leaves at least 18 stream bytes.
    const std::size_t streamLength = sealed.size() - kSeedSize - kTagSize;
    const byte* seed = sealed + streamLength;

    const SecByteBlock cipherKey = CipherKey(key);
    byte tag[kTagSize];
    Tag(cipherKey, sealed, streamLength + kSeedSize, tag);
    // VerifyBufsEqual compares in constant time; on a mismatch nothing is decrypted.
    if (!CryptoPP::VerifyBufsEqual(tag, seed + kSeedSize, kTagSize))
        IncorrectKey();

    // The stream is copied so the caller's block stays sealed.
    SecByteBlock stream(sealed.data(), streamLength);
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption cfb(cipherKey, cipherKey.size(),
                                                       IvFromSeed(seed));
    cfb.ProcessString(stream, stream.size());
    // The low nibble maps to a prefix of 3 to 18; for example, 13 gives 16.
    const std::size_t prefix = (stream[0] & 0x0F) + 3;
    if (prefix > streamLength)
        IncorrectKey();
    return SecByteBlock(stream + prefix, streamLength - prefix);
}

}  // namespace SshKeys
