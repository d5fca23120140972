/*
 * Signs data with a Keypair and verifies SSH signature blobs. A DSA key signs through
 * KeypairTemplate, which unseals the DER private key into a Crypto++ signer; other algorithms sign
 * through SignWithDer. Both wrap the raw signature as string algorithm, string signature.
 * Verification parses the peer's key blob and requires the signature algorithm's key type to match
 * the key. It then dispatches by key type to a checker that unwraps the blob, reshapes the
 * signature into the fixed length Crypto++ expects and verifies it. Any Crypto++ exception on that
 * path turns into false.
 */
#include "ruxapilib/reruvu/sshkeys/Signing.h"

#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/BlobReader.h"

#include <cryptopp/eccrypto.h>
#include <cryptopp/oids.h>
#include <cryptopp/pssr.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <algorithm>

#include <string>

using CryptoPP::byte;
using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

// Constructing Template throws for a non-DSA key before anything is unsealed. The buffer is sized
// to the maximum, then shrunk to the length SignMessage reports.
template <class Template, class Signer>
SecByteBlock Sign(const Keypair& keypair, CryptoPP::RandomNumberGenerator& rng, const byte* data,
                  size_t length)
{
    Signer signer;
    const Template bound(keypair);
    bound.LoadPrivateKey(signer);
    SecByteBlock signature(signer.MaxSignatureLength());
    signature.resize(signer.SignMessage(rng, data, length, signature));
    return signature;
}

// The signature inside a blob of the form string name, string signature.
bool Unwrap(const SecByteBlock& blob, const std::string& algorithm, SecByteBlock& signature)
{
    BlobReader reader(blob.data(), blob.size(), "insufficient data for signature blob");
    std::string name;
    reader.ReadString(name);
    if (name != algorithm)
        return false;
    reader.ReadString(signature);
    return true;
}

template <class Verifier>
bool VerifyWith(const Verifier& verifier, const byte* message, size_t length, const SecByteBlock& signature)
{
    // The exact-length test comes first, so VerifyMessage only ever sees the fixed length the
    // scheme defines, for example 40 bytes for DSA with a 160-bit q.
    return signature.size() == verifier.SignatureLength()
           && verifier.VerifyMessage(message, length, signature, signature.size());
}

bool VerifyDsa(const PublicKey& key, const SecByteBlock& blob, const byte* message, size_t length)
{
    if (key.p.BitCount() > kMaxVerifyDsaBits || key.q >= key.p)
        return false;
    GenericDsa::Verifier verifier;
    verifier.AccessKey().Initialize(key.p, key.q, key.g, key.y);
    SecByteBlock signature;
    // With a 160-bit q, a 40-byte blob is taken as bare r and s. Any other size must be a wrapped
    // "ssh-dss" blob.
    if (blob.size() == verifier.SignatureLength())
        signature = blob;
    else if (!Unwrap(blob, kSshDss, signature))
        return false;
    return VerifyWith(verifier, message, length, signature);
}

template <class Hash>
bool VerifyRsa(const PublicKey& key, const SecByteBlock& signature, const byte* message, size_t length)
{
    typename CryptoPP::RSASS<CryptoPP::PKCS1v15, Hash>::Verifier verifier;
    verifier.AccessKey().Initialize(key.n, key.e);
    // A signature longer than the modulus can never be valid. A shorter one is placed
    // right-aligned: with a 2048-bit modulus, SignatureLength is 256, and a 255-byte signature
    // lands at offsets 1 to 255.
    if (signature.size() > verifier.SignatureLength())
        return false;
    SecByteBlock padded(verifier.SignatureLength());
    std::copy(signature.begin(), signature.end(), padded.end() - signature.size());
    return VerifyWith(verifier, message, length, padded);
}

bool VerifyRsa(const PublicKey& key, const std::string& algorithm, const SecByteBlock& blob, const byte* message,
               size_t length)
{
    SecByteBlock signature;
    // The size bounds are checked before Unwrap and before any arithmetic on the key.
    if (key.n.BitCount() > kMaxVerifyRsaBits || key.e >= key.n || !Unwrap(blob, algorithm, signature))
        return false;
    if (algorithm == kRsaSha2_512)
        return VerifyRsa<CryptoPP::SHA512>(key, signature, message, length);
    if (algorithm == kRsaSha2_256)
        return VerifyRsa<CryptoPP::SHA256>(key, signature, message, length);
    // Every name other than the two rsa-sha2 names is verified with SHA-1.
    return VerifyRsa<CryptoPP::SHA1>(key, signature, message, length);
}

