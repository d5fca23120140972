/*
 * Reads the "openssh-key-v1" private key body. ReadContainer checks the magic and collects the
 * clear header into a Container. ReadOpenSshPrivateKey reads an unencrypted private section
 * directly. For an encrypted one, it loops through DecryptWithPassphrase with Decrypt, which
 * derives key and IV by bcrypt_pbkdf. ReadPrivateSection then dispatches on the key type to a
 * reader that re-encodes the key as DER. The key is accepted only when the padding is exact, the
 * key validates, and its rebuilt public blob equals the one stored in the clear.
 */
#include "ruxapilib/reruvu/sshkeys/OpenSshKeyV1.h"

#include "ruxapilib/reruvu/sshkeys/BcryptPbkdf.h"
#include "ruxapilib/reruvu/sshkeys/BlobReader.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKeyDer.h"

#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <cryptopp/modes.h>
#include <cryptopp/nbtheory.h>

#include <cstring>
#include <string_view>

using CryptoPP::byte;
using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

// sizeof kMagic is 15, counting the terminating zero, so memcmp also checks the zero byte that
// follows the name.
constexpr char kMagic[] = "openssh-key-v1";  // and its terminating zero
// This is the text of every BlobReader in this file when its data runs out.
constexpr const char* kShort = "premature end of data";
constexpr std::string_view kKdfNone = "none";
constexpr std::string_view kKdfBcrypt = "bcrypt";

enum class Mode { None, Ctr, Cbc, Gcm };

// The ciphers ssh-keygen -Z can encrypt a key file with; a new one is a
// row (and a mode, when it has a new one).
struct KeyFileCipher {
    const char* name;
    Mode mode;
    size_t keyLength, ivLength, tagLength, blockSize;
};
// The columns are key length, IV length, tag length and block size, in bytes. The KDF yields key
// and IV in one run of keyLength + ivLength bytes, for example 48 bytes for aes256-ctr. "none" has
// block size 8, so an unencrypted section must still be a multiple of 8 bytes.
const KeyFileCipher kCiphers[] = {
    {"none", Mode::None, 0, 0, 0, 8},
    {"aes128-ctr", Mode::Ctr, 16, 16, 0, 16},
    {"aes192-ctr", Mode::Ctr, 24, 16, 0, 16},
    {"aes256-ctr", Mode::Ctr, 32, 16, 0, 16},
    {"aes128-cbc", Mode::Cbc, 16, 16, 0, 16},
    {"aes192-cbc", Mode::Cbc, 24, 16, 0, 16},
    {"aes256-cbc", Mode::Cbc, 32, 16, 0, 16},
    {"aes128-gcm@openssh.com", Mode::Gcm, 16, 12, 16, 16},
    {"aes256-gcm@openssh.com", Mode::Gcm, 32, 12, 16, 16},
};

// The cipher points into kCiphers. Salt and rounds are set only for bcrypt. The tag is empty
// unless the cipher is GCM.
struct Container {
    const KeyFileCipher* cipher = nullptr;
    std::string kdf;
    SecByteBlock salt;
    CryptoPP::word32 rounds = 0;
    SecByteBlock publicBlob;
    SecByteBlock encrypted;
    SecByteBlock tag;
};

// The name must match exactly, case included, or the error names it as unsupported.
const KeyFileCipher& FindCipher(const std::string& name)
{
    for (const KeyFileCipher& cipher : kCiphers)
        if (name == cipher.name)
            return cipher;
    throw CryptoPP::InvalidDataFormat("unsupported cipher " + name);
}

