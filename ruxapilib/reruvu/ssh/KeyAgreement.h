#pragma once

// One key exchange round's ephemeral key pair and the shared secret K it
// yields with the peer's public value, for each kind of group the methods
// use: a MODP group (RFC 4253 section 8, RFC 4419), a NIST curve (RFC 5656)
// or Curve25519 (RFC 8731). The public values travel as mpints (e, f) in
// the MODP methods and as strings (Q_C, Q_S) on the curves; each class
// reads and writes its own form, so a handler stays the same for all.
//
// Every peer value is checked before it is used: in range for a MODP
// group, a point of the curve for ECDH, and never a value that makes the
// Curve25519 secret all zero.

#include <cryptopp/cryptlib.h>
#include <cryptopp/asn.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include <memory>

namespace SSH {

class KeyAgreement
{
public:
    virtual ~KeyAgreement() {}

    // This side's public value as it goes on the wire.
    virtual void WriteOwnPublic(CryptoPP::BufferedTransformation& out) const = 0;
    // Takes the peer's public value off a message; throws CauseToDisconnect
    // "unexpected end of packet" when it is not there.
    virtual void ReadPeerPublic(CryptoPP::BufferedTransformation& in) = 0;
    virtual void WritePeerPublic(CryptoPP::BufferedTransformation& out) const = 0;
    // K from the peer's value read before. Throws CauseToDisconnect
    // SSH_DISCONNECT_KEY_EXCHANGE_FAILED "invalid DH value" (MODP) or
    // "invalid ECDH value" (curves) for a value that must not be used. The
    // private key is wiped afterwards either way.
    virtual CryptoPP::Integer Agree() = 0;
};

// In the group of p and g. With checkSubgroup the peer's value must also
// lie in the subgroup of order (p-1)/2 (right for the fixed groups, whose
// generator 2 spans it; a server's own group may use a generator of the
// whole group). Throws CauseToDisconnect SSH_DISCONNECT_KEY_EXCHANGE_FAILED
// "server-proposed DH group parameters did not validate" when the group
// yields no e in 1 < e < p-1.
std::unique_ptr<KeyAgreement> NewModpAgreement(CryptoPP::RandomNumberGenerator& rng, const CryptoPP::Integer& p,
                                               const CryptoPP::Integer& g, bool checkSubgroup);
// ECDH on the named curve, points in uncompressed form.
std::unique_ptr<KeyAgreement> NewEcdhAgreement(CryptoPP::RandomNumberGenerator& rng, const CryptoPP::OID& curve);
// X25519, with a fresh private key or, for known-answer checks, the given
// 32 bytes.
std::unique_ptr<KeyAgreement> NewX25519Agreement(CryptoPP::RandomNumberGenerator& rng);
std::unique_ptr<KeyAgreement> NewX25519Agreement(const CryptoPP::byte* privateKey);

}  // namespace SSH
