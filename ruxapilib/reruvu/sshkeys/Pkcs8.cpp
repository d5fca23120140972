/*
 * Reads PKCS #8 key bodies into the per-type DER forms of PrivateKeyDer.h, and decrypts
 * PBES2-encrypted ones. ReadPbes2 walks the nested AlgorithmIdentifier and picks a PBKDF2 function
 * from kPrfs and a cipher from kCiphers. DecryptPrivateKeyInfo then derives a key and decrypts in
 * CBC mode for each passphrase tried. ReadPrivateKeyInfo dispatches on the key algorithm's OID,
 * re-encoding DSA and ECDSA keys and keeping RSA and Ed25519 bodies as they are.
 */
#include "ruxapilib/reruvu/sshkeys/Pkcs8.h"

#include "ruxapilib/reruvu/sshkeys/PrivateKeyDer.h"

#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/asn.h>
#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <sstream>

using CryptoPP::byte;
using CryptoPP::Integer;
using CryptoPP::OID;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

OID Pbes2() { return CryptoPP::ASN1::pkcs() + 5 + 13; }
OID Pbkdf2() { return CryptoPP::ASN1::pkcs() + 5 + 12; }
OID HmacWith(CryptoPP::word32 arc) { return CryptoPP::ASN1::rsadsi() + 2 + arc; }

template <class Hash>
void DerivePbkdf2(const SecByteBlock& passphrase, const SecByteBlock& salt, unsigned int iterations,
                  SecByteBlock& key)
{
    // The empty passphrase is an ordinary candidate. For it, DeriveKey gets a pointer to this byte
    // with a length of zero instead of the empty block's data().
    static const byte empty = 0;
    CryptoPP::PKCS5_PBKDF2_HMAC<Hash>().DeriveKey(key, key.size(), 0, passphrase.empty() ? &empty : passphrase.data(),
                                                  passphrase.size(), salt, salt.size(), iterations);
}

// The pseudo-random functions of PBKDF2; the first is the default.
struct Prf {
    CryptoPP::word32 hmacArc;
    void (*derive)(const SecByteBlock&, const SecByteBlock&, unsigned int, SecByteBlock&);
};
// Each entry pairs the arc HmacWith appends with the hash PBKDF2 then uses. ReadPbes2 compares the
// decoded PRF OID against HmacWith of every arc.
const Prf kPrfs[] = {
    {7, &DerivePbkdf2<CryptoPP::SHA1>},
    {9, &DerivePbkdf2<CryptoPP::SHA256>},
    {10, &DerivePbkdf2<CryptoPP::SHA384>},
    {11, &DerivePbkdf2<CryptoPP::SHA512>},
};

OID DesEde3Cbc() { return CryptoPP::ASN1::rsadsi() + 3 + 7; }

// keyLength is both the PBKDF2 output length and the cipher's key size. ivLength is the exact size
// the IV octet string must have.
struct Pbes2Cipher {
    OID (*oid)();
    size_t keyLength, ivLength;
    std::unique_ptr<CryptoPP::BlockCipher> (*decryption)(const SecByteBlock& key);
};
const Pbes2Cipher kCiphers[] = {
    {&CryptoPP::ASN1::id_aes128_cbc, 16, 16, &NewDecryption<CryptoPP::AES>},
    {&CryptoPP::ASN1::id_aes192_cbc, 24, 16, &NewDecryption<CryptoPP::AES>},
    {&CryptoPP::ASN1::id_aes256_cbc, 32, 16, &NewDecryption<CryptoPP::AES>},
    {&DesEde3Cbc, 24, 8, &NewDecryption<CryptoPP::DES_EDE3>},
};

std::string Text(const OID& oid)
{
    std::ostringstream text;
    oid.Print(text);
    return text.str();
}

[[noreturn]] void Unsupported(const char* what, const OID& oid)
{
    throw CryptoPP::InvalidDataFormat(std::string("unsupported ") + what + " " + Text(oid));
}

