/*
 * Moves private keys between their DER forms and Crypto++ key objects, checks their values, and
 * builds the SSH public key blob and signatures from them. The encoders write each form: DSA gets
 * y recomputed from x, and ECDSA gets d at the group order's length. BuildPublicKeyBlob and
 * SignWithDer dispatch on the key type string and decode the DER afresh on each call.
 * IsOneDerSequence and DecryptCbcDer serve the readers of encrypted key files and tell a wrong
 * passphrase from a damaged key.
 */
#include "ruxapilib/reruvu/sshkeys/PrivateKeyDer.h"

#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/BlobReader.h"

#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/oids.h>
#include <cryptopp/pssr.h>
#include <cryptopp/queue.h>
#include <cryptopp/xed25519.h>

using CryptoPP::byte;
using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

// Tries the standard rules, then the generic ones. Only the generic
// attempt's failure counts; a structural error surfaces from it as
// BERDecodeErr.
template <class UseKey>
auto WithDsaKey(const SecByteBlock& der, UseKey&& use)
{
    // Any exception in the standard attempt is swallowed, one thrown by use included, and use then
    // runs on the generic key. Both calls of use must return the same type for auto to deduce one.
    try {
        StandardDsa::PrivateKey key;
        DsaKeypairEncodeDecode<StandardDsa>::DecodePrivateKey(der, key);
        return use(key);
    } catch (...) {
    }
    GenericDsa::PrivateKey key;
    DsaKeypairEncodeDecode<GenericDsa>::DecodePrivateKey(der, key);
    return use(key);
}

template <class Hash>
SecByteBlock SignEcdsa(const EcdsaPrivateKey& key, CryptoPP::RandomNumberGenerator& rng,
                       const byte* data, size_t length)
{
    typename CryptoPP::ECDSA<CryptoPP::ECP, Hash>::Signer signer(key);
    SecByteBlock rs(signer.MaxSignatureLength());
    rs.resize(signer.SignMessage(rng, data, length, rs));
    // r and s, each as long as the group order, become two mpints.
    const size_t half = rs.size() / 2;
    CryptoPP::ByteQueue out;
    SSH::WriteMpint(out, Integer(rs, half));
    SSH::WriteMpint(out, Integer(rs + half, half));
    return TakeBlock(out);
}

// The hash of each curve's signatures (RFC 5656 section 6.2.1), by its size.
struct EcdsaHash {
    unsigned int bits;
    SecByteBlock (*sign)(const EcdsaPrivateKey&, CryptoPP::RandomNumberGenerator&, const byte*, size_t);
};
// SignWithDer matches these against the curve's bits, so nistp521 keys sign with SHA-512.
const EcdsaHash kEcdsaHashes[] = {
    {256, &SignEcdsa<CryptoPP::SHA256>},
    {384, &SignEcdsa<CryptoPP::SHA384>},
    {521, &SignEcdsa<CryptoPP::SHA512>},
};

// FindEcdsaCurve(OID) looks up each of these names and compares its curve's OID. A curve is found
// by OID only if its name is listed here.
const char* const kEcdsaKeyTypes[] = {"ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521"};

constexpr byte kEcdsaDerVersion = 1;
// The constructed context-specific [0] tag, the byte 0xA0, which introduces the curve OID in an
// ECPrivateKey.
const byte kCurveTag = CryptoPP::CONTEXT_SPECIFIC | CryptoPP::CONSTRUCTED | 0;

template <class Hash>
SecByteBlock SignRsa(const SecByteBlock& der, CryptoPP::RandomNumberGenerator& rng, const byte* data,
                     size_t length)
{
    // The RSA key is decoded and validated again for every signature.
    typename CryptoPP::RSASS<CryptoPP::PKCS1v15, Hash>::Signer signer(DecodeRsaPrivateKey(der));
    SecByteBlock signature(signer.MaxSignatureLength());
    signature.resize(signer.SignMessage(rng, data, length, signature));
    return signature;
}

}  // namespace

DsaDerKey DecodeDsaDer(const SecByteBlock& der)
{
    CryptoPP::StringStore store(der.data(), der.size());
    CryptoPP::BERSequenceDecoder sequence(store);
    CryptoPP::word32 version = 0;
    // The version must be exactly 0. y is decoded only to keep the field order and is then
    // dropped.
    CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(sequence, version, CryptoPP::INTEGER, 0, 0);
    DsaDerKey key;
    Integer y;
    key.p.BERDecode(sequence);
    key.q.BERDecode(sequence);
    key.g.BERDecode(sequence);
    y.BERDecode(sequence);
    key.x.BERDecode(sequence);
    sequence.MessageEnd();
    return key;
}

SecByteBlock EncodeDsaDer(const DsaDerKey& key)
{
    CryptoPP::ByteQueue out;
    CryptoPP::DERSequenceEncoder sequence(out);
    Integer::Zero().DEREncode(sequence);
    key.p.DEREncode(sequence);
    key.q.DEREncode(sequence);
    key.g.DEREncode(sequence);
    // y is written as g^x mod p, so the stored y always agrees with x whatever the source file
    // held.
    a_exp_b_mod_c(key.g, key.x, key.p).DEREncode(sequence);
    key.x.DEREncode(sequence);
    sequence.MessageEnd();
    return TakeBlock(out);
}

