#pragma once

// Public keys on the SSH wire, and the names of the signature algorithms
// that go with them:
//   "ssh-rsa"       string name, mpint e, mpint n              (RFC 4253)
//   "ssh-dss"       string name, mpint p, mpint q, mpint g, mpint y
//   "ssh-ed25519"   string name, string key (32 bytes)         (RFC 8709)
//   "ecdsa-sha2-nistp256" (and nistp384, nistp521)             (RFC 5656)
//                   string name, string curve ("nistp256"), string Q
//                   (the point as SEC 1 encodes it)
// An RSA key signs as "rsa-sha2-512", "rsa-sha2-256" (RFC 8332) or
// "ssh-rsa"; every other key type signs under its own name.
//
// Everything that reads a key blob goes through ReadPublicKey, so a key
// from a server, a key file or an agent is held to the same rules.

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <cryptopp/ecp.h>
#include <cryptopp/gfpcrypt.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace SshKeys {

constexpr const char* kSshRsa = "ssh-rsa";
constexpr const char* kSshDss = "ssh-dss";
constexpr const char* kSshEd25519 = "ssh-ed25519";
constexpr const char* kRsaSha2_256 = "rsa-sha2-256";
constexpr const char* kRsaSha2_512 = "rsa-sha2-512";

// Every signature (and so host key) algorithm this side can check, in the
// order a client prefers them.
constexpr const char* kSignatureAlgorithms =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
    "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-dss";

// The key type whose keys sign with signatureAlgorithm ("ssh-rsa" for
// "rsa-sha2-512"); empty for a name not in kSignatureAlgorithms.
std::string KeyTypeOf(std::string_view signatureAlgorithm);

// One of the three NIST curves an ECDSA key may lie on.
struct EcdsaCurve
{
    const char* keyType;     // "ecdsa-sha2-nistp256"
    const char* identifier;  // "nistp256", the blob's second string
    unsigned int bits;       // of the field and of the order
    CryptoPP::OID (*oid)();  // CryptoPP::ASN1::secp256r1, ...
};

// The curve of an "ecdsa-sha2-*" key type, or null.
const EcdsaCurve* FindEcdsaCurve(std::string_view keyType);

// A public key as read from its blob; which fields are set follows from
// type.
struct PublicKey
{
    std::string type;
    CryptoPP::Integer e, n;            // "ssh-rsa"
    CryptoPP::Integer p, q, g, y;      // "ssh-dss"
    CryptoPP::SecByteBlock ed25519;    // "ssh-ed25519": the 32-byte key
    const EcdsaCurve* curve = nullptr; // "ecdsa-sha2-*"
    CryptoPP::ECP::Point point;        // "ecdsa-sha2-*": Q, on the curve

    // Bits of n, of p, of the curve, or 256 for Ed25519.
    unsigned int Bits() const;
};

// Reads a whole key blob (bytes after the last field are ignored). Throws
// CryptoPP::InvalidDataFormat "unsupported public key algorithm" for a
// name not listed above, "insufficient data for key blob" when the blob
// ends inside a field, and "invalid public key" for an Ed25519 key that is
// not 32 bytes, an ECDSA key whose curve does not match its name or whose
// Q is not a point of that curve.
PublicKey ReadPublicKey(const CryptoPP::SecByteBlock& blob);

// The blob of a key; the inverse of ReadPublicKey (an ECDSA point is
// written uncompressed).
CryptoPP::SecByteBlock WritePublicKeyBlob(const PublicKey& key);

struct PublicKeyDetails {
    ascstring algorithm;
    // Bits of n ("ssh-rsa"), of p ("ssh-dss"), of the curve, or 256.
    std::uint32_t bits = 0;
    // MD5 of the whole blob, "aa:bb:...:ff".
    ascstring md5Fingerprint;
    // SHA-1 of the whole blob in Bubble Babble, "xesef-...-xux".
    ascstring sha1BubbleBabble;
    // SHA-256 of the whole blob as ssh-keygen -l prints it:
    // "SHA256:" and Base64 without padding.
    ascstring sha256Fingerprint;
};

// Reads the name and the key size of a blob and fingerprints the whole
// blob. Only the name and p of an "ssh-dss" blob are read; any other key
// is read whole, as ReadPublicKey does, and fails as it does.
PublicKeyDetails ParsePublicKeyBlob(const CryptoPP::SecByteBlock& blob);

CryptoPP::SecByteBlock BuildRsaPublicKeyBlob(const CryptoPP::RSAFunction& key);
CryptoPP::SecByteBlock BuildDsaPublicKeyBlob(const CryptoPP::DL_GroupParameters_IntegerBased& group,
                                             const CryptoPP::Integer& y);

// From a loaded DSA private key of either the standard or the generic
// group type; y is computed from x.
template <class GroupParameters>
CryptoPP::SecByteBlock BuildDsaPublicKeyBlob(
    const CryptoPP::DL_PrivateKey_GFP<GroupParameters>& key)
{
    const GroupParameters& group = key.GetGroupParameters();
    return BuildDsaPublicKeyBlob(group, group.ExponentiateBase(key.GetPrivateExponent()));
}

// "SHA256:" and the unpadded base64 of the blob's SHA-256, as OpenSSH
// shows a key.
ascstring Sha256Fingerprint(const CryptoPP::byte* blob, size_t length);

// The Bubble Babble encoding of any bytes ("" gives "xexax").
ascstring BubbleBabble(const CryptoPP::byte* data, size_t length);

}  // namespace SshKeys