struct Pbes2Parameters {
    // A PBKDF2 sequence without a PRF field keeps this default.
    const Prf* prf = &kPrfs[0];
    const Pbes2Cipher* cipher = nullptr;
    SecByteBlock salt;
    SecByteBlock iv;
    unsigned int iterations = 0;
};

// AlgorithmIdentifier { PBES2, { { PBKDF2, { salt, iterations,
// [keyLength], [prf] } }, { cipher, iv } } }
Pbes2Parameters ReadPbes2(CryptoPP::BufferedTransformation& in)
{
    Pbes2Parameters parameters;
    CryptoPP::BERSequenceDecoder algorithm(in);
    // Each decoder reads inside its parent. The MessageEnd calls below close them innermost first,
    // and a sequence with bytes left over fails there as BERDecodeErr.
    const OID scheme(algorithm);
    if (scheme != Pbes2())
        Unsupported("encryption algorithm", scheme);
    CryptoPP::BERSequenceDecoder pbes2(algorithm);

    CryptoPP::BERSequenceDecoder kdf(pbes2);
    const OID kdfOid(kdf);
    if (kdfOid != Pbkdf2())
        Unsupported("encryption algorithm", kdfOid);
    CryptoPP::BERSequenceDecoder pbkdf2(kdf);
    CryptoPP::BERDecodeOctetString(pbkdf2, parameters.salt);
    CryptoPP::word32 iterations = 0;
    CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(pbkdf2, iterations);
    // Zero is refused as well as counts above the limit, so the derivation always runs between 1
    // and 1000000 rounds.
    if (iterations == 0 || iterations > kMaxPbkdf2Iterations)
        throw CryptoPP::InvalidDataFormat("unsupported number of PBKDF2 iterations");
    parameters.iterations = iterations;
    CryptoPP::word32 keyLength = 0;
    // The key length and the PRF are optional and come in that order. The length is read only when
    // the next tag is INTEGER, and the PRF only when anything is left. A decoded length of 0
    // counts as absent.
    if (!pbkdf2.EndReached() && pbkdf2.PeekByte() == CryptoPP::INTEGER)
        CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(pbkdf2, keyLength);
    if (!pbkdf2.EndReached()) {
        CryptoPP::BERSequenceDecoder prf(pbkdf2);
        const OID prfOid(prf);
        parameters.prf = nullptr;
        for (const Prf& candidate : kPrfs)
            if (prfOid == HmacWith(candidate.hmacArc))
                parameters.prf = &candidate;
        if (!parameters.prf)
            Unsupported("encryption algorithm", prfOid);
        // The PRF's parameters are skipped unread, so only its OID decides.
        prf.SkipAll();
        prf.MessageEnd();
    }
    pbkdf2.MessageEnd();
    kdf.MessageEnd();

    CryptoPP::BERSequenceDecoder encryption(pbes2);
    const OID cipherOid(encryption);
    for (const Pbes2Cipher& candidate : kCiphers)
        if (cipherOid == candidate.oid())
            parameters.cipher = &candidate;
    if (!parameters.cipher)
        Unsupported("encryption algorithm", cipherOid);
    CryptoPP::BERDecodeOctetString(encryption, parameters.iv);
    // Example: the AES-128 entry needs a 16-byte IV and accepts only 16 as a given key length. A
    // key length of 32 with it is BERDecodeErr.
    if (parameters.iv.size() != parameters.cipher->ivLength ||
        (keyLength != 0 && keyLength != parameters.cipher->keyLength))
        throw CryptoPP::BERDecodeErr();
    encryption.MessageEnd();
    pbes2.MessageEnd();
    algorithm.MessageEnd();
    return parameters;
}

}  // namespace

