/*
 * Reads, writes and fingerprints SSH public key blobs. ReadPublicKey is the one parser: it reads
 * the name, then the fields that name calls for, and checks the Ed25519 length and the ECDSA curve
 * and point; WritePublicKeyBlob writes the same fields back in the same order. kCurves ties each
 * ecdsa-sha2 name to its blob identifier and curve OID, and FindEcdsaCurve, ReadPoint and
 * EncodePoint all take the curve from it. ParsePublicKeyBlob combines the parsed key size with
 * MD5, SHA-1 Bubble Babble and SHA-256 fingerprints of the unchanged blob.
 */
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/Base64.h"
#include "ruxapilib/reruvu/sshkeys/BlobReader.h"

// Must come before md5.h so that CryptoPP::Weak::MD5, used by Md5Fingerprint, is declared.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/eccrypto.h>
#include <cryptopp/md5.h>
#include <cryptopp/oids.h>
#include <cryptopp/queue.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <iterator>
#include <string>

using CryptoPP::byte;
using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

const EcdsaCurve kCurves[] = {
    {"ecdsa-sha2-nistp256", "nistp256", 256, CryptoPP::ASN1::secp256r1},
    {"ecdsa-sha2-nistp384", "nistp384", 384, CryptoPP::ASN1::secp384r1},
    {"ecdsa-sha2-nistp521", "nistp521", 521, CryptoPP::ASN1::secp521r1},
};

[[noreturn]] void InvalidKey()
{
    throw CryptoPP::InvalidDataFormat("invalid public key");
}

// Q of an ECDSA key: only an encoding of the curve's size is decoded, and
// only a point of the curve other than the identity is taken.
CryptoPP::ECP::Point ReadPoint(const EcdsaCurve& curve, const SecByteBlock& encoded)
{
    const CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP> group(curve.oid());
    const CryptoPP::ECP& ec = group.GetCurve();
    // Accepts only the two SEC 1 sizes for the curve: for nistp256, 32-byte field elements give 33
    // bytes compressed or 65 uncompressed; for nistp521, 67 or 133.
    const size_t fieldBytes = ec.GetField().MaxElementByteLength();
    if (encoded.size() != 1 + fieldBytes && encoded.size() != 1 + 2 * fieldBytes)
        InvalidKey();
    CryptoPP::ECP::Point point;
    // A decodable encoding can still be the point at infinity or fail the curve equation, so both
    // are checked after decoding.
    if (!ec.DecodePoint(point, encoded, encoded.size()) || point.identity || !ec.VerifyPoint(point))
        InvalidKey();
    return point;
}

SecByteBlock EncodePoint(const EcdsaCurve& curve, const CryptoPP::ECP::Point& point)
{
    const CryptoPP::DL_GroupParameters_EC<CryptoPP::ECP> group(curve.oid());
    // Always uncompressed, whatever form ReadPoint accepted, so a rewritten blob can be longer
    // than a compressed one that was read.
    SecByteBlock encoded(group.GetCurve().EncodedPointSize(false));
    group.GetCurve().EncodePoint(encoded, point, false);
    return encoded;
}