CryptoPP::InvertibleRSAFunction DecodeRsaPrivateKey(const SecByteBlock& der)
{
    CryptoPP::StringStore store(der.data(), der.size());
    CryptoPP::InvertibleRSAFunction key;
    key.BERDecodePrivateKey(store, false, der.size());
    // The key is already loaded by this point, so the lambda is empty and LoadAndCheck only runs
    // the level-0 validation.
    LoadAndCheck(key, [] {});
    return key;
}

SecByteBlock EncodeRsaPrivateKey(const CryptoPP::InvertibleRSAFunction& key)
{
    CryptoPP::ByteQueue out;
    key.DEREncodePrivateKey(out);
    return TakeBlock(out);
}

const EcdsaCurve* FindEcdsaCurve(const CryptoPP::OID& oid)
{
    for (const char* keyType : kEcdsaKeyTypes) {
        const EcdsaCurve* curve = FindEcdsaCurve(keyType);
        if (oid == curve->oid())
            return curve;
    }
    return nullptr;
}

EcdsaDerKey DecodeEcdsaDer(const SecByteBlock& der, const EcdsaCurve* curve)
{
    CryptoPP::StringStore store(der.data(), der.size());
    CryptoPP::BERSequenceDecoder sequence(store);
    CryptoPP::word32 version = 0;
    // Only version 1 is accepted.
    CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(sequence, version, CryptoPP::INTEGER,
                                                  kEcdsaDerVersion, kEcdsaDerVersion);
    SecByteBlock d;
    CryptoPP::BERDecodeOctetString(sequence, d);
    EcdsaDerKey key;
    key.d.Decode(d, d.size());
    key.curve = curve;
    // A [0] curve overrides the one passed in. An OID outside the three makes the curve null,
    // which ends in "unsupported elliptic curve" after the sequence is closed.
    if (!sequence.EndReached() && sequence.PeekByte() == kCurveTag) {
        CryptoPP::BERGeneralDecoder parameters(sequence, kCurveTag);
        CryptoPP::OID oid;
        oid.BERDecode(parameters);
        parameters.MessageEnd();
        key.curve = FindEcdsaCurve(oid);
    }
    // The optional public point ([1]) is not needed: it is G * d.
    sequence.SkipAll();
    sequence.MessageEnd();
    if (!key.curve)
        throw CryptoPP::InvalidDataFormat("unsupported elliptic curve");
    return key;
}

SecByteBlock EncodeEcdsaDer(const EcdsaCurve& curve, const Integer& d)
{
    const CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP> group(curve.oid());
    // d is written at the byte length of the group order with leading zeros kept: 32 bytes for
    // nistp256, and 66 for nistp521, since 521 bits round up to 66 bytes.
    SecByteBlock bytes(group.GetSubgroupOrder().ByteCount());
    d.Encode(bytes, bytes.size());
    CryptoPP::ByteQueue out;
    CryptoPP::DERSequenceEncoder sequence(out);
    CryptoPP::DEREncodeUnsigned<CryptoPP::word32>(sequence, kEcdsaDerVersion);
    CryptoPP::DEREncodeOctetString(sequence, bytes);
    {
        CryptoPP::DERGeneralEncoder parameters(sequence, kCurveTag);
        curve.oid().DEREncode(parameters);
        parameters.MessageEnd();
    }
    sequence.MessageEnd();
    return TakeBlock(out);
}

EcdsaPrivateKey LoadEcdsaPrivateKey(const EcdsaDerKey& key)
{
    EcdsaPrivateKey loaded;
    // Initialize asserts a valid exponent; the range is checked first.
    const CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP> group(key.curve->oid());
    LoadAndCheck(loaded, [&] {
        // Example: a d of 0, or one equal to the order, is refused. The caller never sees this
        // message, because LoadAndCheck turns any CryptoPP::Exception into "private key sanity
        // check failed".
        if (key.d.IsZero() || key.d >= group.GetSubgroupOrder())
            throw CryptoPP::InvalidDataFormat("exponent out of range");
        loaded.Initialize(group, key.d);
    });
    return loaded;
}

SecByteBlock EncodeEd25519Der(const byte* seed)
{
    CryptoPP::ByteQueue out;
    CryptoPP::DEREncodeOctetString(out, seed, kEd25519SeedSize);
    return TakeBlock(out);
}

SecByteBlock DecodeEd25519Der(const SecByteBlock& der)
{
    CryptoPP::StringStore store(der.data(), der.size());
    SecByteBlock seed;
    CryptoPP::BERDecodeOctetString(store, seed);
    // The seed must be exactly 32 bytes with nothing after the octet string.
    if (seed.size() != kEd25519SeedSize || store.AnyRetrievable())
        throw CryptoPP::BERDecodeErr();
    return seed;
}

