#pragma once

// The MAC of one direction of a connection, keyed once per key set
// (KeySet) and computed over each packet with its sequence number in
// front: over the plaintext packet, or, for the "-etm@openssh.com"
// algorithms (EncryptThenMac()), over the packet_length field and the
// ciphertext, checked before anything is decrypted.
//
// Starts as "none": MacSize() is 0 and there is nothing to check.

#include "ruxapilib/reruvu/ssh/VersionInfo.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include <memory>
#include <string>
#include <string_view>

namespace SSH {

class Mac
{
public:
    // The names SetAlgorithm accepts, in the engine's order of preference.
    static const char* SupportedAlgorithms();
    static bool IsSupported(std::string_view name);

    Mac();
    ~Mac();
    Mac(const Mac&) = delete;
    Mac& operator=(const Mac&) = delete;

    // Keys the MAC from the key exchange output with letter 'E'/'F' for
    // direction 1/2 and the algorithm's key size; HMAC-SHA1 keys are 16
    // bytes instead of 20 when PeerHasShortHmacKeys(peerVersion) holds.
    // Throws CryptoPP::InvalidArgument "SSH::Mac: unsupported MAC
    // algorithm" for an unknown name, leaving the current configuration as
    // it was.
    void SetAlgorithm(const std::string& name, CryptoPP::HashTransformation& hash,
                      const CryptoPP::Integer& K, const CryptoPP::SecByteBlock& H,
                      const CryptoPP::SecByteBlock& sessionId, int direction,
                      const VersionInfo& peerVersion);

    // The same with the MAC key given (any length HMAC accepts).
    void SetAlgorithmWithKey(const std::string& name, const CryptoPP::SecByteBlock& key);

    // Bytes of MAC per packet: 64, 32, 20, 16, 12, or 0 for "none".
    unsigned int MacSize() const;
    bool EncryptThenMac() const;
    const std::string& Name() const { return m_name; }

    // The MAC of uint32 sequence followed by size bytes of data, written
    // to mac (MacSize() bytes).
    void Generate(CryptoPP::word32 sequence, const CryptoPP::byte* data, size_t size, CryptoPP::byte* mac);
    // Whether mac is the MAC of the same, compared in constant time;
    // always true for "none".
    bool Verify(CryptoPP::word32 sequence, const CryptoPP::byte* data, size_t size, const CryptoPP::byte* mac);
    // The same in steps, for data that arrives in pieces.
    void Start(CryptoPP::word32 sequence);
    void Update(const CryptoPP::byte* data, size_t size);
    bool Check(const CryptoPP::byte* mac);

    // An algorithm's row of the table; defined in Mac.cpp.
    struct Spec;

private:
    void Install(const Spec& spec, const CryptoPP::SecByteBlock& key);

    const Spec* m_spec;
    std::unique_ptr<CryptoPP::HashTransformation> m_hash;  // null for "none"
    std::string m_name;
};

}  // namespace SSH
