#pragma once

// The MAC of one direction of a connection.
//
// A ProxyFilter whose inner filter is swapped at every NEWKEYS. Each
// message end given to it completes the MAC of one packet:
//  - outgoing (generate): the bytes put in are authenticated, not passed
//    on; at the message end the MAC alone comes out of the attachment;
//  - incoming (verify): the received MAC is put first, then the
//    authenticated bytes; nothing comes out, nothing is thrown, and
//    Verified() tells whether the MAC matched.
//
// Starts as "none": MacSize() is 0 and input is discarded.

#include "ruxapilib/reruvu/ssh/VersionInfo.h"

#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include <memory>
#include <string>
#include <string_view>

namespace SSH {

class Mac : public CryptoPP::ProxyFilter
{
public:
    // "hmac-sha1,hmac-sha1-96,hmac-md5,hmac-md5-96,none".
    static const char* SupportedAlgorithms();
    static bool IsSupported(std::string_view name);

    explicit Mac(CryptoPP::BufferedTransformation* attachment = nullptr);
    ~Mac() override;

    // Keys the MAC from the key exchange output with letter 'E'/'F' for
    // direction 1/2. HMAC-SHA1 keys are 16 bytes instead of 20 when
    // PeerHasShortHmacKeys(peerVersion) holds. generate is true for the
    // outgoing direction. Throws CryptoPP::InvalidArgument
    // "SSH::Mac: unsupported MAC algorithm" for an unknown name, leaving the
    // current configuration as it was.
    void SetAlgorithm(const std::string& name, CryptoPP::HashTransformation& hash,
                      const CryptoPP::Integer& K, const CryptoPP::SecByteBlock& H,
                      const CryptoPP::SecByteBlock& sessionId, int direction, bool generate,
                      const VersionInfo& peerVersion);

    // The same with the MAC key given (any length HMAC accepts).
    void SetAlgorithmWithKey(const std::string& name, const CryptoPP::SecByteBlock& key,
                             bool generate);

    // Bytes of MAC per packet: 20, 16, 12, or 0 for "none".
    unsigned int MacSize() const;
    // Incoming: whether the MAC matched at the last message end (false
    // before the first). "none" has nothing to check and answers true; an
    // outgoing MAC answers false.
    bool Verified() const;
    const std::string& Name() const { return m_name; }

protected:
    void FirstPut(const CryptoPP::byte*) override {}
    void LastPut(const CryptoPP::byte*, size_t) override;

private:
    void Install(std::unique_ptr<CryptoPP::HashTransformation> mac, bool generate,
                 const char* name);

    std::unique_ptr<CryptoPP::HashTransformation> m_hash;     // never null
    CryptoPP::HashVerificationFilter* m_verifier = nullptr;  // the inner filter when verifying
    std::string m_name;
};

}  // namespace SSH
