#include "ruxapilib/reruvu/sshkeys/Signing.h"

#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/BlobReader.h"

#include <cryptopp/pssr.h>
#include <cryptopp/queue.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <string>

using CryptoPP::byte;
using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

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
bool Unwrap(const SecByteBlock& blob, const char* algorithm, SecByteBlock& signature)
{
    BlobReader reader(blob.data(), blob.size(), "insufficient data for signature blob");
    std::string name;
    reader.ReadString(name);
    if (name != algorithm)
        return false;
    reader.ReadString(signature);
    return true;
}

bool VerifyDsa(BlobReader& key, const SecByteBlock& blob, const byte* message, size_t length)
{
    const Integer p = key.ReadMpint();
    const Integer q = key.ReadMpint();
    const Integer g = key.ReadMpint();
    const Integer y = key.ReadMpint();
    if (p.BitCount() > kMaxVerifyDsaBits || q >= p)
        return false;
    GenericDsa::Verifier verifier;
    verifier.AccessKey().Initialize(p, q, g, y);
    SecByteBlock signature;
    if (blob.size() == verifier.SignatureLength())
        signature = blob;
    else if (!Unwrap(blob, kSshDss, signature))
        return false;
    return signature.size() == verifier.SignatureLength() &&
           verifier.VerifyMessage(message, length, signature, signature.size());
}

bool VerifyRsa(BlobReader& key, const SecByteBlock& blob, const byte* message, size_t length)
{
    const Integer e = key.ReadMpint();
    const Integer n = key.ReadMpint();
    if (n.BitCount() > kMaxVerifyRsaBits || e >= n)
        return false;
    CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Verifier verifier;
    verifier.AccessKey().Initialize(n, e);
    SecByteBlock signature;
    return Unwrap(blob, kSshRsa, signature) && signature.size() == verifier.SignatureLength() &&
           verifier.VerifyMessage(message, length, signature, signature.size());
}

}  // namespace

SecByteBlock SignAuthData(const Keypair& keypair, CryptoPP::RandomNumberGenerator& rng,
                          const byte* data, size_t length)
{
    SecByteBlock signature;
    try {
        signature = Sign<StandardDsaKeypair, StandardDsa::Signer>(keypair, rng, data, length);
    } catch (...) {
        signature = Sign<GenericDsaKeypair, GenericDsa::Signer>(keypair, rng, data, length);
    }
    CryptoPP::ByteQueue blob;
    SSH::WriteString(blob, keypair.GetAlgorithm());
    SSH::WriteString(blob, signature);
    return TakeBlock(blob);
}

SecByteBlock SignAuthData(const Keypair& keypair, const std::string& signatureAlgorithm,
                          CryptoPP::RandomNumberGenerator& rng, const byte* data, size_t length)
{
    const std::string keyType = keypair.GetAlgorithm();
    if (keyType == kSshDss && signatureAlgorithm == kSshDss)
        return SignAuthData(keypair, rng, data, length);
    const SecByteBlock signature =
        SignWithDer(keyType, keypair.GetPrivateKey(true), signatureAlgorithm, rng, data, length);
    CryptoPP::ByteQueue blob;
    SSH::WriteString(blob, signatureAlgorithm);
    SSH::WriteString(blob, signature);
    return TakeBlock(blob);
}

bool VerifySignature(const SecByteBlock& keyBlob, const SecByteBlock& signatureBlob,
                     const byte* message, size_t length)
{
    try {
        BlobReader key(keyBlob.data(), keyBlob.size(), "insufficient data for key blob");
        std::string algorithm;
        key.ReadString(algorithm);
        if (algorithm == kSshDss)
            return VerifyDsa(key, signatureBlob, message, length);
        if (algorithm == kSshRsa)
            return VerifyRsa(key, signatureBlob, message, length);
    } catch (const CryptoPP::Exception&) {
    }
    return false;
}

}  // namespace SshKeys
