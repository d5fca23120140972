#pragma once

// Sealing of private keys and passphrases under a key text.
//
// Sealed layout, for L plain bytes and a prefix of P = 18 - (L mod 15) bytes:
//   prefix (P) | plain (L) | seed (8) | tag (20)
// Prefix and plain are one AES-256-CFB stream under SHA-256(key), with an IV
// folded from SHA-256(seed); the seed travels in the clear; the tag is
// HMAC-SHA1 under the same SHA-256(key) over everything before it. The first
// prefix byte carries P - 3 in its low nibble, the rest of the prefix is
// random, so equal plain texts never seal alike. A sealed block is at least
// 46 bytes.

#include <cryptopp/secblock.h>

#include <cstddef>

namespace SshKeys {

class EncryptDecrypt
{
public:
    static constexpr std::size_t kSeedSize = 8;
    static constexpr std::size_t kTagSize = 20;
    static constexpr std::size_t kMinSealedSize = 18 + kSeedSize + kTagSize;

    static CryptoPP::SecByteBlock Encrypt(const CryptoPP::SecByteBlock& plain,
                                          const CryptoPP::SecByteBlock& key);

    // Throws CryptoPP::InvalidArgument "incorrect key" when the block is too
    // short, its tag does not match under key, or its prefix length is
    // impossible; nothing of a failed block is returned.
    static CryptoPP::SecByteBlock Decrypt(const CryptoPP::SecByteBlock& sealed,
                                          const CryptoPP::SecByteBlock& key);
};

}  // namespace SshKeys