Container ReadContainer(const SecByteBlock& body)
{
    if (body.size() < sizeof kMagic || std::memcmp(body.data(), kMagic, sizeof kMagic) != 0)
        throw CryptoPP::InvalidDataFormat("invalid OpenSSH key data");
    BlobReader reader(body.data() + sizeof kMagic, body.size() - sizeof kMagic, kShort);
    Container file;
    std::string cipherName;
    reader.ReadString(cipherName);
    reader.ReadString(file.kdf);
    SecByteBlock options;
    reader.ReadString(options);
    // Any count but 1, zero included, is rejected.
    const CryptoPP::word32 keys = reader.ReadUint32();
    if (keys != 1) {
        throw CryptoPP::InvalidDataFormat("the file holds " + std::to_string(keys) +
                                          " keys, only single keys are read");
    }
    reader.ReadString(file.publicBlob);
    reader.ReadString(file.encrypted);
    // The cipher is looked up only here because the tag sits after the encrypted string, outside
    // it. Its length depends on the cipher, and it is zero bytes for CTR, CBC and none.
    file.cipher = &FindCipher(cipherName);
    file.tag.New(file.cipher->tagLength);
    reader.ReadBytes(file.tag, file.tag.size());

    // The options string is parsed only for bcrypt. Under "none" it is read and ignored. Zero
    // rounds and counts above kMaxBcryptRounds are refused.
    if (file.kdf == kKdfBcrypt) {
        BlobReader kdf(options.data(), options.size(), kShort);
        kdf.ReadString(file.salt);
        file.rounds = kdf.ReadUint32();
        if (file.rounds == 0 || file.rounds > kMaxBcryptRounds)
            throw CryptoPP::InvalidDataFormat("unsupported number of bcrypt rounds");
    } else if (file.kdf != kKdfNone) {
        throw CryptoPP::InvalidDataFormat("unsupported key derivation " + file.kdf);
    }
    // Encryption needs a key from the KDF, and a KDF is no use without it.
    if ((file.kdf == kKdfNone) != (file.cipher->mode == Mode::None) ||
        file.encrypted.size() % file.cipher->blockSize != 0)
        throw CryptoPP::InvalidDataFormat("invalid OpenSSH key data");
    return file;
}

// The private section under one passphrase; false when the passphrase
// turns out wrong (the checks differ or the tag does not verify).
bool Decrypt(const Container& file, const SecByteBlock& passphrase, SecByteBlock& plain)
{
    // bcrypt_pbkdf takes no empty passphrase: no such file opens with one.
    if (passphrase.empty())
        return false;
    const KeyFileCipher& cipher = *file.cipher;
    const SecByteBlock keyAndIv = BcryptPbkdf(passphrase, passphrase.size(), file.salt, file.salt.size(),
                                              file.rounds, cipher.keyLength + cipher.ivLength);
    const byte* key = keyAndIv;
    const byte* iv = keyAndIv + cipher.keyLength;
    // CTR and CBC decrypt without padding removal. ReadContainer already required a whole number
    // of blocks.
    plain.New(file.encrypted.size());
    switch (cipher.mode) {
    case Mode::Ctr:
        CryptoPP::CTR_Mode<CryptoPP::AES>::Decryption(key, cipher.keyLength, iv)
            .ProcessData(plain, file.encrypted, plain.size());
        break;
    case Mode::Cbc:
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption(key, cipher.keyLength, iv)
            .ProcessData(plain, file.encrypted, plain.size());
        break;
    case Mode::Gcm: {
        CryptoPP::GCM<CryptoPP::AES>::Decryption gcm;
        gcm.SetKeyWithIV(key, cipher.keyLength, iv, cipher.ivLength);
        // The IV doubles as the GCM nonce, with no associated data. A tag that fails to verify is
        // treated as a wrong passphrase.
        if (!gcm.DecryptAndVerify(plain, file.tag, file.tag.size(), iv, static_cast<int>(cipher.ivLength),
                                  nullptr, 0, file.encrypted, file.encrypted.size()))
            return false;
        break;
    }
    // ReadOpenSshPrivateKey never calls Decrypt for this mode, since it reads unencrypted sections
    // itself.
    case Mode::None:
        break;
    }
    BlobReader checks(plain.data(), plain.size(), kShort);
    // The size test short-circuits so that fewer than 8 bytes do not throw. A wrong passphrase can
    // still match the two checks by chance, which the public blob comparison in ReadPrivateSection
    // catches.
    return plain.size() >= 8 && checks.ReadUint32() == checks.ReadUint32();
}

// Only the seed-plus-public secret reaches the DER encoder. The standalone public key string
// serves only for the comparison.
SecByteBlock ReadEd25519(BlobReader& reader)
{
    SecByteBlock publicKey, secret;
    reader.ReadString(publicKey);
    reader.ReadString(secret);
    // The secret is the seed followed by the public key again.
    if (secret.size() != 2 * kEd25519SeedSize || publicKey.size() != kEd25519SeedSize ||
        std::memcmp(secret + kEd25519SeedSize, publicKey, kEd25519SeedSize) != 0)
        throw CryptoPP::InvalidDataFormat("invalid private key data");
    return EncodeEd25519Der(secret);
}