bool IsOneDerSequence(const SecByteBlock& der)
{
    // A DER SEQUENCE starts with the tag byte 0x30, followed by at least one length byte.
    if (der.size() < 2 || der[0] != 0x30)
        return false;
    size_t header = 2;
    size_t length = der[1];
    // Example: 30 82 01 0A has two length bytes giving 266 and a header of 4, so the data must be
    // exactly 270 bytes. False comes for a zero count (indefinite length), more than four length
    // bytes, or any trailing byte.
    if (length & 0x80) {
        const size_t lengthBytes = length & 0x7F;
        if (lengthBytes == 0 || lengthBytes > 4 || der.size() < 2 + lengthBytes)
            return false;
        length = 0;
        for (size_t i = 0; i < lengthBytes; ++i)
            length = length << 8 | der[2 + i];
        header += lengthBytes;
    }
    return header + length == der.size();
}

bool DecryptCbcDer(CryptoPP::BlockCipher& cipher, const byte* iv, const SecByteBlock& in, SecByteBlock& out)
{
    try {
        CryptoPP::CBC_Mode_ExternalCipher::Decryption cbc(cipher, iv);
        CryptoPP::StreamTransformationFilter filter(cbc);
        filter.Put(in, in.size());
        filter.MessageEnd();
        // All plaintext is buffered after MessageEnd, so MaxRetrievable sizes out exactly.
        out.New(static_cast<size_t>(filter.MaxRetrievable()));
        filter.Get(out, out.size());
    } catch (const CryptoPP::InvalidDataFormat&) {
        return false;
    }
    return IsOneDerSequence(out);
}

bool ValidatePrivateKey(const std::string& keyType, const SecByteBlock& der)
{
    try {
        BuildPublicKeyBlob(keyType, der);
    } catch (const CryptoPP::BERDecodeErr&) {
        throw;
    } catch (const CryptoPP::InvalidDataFormat&) {
        return false;
    } catch (const CryptoPP::InvalidArgument&) {
        return false;  // a type we do not know
    }
    return true;
}

SecByteBlock BuildPublicKeyBlob(const std::string& keyType, const SecByteBlock& der)
{
    if (keyType == kSshRsa)
        return BuildRsaPublicKeyBlob(DecodeRsaPrivateKey(der));
    if (keyType == kSshDss)
        return WithDsaKey(der, [](const auto& key) { return BuildDsaPublicKeyBlob(key); });
    PublicKey publicKey;
    publicKey.type = keyType;
    if (keyType == kSshEd25519) {
        // The signer derives the public key from the seed, and the blob takes its 32 public bytes.
        const CryptoPP::ed25519Signer signer(DecodeEd25519Der(der).data());
        const auto& key = static_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
        publicKey.ed25519.Assign(key.GetPublicKeyBytePtr(), CryptoPP::ed25519PrivateKey::PUBLIC_KEYLENGTH);
    } else if ((publicKey.curve = FindEcdsaCurve(keyType))) {
        // Without a curve argument the DER must name its curve in [0]. A curve other than the key
        // type's counts as a failed sanity check, not as another key.
        const EcdsaDerKey key = DecodeEcdsaDer(der);
        if (key.curve != publicKey.curve)
            throw CryptoPP::InvalidDataFormat("private key sanity check failed");
        const EcdsaPrivateKey loaded = LoadEcdsaPrivateKey(key);
        // The public point is the base point raised to d, computed from the key after its range
        // and validity checks.
        publicKey.point = loaded.GetGroupParameters().ExponentiateBase(loaded.GetPrivateExponent());
    } else {
        throw CryptoPP::InvalidArgument("unrecognized algorithm id");
    }
    return WritePublicKeyBlob(publicKey);
}

SecByteBlock SignWithDer(const std::string& keyType, const SecByteBlock& der,
                         const std::string& signatureAlgorithm, CryptoPP::RandomNumberGenerator& rng,
                         const byte* data, size_t length)
{
    if (keyType == kSshRsa) {
        if (signatureAlgorithm == kRsaSha2_512)
            return SignRsa<CryptoPP::SHA512>(der, rng, data, length);
        if (signatureAlgorithm == kRsaSha2_256)
            return SignRsa<CryptoPP::SHA256>(der, rng, data, length);
        if (signatureAlgorithm == kSshRsa)
            return SignRsa<CryptoPP::SHA1>(der, rng, data, length);
    } else if (signatureAlgorithm != keyType) {
    } else if (keyType == kSshEd25519) {
        const CryptoPP::ed25519Signer signer(DecodeEd25519Der(der).data());
        SecByteBlock signature(signer.MaxSignatureLength());
        signature.resize(signer.SignMessage(rng, data, length, signature));
        return signature;
    } else if (const EcdsaCurve* curve = FindEcdsaCurve(keyType)) {
        // The hash is picked by the curve's bits. A curve whose bits match no entry also reaches
        // the throw.
        for (const EcdsaHash& hash : kEcdsaHashes)
            if (hash.bits == curve->bits)
                return hash.sign(LoadEcdsaPrivateKey(DecodeEcdsaDer(der, curve)), rng, data, length);
    }
    throw CryptoPP::InvalidArgument("incompatible algorithm id");
}

}  // namespace SshKeys
