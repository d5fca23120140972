#pragma once

// The Diffie-Hellman side of every key exchange method this engine runs,
// in its preference order:
//   curve25519-sha256, curve25519-sha256@libssh.org     X25519 (RFC 8731)
//   ecdh-sha2-nistp256, -nistp384, -nistp521             ECDH (RFC 5656)
//   diffie-hellman-group-exchange-sha256                 RFC 4419, SHA-256
//   diffie-hellman-group16-sha512, group18-sha512        RFC 3526 groups
//   diffie-hellman-group14-sha256                        (RFC 8268)
//   diffie-hellman-group14-sha1, group-exchange-sha1,
//   diffie-hellman-group1-sha1                           (RFC 4253, 4419)
// Each method is one row of a table: its kind of group, the group or
// curve, and its hash. The handler keeps the round's method, key
// agreement and hash, and computes the exchange hash; the messages are the
// role's business.

#include "ruxapilib/reruvu/ssh/KexHandler.h"
#include "ruxapilib/reruvu/ssh/KeyAgreement.h"

#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include <memory>
#include <string>

namespace SSH {

class DhKexHandler : public virtual GexKexHandler
{
public:
    // Every method served, most preferred first.
    static const char* SupportedMethods();
    // The prime of a fixed-group method (generator 2), parsed once; null
    // for the other methods and unknown names.
    static const CryptoPP::Integer* FixedGroupPrime(const std::string& method);

    DhKexHandler();
    ~DhKexHandler() override;

    std::string MethodList() const override { return m_methods; }
    // The hash of the round's method (SHA-1 before any round).
    CryptoPP::HashTransformation& Hash() override { return *m_hash; }

    // Offers only the listed methods, in the order given. Throws
    // CryptoPP::InvalidArgument "DhKexHandler::SetMethods(): invalid method
    // list" for an empty list, an empty item or a method not served.
    void SetMethods(const std::string& list);

protected:
    // Starts a round: forgets the last one, takes the method's hash and,
    // except for group exchange (which leaves the group to the server), a
    // fresh key pair in its group. Throws CryptoPP::Exception OTHER_ERROR
    // "DhKexHandler: key exchange algorithm unsupported" for a method not
    // served.
    void ChooseMethod(const std::string& method);
    // Takes the group the server proposed, with a fresh key pair in it;
    // false when the group fails validation.
    bool SetGroup(const CryptoPP::Integer& p, const CryptoPP::Integer& g);
    bool HasGroup() const { return m_agreement != nullptr; }
    KeyAgreement& Agreement() { return *m_agreement; }
    // H over the fields of RFC 4253 section 8 with the round's hash: the
    // identification lines and the KEXINIT payloads as sent and received,
    // K_S, for group exchange the sizes and the group (RFC 4419 section 3),
    // the two public values (client's first) and K.
    CryptoPP::SecByteBlock ExchangeHash(const TransportState& state, const CryptoPP::SecByteBlock& hostKey,
                                        const CryptoPP::Integer& K);

    // The group a server proposed.
    CryptoPP::Integer m_p;
    CryptoPP::Integer m_g;
    // The peer asked for its group with n alone (server role only).
    bool m_oldStyleRequest = false;

private:
    std::string m_methods;
    std::unique_ptr<CryptoPP::HashTransformation> m_hash;
    std::unique_ptr<KeyAgreement> m_agreement;
};

}  // namespace SSH