// The curve name inside the section must equal the identifier of the curve that the key type
// selected.
SecByteBlock ReadEcdsa(BlobReader& reader, const EcdsaCurve& curve)
{
    std::string curveName;
    reader.ReadString(curveName);
    SecByteBlock point;
    reader.ReadString(point);  // recomputed from d, and compared as part of the blob
    const Integer d = reader.ReadMpint();
    if (curveName != curve.identifier)
        throw CryptoPP::InvalidDataFormat("invalid private key data");
    return EncodeEcdsaDer(curve, d);
}

// The file carries no CRT exponents, so they are computed here as d mod (p-1) and d mod (q-1). For
// example, d = 7 and p = 5 give 7 mod 4 = 3. Requiring p and q above 1 keeps p-1 and q-1 nonzero.
SecByteBlock ReadRsa(BlobReader& reader)
{
    const Integer n = reader.ReadMpint(), e = reader.ReadMpint(), d = reader.ReadMpint();
    const Integer qInverse = reader.ReadMpint(), p = reader.ReadMpint(), q = reader.ReadMpint();
    if (p <= Integer::One() || q <= Integer::One())
        throw CryptoPP::InvalidDataFormat("invalid private key data");
    CryptoPP::InvertibleRSAFunction key;
    key.Initialize(n, e, d, p, q, d % (p - 1), d % (q - 1), qInverse);
    return EncodeRsaPrivateKey(key);
}

SecByteBlock ReadDsa(BlobReader& reader)
{
    DsaDerKey key;
    key.p = reader.ReadMpint();
    key.q = reader.ReadMpint();
    key.g = reader.ReadMpint();
    reader.ReadMpint();  // y, recomputed from x
    key.x = reader.ReadMpint();
    return EncodeDsaDer(key);
}

// The two check words are skipped because the caller has already compared them.
OpenSshPrivateKey ReadPrivateSection(const SecByteBlock& plain, const Container& file)
{
    BlobReader reader(plain.data(), plain.size(), kShort);
    reader.ReadUint32();
    reader.ReadUint32();
    OpenSshPrivateKey key;
    reader.ReadString(key.keyType);
    if (key.keyType == kSshEd25519)
        key.der = ReadEd25519(reader);
    else if (const EcdsaCurve* curve = FindEcdsaCurve(key.keyType))
        key.der = ReadEcdsa(reader, *curve);
    else if (key.keyType == kSshRsa)
        key.der = ReadRsa(reader);
    else if (key.keyType == kSshDss)
        key.der = ReadDsa(reader);
    else
        throw CryptoPP::InvalidDataFormat("unsupported key type " + key.keyType);
    reader.ReadString(key.comment);

    // What follows is padding 1, 2, 3, ... shorter than a block.
    const size_t padding = static_cast<size_t>(reader.Remaining());
    // The bytes left must be fewer than a block and run 1, 2, 3 and so on. With block size 16 and
    // three bytes left, they must be 01 02 03. No padding at all is also accepted.
    bool padded = padding < file.cipher->blockSize;
    for (size_t i = 1; padded && i <= padding; ++i) {
        byte b = 0;
        reader.ReadBytes(&b, 1);
        padded = b == i;
    }
    // The values must make the key the file names in the clear.
    if (!padded || !ValidatePrivateKey(key.keyType, key.der) ||
        BuildPublicKeyBlob(key.keyType, key.der) != file.publicBlob)
        throw CryptoPP::InvalidDataFormat("invalid private key data");
    return key;
}

}  // namespace

// No passphrase is needed, but the whole header is still checked, so cipher and KDF errors throw
// here too.
SecByteBlock OpenSshPublicKeyBlob(const SecByteBlock& body)
{
    return ReadContainer(body).publicBlob;
}

OpenSshPrivateKey ReadOpenSshPrivateKey(const SecByteBlock& body, PassphraseInterface& passphrases)
{
    const Container file = ReadContainer(body);
    // The checks are compared here because Decrypt is skipped. A section under 8 bytes fails with
    // "premature end of data".
    if (file.cipher->mode == Mode::None) {
        BlobReader checks(file.encrypted.data(), file.encrypted.size(), kShort);
        if (checks.ReadUint32() != checks.ReadUint32())
            throw CryptoPP::InvalidDataFormat("invalid private key data");
        return ReadPrivateSection(file.encrypted, file);
    }
    // Each attempt runs bcrypt again with the next passphrase, for as long as the interface wants
    // retries.
    const SecByteBlock plain = DecryptWithPassphrase(
        passphrases, [&](const SecByteBlock& passphrase, SecByteBlock& out) { return Decrypt(file, passphrase, out); });
    return ReadPrivateSection(plain, file);
}

}  // namespace SshKeys