Pkcs8Key ReadPrivateKeyInfo(const SecByteBlock& der)
{
    CryptoPP::StringStore store(der.data(), der.size());
    CryptoPP::BERSequenceDecoder info(store);
    CryptoPP::word32 version = 0;
    // Both PrivateKeyInfo versions, 0 and 1, are accepted.
    CryptoPP::BERDecodeUnsigned<CryptoPP::word32>(info, version, CryptoPP::INTEGER, 0, 1);
    CryptoPP::BERSequenceDecoder algorithm(info);
    const OID oid(algorithm);
    Pkcs8Key key;
    SecByteBlock inner;
    if (oid == CryptoPP::ASN1::rsaEncryption()) {
        algorithm.SkipAll();  // NULL
        algorithm.MessageEnd();
        // The octet string already holds a PKCS #1 RSAPrivateKey, the "ssh-rsa" DER form, so it is
        // moved in unchanged.
        CryptoPP::BERDecodeOctetString(info, inner);
        key.keyType = kSshRsa;
        key.der.swap(inner);
    } else if (oid == CryptoPP::ASN1::id_dsa()) {
        DsaDerKey dsa;
        // Here the group comes from the algorithm parameters and the octet string holds only x as
        // an INTEGER. EncodeDsaDer joins them and recomputes y.
        CryptoPP::BERSequenceDecoder group(algorithm);
        dsa.p.BERDecode(group);
        dsa.q.BERDecode(group);
        dsa.g.BERDecode(group);
        group.MessageEnd();
        algorithm.MessageEnd();
        CryptoPP::BERDecodeOctetString(info, inner);
        CryptoPP::StringStore x(inner.data(), inner.size());
        dsa.x.BERDecode(x);
        key.keyType = kSshDss;
        key.der = EncodeDsaDer(dsa);
    } else if (oid == CryptoPP::ASN1::id_ecPublicKey()) {
        // The curve named here is only a fallback. A [0] curve inside the ECPrivateKey replaces it
        // in DecodeEcdsaDer, and the key type follows whichever curve wins. The re-encoded form
        // always carries its curve in [0].
        const OID curveOid(algorithm);
        algorithm.MessageEnd();
        const EcdsaCurve* curve = FindEcdsaCurve(curveOid);
        if (!curve)
            throw CryptoPP::InvalidDataFormat("unsupported elliptic curve");
        CryptoPP::BERDecodeOctetString(info, inner);
        const EcdsaDerKey ecdsa = DecodeEcdsaDer(inner, curve);
        key.keyType = ecdsa.curve->keyType;
        key.der = EncodeEcdsaDer(*ecdsa.curve, ecdsa.d);
    } else if (oid == CryptoPP::ASN1::Ed25519()) {
        algorithm.MessageEnd();
        CryptoPP::BERDecodeOctetString(info, inner);
        DecodeEd25519Der(inner);  // the form is already ours
        key.keyType = kSshEd25519;
        key.der.swap(inner);
    } else {
        Unsupported("key type", oid);
    }
    info.SkipAll();  // attributes, public key
    info.MessageEnd();
    return key;
}

SecByteBlock DecryptPrivateKeyInfo(const SecByteBlock& der, PassphraseInterface& passphrases)
{
    CryptoPP::StringStore store(der.data(), der.size());
    CryptoPP::BERSequenceDecoder info(store);
    // The parameters are parsed before DecryptWithPassphrase is called, so an unsupported scheme
    // or iteration count fails before any passphrase is used.
    const Pbes2Parameters parameters = ReadPbes2(info);
    SecByteBlock encrypted;
    CryptoPP::BERDecodeOctetString(info, encrypted);
    info.MessageEnd();

    // For each candidate, PBKDF2 derives a key of the cipher's length, and a fresh cipher is built
    // to decrypt with it. DecryptCbcDer gives false on bad padding or on a body that is not one
    // DER SEQUENCE. That bool tells DecryptWithPassphrase whether this passphrase opened the key.
    return DecryptWithPassphrase(passphrases, [&](const SecByteBlock& passphrase, SecByteBlock& plain) {
        SecByteBlock key(parameters.cipher->keyLength);
        parameters.prf->derive(passphrase, parameters.salt, parameters.iterations, key);
        return DecryptCbcDer(*parameters.cipher->decryption(key), parameters.iv, encrypted, plain);
    });
}

}  // namespace SshKeys
