/*
 * Hex and byte-pointer conversions for the SSH engine tests. They are built on Crypto++ filters
 * and casts and keep no state of their own.
 */
#pragma once

// Small conversions shared by the SSH engine tests.

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/secblock.h>

#include <string>

namespace SshTest {

inline std::string FromHex(const std::string& hex)
{
    std::string bytes;
    // The true argument pumps all input at once, so bytes is complete when the temporary source is
    // destroyed.
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

inline CryptoPP::SecByteBlock BlockFromHex(const std::string& hex)
{
    const std::string bytes = FromHex(hex);
    return CryptoPP::SecByteBlock(reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                                  bytes.size());
}

inline std::string ToHex(const std::string& bytes)
{
    std::string hex;
    // false asks for lowercase digits, so results compare against lowercase hex literals.
    CryptoPP::StringSource(bytes, true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
    return hex;
}

inline std::string ToHex(const CryptoPP::SecByteBlock& bytes)
{
    return ToHex(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline const CryptoPP::byte* Bytes(const std::string& s)
{
    return reinterpret_cast<const CryptoPP::byte*>(s.data());
}

// For what works on bytes in place.
inline CryptoPP::byte* Bytes(std::string& s)
{
    // Writes through the pointer change s in place, so s must stay alive and unresized while it is
    // used.
    return reinterpret_cast<CryptoPP::byte*>(&s[0]);
}

}  // namespace SshTest
