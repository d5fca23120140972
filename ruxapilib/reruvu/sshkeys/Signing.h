#pragma once

// Signing with a Keypair, and the SSH signature blob:
//   string signature algorithm, string signature
// where the signature is
//   "ssh-dss": r followed by s, each an unsigned big-endian number padded
//              to the byte length of q (40 bytes in all for a 160-bit q)
//   "ssh-rsa", "rsa-sha2-256", "rsa-sha2-512": RSASSA-PKCS1-v1_5 with
//              SHA-1, SHA-256, SHA-512, as long as the modulus
//   "ecdsa-sha2-nistp256" (384, 521): mpint r, mpint s, the hash SHA-256
//              (SHA-384, SHA-512)
//   "ssh-ed25519": the 64-byte Ed25519 signature

#include "ruxapilib/reruvu/sshkeys/Keypair.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKeyDer.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/secblock.h>

#include <string>

namespace SshKeys {

// A Keypair bound to one signature scheme. Only DSA keys can be bound:
// any other key, or one whose public key blob does not parse, fails with
// CryptoPP::InvalidArgument "incompatible algorithm id".
template <class Signer, class EncodeDecode, class Base = Keypair>
class KeypairTemplate : public Base
{
public:
    explicit KeypairTemplate(const Keypair& keypair) : Base(keypair)
    {
        bool dss = false;
        try {
            dss = this->GetAlgorithm() == kSshDss;
        } catch (const CryptoPP::Exception&) {
        }
        if (!dss)
            throw CryptoPP::InvalidArgument("incompatible algorithm id");
    }

    // Unseals the private key into signer; fails as GetPrivateKey(true) and
    // EncodeDecode::DecodePrivateKey do.
    void LoadPrivateKey(Signer& signer) const
    {
        const CryptoPP::SecByteBlock der = this->GetPrivateKey(true);
        EncodeDecode::DecodePrivateKey(der, signer.AccessKey());
    }
};

using StandardDsaKeypair =
    KeypairTemplate<StandardDsa::Signer, DsaKeypairEncodeDecode<StandardDsa>, Keypair>;
using GenericDsaKeypair =
    KeypairTemplate<GenericDsa::Signer, DsaKeypairEncodeDecode<GenericDsa>, Keypair>;

// The signature blob of data under the key pair's private key (DSA with
// SHA-1, a fresh k from rng each time). A key the library's DSA rules
// refuse is signed under the generic prime-field rules instead. Fails with
// the generic attempt's error: CryptoPP::InvalidArgument "incompatible
// algorithm id" for a non-DSA key, "incorrect key" when the private key
// does not unseal, CryptoPP::InvalidDataFormat "private key sanity check
// failed" for a key that is not a DSA key after all.
CryptoPP::SecByteBlock SignAuthData(const Keypair& keypair, CryptoPP::RandomNumberGenerator& rng,
                                    const CryptoPP::byte* data, size_t length);

// The signature blob of data under the key pair's private key with the
// signature algorithm: the key's own type, or for an "ssh-rsa" key one of
// "rsa-sha2-512", "rsa-sha2-256" and "ssh-rsa". "ssh-dss" signs as
// SignAuthData above. Fails with CryptoPP::InvalidArgument "incompatible
// algorithm id" for an algorithm the key cannot sign with, "incorrect key"
// when the private key does not unseal.
CryptoPP::SecByteBlock SignAuthData(const Keypair& keypair, const std::string& signatureAlgorithm,
                                    CryptoPP::RandomNumberGenerator& rng, const CryptoPP::byte* data,
                                    size_t length);

// Whether signatureBlob is a valid signature of message under the public
// key in keyBlob, made with signatureAlgorithm (one of
// kSignatureAlgorithms, whose key type must be the key's): the blob is
// string signatureAlgorithm, string signature. DSA is checked with SHA-1;
// a DSA signature blob exactly as long as r and s together is taken as the
// bare signature, as some servers send it. RSA is RSASSA-PKCS1-v1_5 with
// SHA-512, SHA-256 or SHA-1 as the name says; a signature shorter than the
// modulus is taken with the leading zero bytes some signers drop. ECDSA
// uses the curve's hash (SHA-256, SHA-384, SHA-512) with r and s as two
// mpints; Ed25519 is the 64-byte signature of RFC 8032. Any other name, a
// mismatched name or any malformed input is simply false: this never
// throws.
//
// The key comes from the peer, and checking costs time that grows steeply
// with its size, so keys no real server uses are false without any
// arithmetic: a DSA p above kMaxVerifyDsaBits or q not below p, an RSA
// modulus above kMaxVerifyRsaBits or an exponent not below the modulus.
constexpr unsigned int kMaxVerifyDsaBits = 8192;
constexpr unsigned int kMaxVerifyRsaBits = 16384;
bool VerifySignature(const CryptoPP::SecByteBlock& keyBlob, const std::string& signatureAlgorithm,
                     const CryptoPP::SecByteBlock& signatureBlob, const CryptoPP::byte* message,
                     size_t length);

}  // namespace SshKeys
