#pragma once

// The Diffie-Hellman side of the key exchange methods
// "diffie-hellman-group14-sha1" (RFC 3526 group 14, 2048 bits),
// "diffie-hellman-group-exchange-sha1" (a group the server proposes,
// RFC 4419) and "diffie-hellman-group1-sha1" (RFC 2409 Oakley group 2,
// 1024 bits), all with SHA-1: the group, this side's key pair, the shared
// secret and the exchange hash. The messages are the role's business.

#include "ruxapilib/reruvu/ssh/KexHandler.h"

#include <cryptopp/dh.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <memory>
#include <string>

namespace SSH {

struct KexInitPacket;
struct VersionInfo;

class DhKexHandler : public virtual GexKexHandler
{
public:
    // Every method served, most preferred first.
    static const char* SupportedMethods();
    // The prime of a fixed-group method (generator 2), parsed once; null
    // for group exchange and unknown names.
    static const CryptoPP::Integer* FixedGroupPrime(const std::string& method);

    DhKexHandler();
    ~DhKexHandler() override;

    std::string MethodList() const override { return m_methods; }
    CryptoPP::HashTransformation& Hash() override { return m_hash; }

    // Offers only the listed methods, in the order given. Throws
    // CryptoPP::InvalidArgument "DhKexHandler::SetMethods(): invalid method
    // list" for an empty list, an empty item or a method not served.
    void SetMethods(const std::string& list);

protected:
    // Starts a round: forgets the last one and takes the fixed group of
    // method, or, for group exchange, leaves the group to the server.
    // Throws CryptoPP::Exception OTHER_ERROR "DhKexHandler: key exchange
    // algorithm unsupported" for a method not served.
    void ChooseGroup(const std::string& method);
    // Takes the group the server proposed; false when it fails validation.
    bool SetGroup(const CryptoPP::Integer& p, const CryptoPP::Integer& g);
    bool HasGroup() const { return m_domain != nullptr; }
    // A fresh private exponent x and public value e in the group. Throws
    // CauseToDisconnect "server-proposed DH group parameters did not
    // validate" when the group yields no e in 1 < e < p-1.
    void GenerateKeyPair();
    // The shared secret K from the peer's public value. Throws
    // CauseToDisconnect SSH_DISCONNECT_KEY_EXCHANGE_FAILED "invalid DH
    // value" unless 1 < peerPublic < p-1 and the agreement succeeds.
    CryptoPP::Integer Agree(const CryptoPP::Integer& peerPublic);
    // H = SHA-1 over the fields of RFC 4253 section 8, with the group
    // exchange's sizes and group (RFC 4419 section 3) when it was used.
    CryptoPP::SecByteBlock ExchangeHash(const VersionInfo& clientVersion, const VersionInfo& serverVersion,
                                        const KexInitPacket& clientKexInit, const KexInitPacket& serverKexInit,
                                        const CryptoPP::SecByteBlock& hostKey, const CryptoPP::Integer& e,
                                        const CryptoPP::Integer& f, const CryptoPP::Integer& K);

    std::unique_ptr<CryptoPP::DH> m_domain;
    CryptoPP::SecByteBlock m_x;
    CryptoPP::Integer m_e;
    CryptoPP::Integer m_f;
    // The group a server proposed.
    CryptoPP::Integer m_p;
    CryptoPP::Integer m_g;
    CryptoPP::SHA1 m_hash;
    // The peer asked for its group with n alone (server role only).
    bool m_oldStyleRequest = false;

private:
    std::string m_methods;
};

}  // namespace SSH
