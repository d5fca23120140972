#pragma once

// Private keys in the DER form a Keypair seals, one form per key type:
//   "ssh-rsa": PKCS #1 RSAPrivateKey (version 0, n, e, d, p, q, dp, dq, qinv)
//   "ssh-dss": SEQUENCE { 0, p, q, g, y, x }
//   "ecdsa-sha2-nistp256/384/521": SEC1 ECPrivateKey { 1, OCTET STRING d,
//              [0] the curve's OID } (no public point: it is recomputed)
//   "ssh-ed25519": OCTET STRING of the 32-byte seed (RFC 8410's
//              CurvePrivateKey)
// The readers of every key file format bring their keys into these forms,
// so everything after reading (sealing, the public key blob, signing) has
// one way per type.
//
// A key whose structure is broken fails with CryptoPP::BERDecodeErr; a key
// that decodes but whose values do not hold together fails with
// CryptoPP::InvalidDataFormat "private key sanity check failed".

#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include <cryptopp/asn.h>
#include <cryptopp/dsa.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/gfpcrypt.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <memory>
#include <string>

namespace SshKeys {

// The DSA key pair of a DER key: the group, the private exponent x (y is
// not used: it is recomputed from x).
struct DsaDerKey {
    CryptoPP::Integer p, q, g, x;
};
DsaDerKey DecodeDsaDer(const CryptoPP::SecByteBlock& der);
CryptoPP::SecByteBlock EncodeDsaDer(const DsaDerKey& key);

// Loads key, then checks it at level 0. Any failure of the values, also one
// the library reports in another way, is a sanity check failure.
template <class Key, class Load>
void LoadAndCheck(Key& key, Load&& load)
{
    bool valid = false;
    try {
        load();
        valid = key.Validate(CryptoPP::NullRNG(), 0);
    } catch (const CryptoPP::Exception&) {
    }
    if (!valid)
        throw CryptoPP::InvalidDataFormat("private key sanity check failed");
}

// Moves a DSA private key between its DER form and a signer of Scheme:
// CryptoPP::DSA applies the library's DSA parameter-size rules,
// CryptoPP::GDSA<CryptoPP::SHA1> takes any prime-field group.
template <class Scheme>
struct DsaKeypairEncodeDecode {
    using PrivateKey = typename Scheme::PrivateKey;

    static void DecodePrivateKey(const CryptoPP::SecByteBlock& der, PrivateKey& key)
    {
        const DsaDerKey values = DecodeDsaDer(der);
        LoadAndCheck(key, [&] { key.Initialize(values.p, values.q, values.g, values.x); });
    }

    static CryptoPP::SecByteBlock EncodePublicKeyBlob(const PrivateKey& key)
    {
        return BuildDsaPublicKeyBlob(key);
    }
};

using StandardDsa = CryptoPP::DSA;
using GenericDsa = CryptoPP::GDSA<CryptoPP::SHA1>;

CryptoPP::InvertibleRSAFunction DecodeRsaPrivateKey(const CryptoPP::SecByteBlock& der);
CryptoPP::SecByteBlock EncodeRsaPrivateKey(const CryptoPP::InvertibleRSAFunction& key);

using EcdsaPrivateKey = CryptoPP::DL_PrivateKey_EC<CryptoPP::ECP>;

// The curve an OID names, or null for one that is not ECDSA's three.
const EcdsaCurve* FindEcdsaCurve(const CryptoPP::OID& oid);

struct EcdsaDerKey {
    const EcdsaCurve* curve = nullptr;
    CryptoPP::Integer d;
};
// An ECPrivateKey whose curve is its [0] field, or curve when it has none
// (inside PKCS #8 the curve is named outside it). A curve other than the
// three, or none at all, fails with CryptoPP::InvalidDataFormat
// "unsupported elliptic curve".
EcdsaDerKey DecodeEcdsaDer(const CryptoPP::SecByteBlock& der, const EcdsaCurve* curve = nullptr);
CryptoPP::SecByteBlock EncodeEcdsaDer(const EcdsaCurve& curve, const CryptoPP::Integer& d);
// The key, checked.
EcdsaPrivateKey LoadEcdsaPrivateKey(const EcdsaDerKey& key);

constexpr size_t kEd25519SeedSize = 32;
CryptoPP::SecByteBlock EncodeEd25519Der(const CryptoPP::byte* seed);
// The 32-byte seed.
CryptoPP::SecByteBlock DecodeEd25519Der(const CryptoPP::SecByteBlock& der);

// A wrong key turns an encrypted body into noise, and noise that happens
// to end in valid padding would otherwise be reported as a damaged key
// instead of a wrong passphrase: decrypted key bodies must at least be one
// whole DER SEQUENCE.
bool IsOneDerSequence(const CryptoPP::SecByteBlock& der);

// in decrypted with the block cipher (keyed for decryption) in CBC mode
// under iv, PKCS #5 padding removed, into out; false when the padding or
// the DER SEQUENCE above is not there, as for a wrong key.
bool DecryptCbcDer(CryptoPP::BlockCipher& cipher, const CryptoPP::byte* iv,
                   const CryptoPP::SecByteBlock& in, CryptoPP::SecByteBlock& out);

// A block cipher of type Cipher keyed for decryption, for the tables of
// ciphers that encrypt key files.
template <class Cipher>
std::unique_ptr<CryptoPP::BlockCipher> NewDecryption(const CryptoPP::SecByteBlock& key)
{
    return std::make_unique<typename Cipher::Decryption>(key, key.size());
}

// Whether the DER key of the key type holds together; a DSA key the
// standard rules refuse gets a second chance under the generic ones. A
// broken structure is not an answer: BERDecodeErr propagates. Unknown
// types are never valid.
bool ValidatePrivateKey(const std::string& keyType, const CryptoPP::SecByteBlock& der);

// The public key blob of a DER key; CryptoPP::InvalidArgument "unrecognized
// algorithm id" for a key type other than the four families.
CryptoPP::SecByteBlock BuildPublicKeyBlob(const std::string& keyType,
                                          const CryptoPP::SecByteBlock& der);

// The signature (the inner string of a signature blob) of data under the
// DER key, for a key type other than "ssh-dss" (whose signing goes through
// the KeypairTemplate rules in Signing.h). signatureAlgorithm is the key
// type, or for "ssh-rsa" keys "rsa-sha2-512", "rsa-sha2-256" or "ssh-rsa";
// any other pairing is CryptoPP::InvalidArgument "incompatible algorithm
// id".
CryptoPP::SecByteBlock SignWithDer(const std::string& keyType, const CryptoPP::SecByteBlock& der,
                                   const std::string& signatureAlgorithm,
                                   CryptoPP::RandomNumberGenerator& rng, const CryptoPP::byte* data,
                                   size_t length);

}  // namespace SshKeys