ascstring Md5Fingerprint(const SecByteBlock& blob)
{
    // Index 16 is the colon; each of the 16 digest bytes becomes two lowercase hex digits, with a
    // colon before every byte but the first, 47 characters in all.
    static const char digits[] = "0123456789abcdef:";
    byte digest[CryptoPP::Weak::MD5::DIGESTSIZE];
    CryptoPP::Weak::MD5().CalculateDigest(digest, blob.data(), blob.size());
    ascstring text;
    for (byte b : digest) {
        if (!text.empty())
            text += digits[16];
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

// Writes the name, then each integer as an mpint in the order given, which must be the wire order:
// e before n for RSA; p, q, g, y for DSA.
SecByteBlock WriteBlob(const std::string& algorithm, std::initializer_list<const Integer*> fields)
{
    CryptoPP::ByteQueue queue;
    SSH::WriteString(queue, algorithm);
    for (const Integer* field : fields)
        SSH::WriteMpint(queue, *field);
    return TakeBlock(queue);
}

}  // namespace

std::string KeyTypeOf(std::string_view signatureAlgorithm)
{
    // RSA signature names map back to "ssh-rsa"; the other key types sign under their own name,
    // and anything unknown yields an empty string.
    if (signatureAlgorithm == kRsaSha2_256 || signatureAlgorithm == kRsaSha2_512)
        return kSshRsa;
    if (signatureAlgorithm == kSshRsa || signatureAlgorithm == kSshDss || signatureAlgorithm == kSshEd25519
        || FindEcdsaCurve(signatureAlgorithm))
        return std::string(signatureAlgorithm);
    return std::string();
}

const EcdsaCurve* FindEcdsaCurve(std::string_view keyType)
{
    for (const EcdsaCurve& curve : kCurves)
        if (keyType == curve.keyType)
            return &curve;
    return nullptr;
}

unsigned int PublicKey::Bits() const
{
    if (type == kSshRsa)
        return n.BitCount();
    if (type == kSshDss)
        return p.BitCount();
    // curve is set only by ReadPublicKey for an ECDSA name; any remaining type, Ed25519 among
    // them, reports 256.
    if (curve)
        return curve->bits;
    return 256;
}

PublicKey ReadPublicKey(const SecByteBlock& blob)
{
    // The message given is what a field running past the end of the blob throws.
    BlobReader reader(blob.data(), blob.size(), "insufficient data for key blob");
    PublicKey key;
    reader.ReadString(key.type);
    if (key.type == kSshRsa) {
        key.e = reader.ReadMpint();
        key.n = reader.ReadMpint();
    } else if (key.type == kSshDss) {
        key.p = reader.ReadMpint();
        key.q = reader.ReadMpint();
        key.g = reader.ReadMpint();
        key.y = reader.ReadMpint();
    } else if (key.type == kSshEd25519) {
        reader.ReadString(key.ed25519);
        if (key.ed25519.size() != CryptoPP::ed25519PublicKey::PUBLIC_KEYLENGTH)
            InvalidKey();
    } else if ((key.curve = FindEcdsaCurve(key.type))) {
        std::string identifier;
        SecByteBlock encoded;
        reader.ReadString(identifier);
        reader.ReadString(encoded);
        // The second string must match the name's curve, so "ecdsa-sha2-nistp256" paired with
        // "nistp384" is rejected before the point is read.
        if (identifier != key.curve->identifier)
            InvalidKey();
        key.point = ReadPoint(*key.curve, encoded);
    } else {
        throw CryptoPP::InvalidDataFormat("unsupported public key algorithm");
    }
    return key;
}

SecByteBlock WritePublicKeyBlob(const PublicKey& key)
{
    if (key.type == kSshRsa)
        return WriteBlob(kSshRsa, {&key.e, &key.n});
    if (key.type == kSshDss)
        return WriteBlob(kSshDss, {&key.p, &key.q, &key.g, &key.y});
    CryptoPP::ByteQueue queue;
    SSH::WriteString(queue, key.type);
    // curve is tested before the type, so a key with a curve set is written as ECDSA; a type
    // matching neither throws InvalidArgument rather than InvalidDataFormat.
    if (key.curve) {
        SSH::WriteString(queue, key.curve->identifier);
        SSH::WriteString(queue, EncodePoint(*key.curve, key.point));
    } else if (key.type == kSshEd25519) {
        SSH::WriteString(queue, key.ed25519);
    } else {
        throw CryptoPP::InvalidArgument("unsupported public key algorithm");
    }
    return TakeBlock(queue);
}

PublicKeyDetails ParsePublicKeyBlob(const SecByteBlock& blob)
{
    BlobReader reader(blob.data(), blob.size(), "insufficient data for key blob");
    PublicKeyDetails details;
    std::string algorithm;
    reader.ReadString(algorithm);
    details.algorithm = algorithm;
    // For "ssh-dss" the reader is already past the name, so its next mpint is p and nothing after
    // it is read; any other name parses the whole blob again through ReadPublicKey, so a broken
    // blob throws here.
    details.bits = algorithm == kSshDss ? reader.ReadMpint().BitCount() : ReadPublicKey(blob).Bits();
    details.md5Fingerprint = Md5Fingerprint(blob);
    byte digest[CryptoPP::SHA1::DIGESTSIZE];
    CryptoPP::SHA1().CalculateDigest(digest, blob.data(), blob.size());
    details.sha1BubbleBabble = BubbleBabble(digest, sizeof digest);
    details.sha256Fingerprint = Sha256Fingerprint(blob.data(), blob.size());
    return details;
}

SecByteBlock BuildRsaPublicKeyBlob(const CryptoPP::RSAFunction& key)
{
    // e is written before n, matching the "ssh-rsa" wire layout.
    return WriteBlob(kSshRsa, {&key.GetPublicExponent(), &key.GetModulus()});
}

SecByteBlock BuildDsaPublicKeyBlob(const CryptoPP::DL_GroupParameters_IntegerBased& group,
                                   const Integer& y)
{
    const Integer& p = group.GetModulus();
    const Integer& q = group.GetSubgroupOrder();
    const Integer& g = group.GetSubgroupGenerator();
    return WriteBlob(kSshDss, {&p, &q, &g, &y});
}

// Every two bytes become a consonant-vowel-consonant group and a pair of
// consonants; a running checksum picks the vowels, so a damaged text does
// not decode to other bytes.
ascstring Sha256Fingerprint(const byte* blob, size_t length)
{
    byte digest[CryptoPP::SHA256::DIGESTSIZE];
    CryptoPP::SHA256().CalculateDigest(digest, blob, length);
    std::string text = EncodeBase64(digest, sizeof digest);
    // A 32-byte digest is 44 Base64 characters ending in one '='; trimming leaves 43.
    text.erase(text.find_last_not_of('=') + 1);
    return "SHA256:" + text;
}

ascstring BubbleBabble(const byte* data, size_t length)
{
    static const char vowels[] = "aeiouy";
    static const char consonants[] = "bcdfghklmnprstvzx";
    ascstring text = "x";
    unsigned seed = 1;
    // One round per two bytes plus a final one: 2 bytes give 2 rounds, the second only closing the
    // text; 3 bytes give 2 rounds, the second encoding the odd last byte.
    const size_t rounds = length / 2 + 1;
    for (size_t i = 0; i < rounds; ++i) {
        const bool last = i + 1 == rounds;
        // An even length ends with a triple built from the checksum around the 'x' at
        // consonants[16]: for no bytes, seed 1 gives 'e', 'x', 'a', hence "xexax".
        if (last && length % 2 == 0) {
            text += vowels[seed % 6];
            text += consonants[16];
            text += vowels[seed / 6];
            break;
        }
        const unsigned first = data[2 * i];
        text += vowels[((first >> 6) + seed) % 6];
        text += consonants[(first >> 2) & 15];
        text += vowels[((first & 3) + seed / 6) % 6];
        if (last)
            break;
        const unsigned second = data[2 * i + 1];
        text += consonants[second >> 4];
        text += '-';
        text += consonants[second & 15];
        // The checksum mixes both bytes of this pair and picks the vowels of the next group.
        seed = (seed * 5 + first * 7 + second) % 36;
    }
    text += 'x';
    return text;
}

}  // namespace SshKeys
