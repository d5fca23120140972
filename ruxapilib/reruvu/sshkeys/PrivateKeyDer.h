#pragma once

// Private keys in their DER form, as the traditional PEM files carry them:
//   "ssh-rsa": PKCS #1 RSAPrivateKey (version 0, n, e, d, p, q, dp, dq, qinv)
//   "ssh-dss": SEQUENCE { 0, p, q, g, y, x }
//
// A key whose structure is broken fails with CryptoPP::BERDecodeErr; a key
// that decodes but whose values do not hold together fails with
// CryptoPP::InvalidDataFormat "private key sanity check failed".

#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include <cryptopp/dsa.h>
#include <cryptopp/gfpcrypt.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>
#include <cryptopp/sha.h>

#include <string>

namespace SshKeys {

// The DSA key pair of a DER key: the group, the private exponent x (y is
// not used: it is recomputed from x).
struct DsaDerKey {
    CryptoPP::Integer p, q, g, x;
};
DsaDerKey DecodeDsaDer(const CryptoPP::SecByteBlock& der);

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

// Whether the DER key of algorithm ("ssh-rsa" or "ssh-dss") holds together;
// a DSA key the standard rules refuse gets a second chance under the
// generic ones. A broken structure is not an answer: BERDecodeErr
// propagates. Other algorithms are never valid.
bool ValidatePrivateKey(const std::string& algorithm, const CryptoPP::SecByteBlock& der);

// The public key blob of a DER key; CryptoPP::InvalidArgument "unrecognized
// algorithm id" for an algorithm other than the two.
CryptoPP::SecByteBlock BuildPublicKeyBlob(const std::string& algorithm,
                                          const CryptoPP::SecByteBlock& der);

}  // namespace SshKeys