template <class Hash>
bool VerifyEcdsa(const PublicKey& key, const SecByteBlock& rs, const byte* message, size_t length)
{
    typename CryptoPP::ECDSA<CryptoPP::ECP, Hash>::Verifier verifier;
    verifier.AccessKey().Initialize(key.curve->oid(), key.point);
    // r and s, each as long as the group order: the form Crypto++ checks.
    BlobReader reader(rs.data(), rs.size(), "insufficient data for signature blob");
    const Integer r = reader.ReadMpint();
    const Integer s = reader.ReadMpint();
    // For P-256, SignatureLength is 64, so half is 32. An mpint r with its high bit set arrives as
    // 33 bytes with a leading zero; MinEncodedSize ignores that zero, so r still fits in 32.
    const size_t half = verifier.SignatureLength() / 2;
    if (r.IsNegative() || s.IsNegative() || r.MinEncodedSize() > half || s.MinEncodedSize() > half)
        return false;
    SecByteBlock signature(2 * half);
    // Integer::Encode writes big-endian and pads with leading zeros to exactly half bytes.
    r.Encode(signature, half);
    s.Encode(signature + half, half);
    return VerifyWith(verifier, message, length, signature);
}

bool VerifyEcdsa(const PublicKey& key, const SecByteBlock& blob, const byte* message, size_t length)
{
    SecByteBlock rs;
    if (!Unwrap(blob, key.type, rs))
        return false;
    // Curves of 256 and 384 bits use SHA-256 and SHA-384; any other size, such as 521, uses
    // SHA-512.
    switch (key.curve->bits) {
    case 256: return VerifyEcdsa<CryptoPP::SHA256>(key, rs, message, length);
    case 384: return VerifyEcdsa<CryptoPP::SHA384>(key, rs, message, length);
    default: return VerifyEcdsa<CryptoPP::SHA512>(key, rs, message, length);
    }
}

bool VerifyEd25519(const PublicKey& key, const SecByteBlock& blob, const byte* message, size_t length)
{
    SecByteBlock signature;
    if (!Unwrap(blob, kSshEd25519, signature))
        return false;
    const CryptoPP::ed25519Verifier verifier(key.ed25519.data());
    return VerifyWith(verifier, message, length, signature);
}

}  // namespace

SecByteBlock SignAuthData(const Keypair& keypair, CryptoPP::RandomNumberGenerator& rng,
                          const byte* data, size_t length)
{
    SecByteBlock signature;
    try {
        // Any exception from the standard DSA rules triggers the generic attempt. Only the generic
        // attempt's exception reaches the caller.
        signature = Sign<StandardDsaKeypair, StandardDsa::Signer>(keypair, rng, data, length);
    } catch (...) {
        signature = Sign<GenericDsaKeypair, GenericDsa::Signer>(keypair, rng, data, length);
    }
    CryptoPP::ByteQueue blob;
    // The blob is named after the key's own algorithm.
    SSH::WriteString(blob, keypair.GetAlgorithm());
    SSH::WriteString(blob, signature);
    return TakeBlock(blob);
}

SecByteBlock SignAuthData(const Keypair& keypair, const std::string& signatureAlgorithm,
                          CryptoPP::RandomNumberGenerator& rng, const byte* data, size_t length)
{
    const std::string keyType = keypair.GetAlgorithm();
    // Only an "ssh-dss" key asked for "ssh-dss" takes the KeypairTemplate path. Every other
    // pairing gets the unsealed DER and is left to SignWithDer.
    if (keyType == kSshDss && signatureAlgorithm == kSshDss)
        return SignAuthData(keypair, rng, data, length);
    const SecByteBlock signature =
        SignWithDer(keyType, keypair.GetPrivateKey(true), signatureAlgorithm, rng, data, length);
    CryptoPP::ByteQueue blob;
    SSH::WriteString(blob, signatureAlgorithm);
    SSH::WriteString(blob, signature);
    return TakeBlock(blob);
}

bool VerifySignature(const SecByteBlock& keyBlob, const std::string& signatureAlgorithm,
                     const SecByteBlock& signatureBlob, const byte* message, size_t length)
{
    try {
        const PublicKey key = ReadPublicKey(keyBlob);
        // Because the key type must match here, the dispatch below can go by key.type alone.
        if (KeyTypeOf(signatureAlgorithm) != key.type)
            return false;
        if (key.type == kSshDss)
            return VerifyDsa(key, signatureBlob, message, length);
        if (key.type == kSshRsa)
            return VerifyRsa(key, signatureAlgorithm, signatureBlob, message, length);
        if (key.type == kSshEd25519)
            return VerifyEd25519(key, signatureBlob, message, length);
        // Any key type not matched above is handled as ECDSA.
        return VerifyEcdsa(key, signatureBlob, message, length);
    } catch (const CryptoPP::Exception&) {
    }
    return false;
}

}  // namespace SshKeys
