/*
 * Reads a private key file into an algorithm name, a DER encoding and a comment. Read checks the
 * size, unwraps the PEM block, and by its label hands the body to the OpenSSH reader, the PKCS #8
 * reader or the traditional path, which decrypts only when a Proc-Type header is present and
 * rebuilds EC keys. The helpers in the anonymous namespace serve only that traditional path:
 * EncryptionOf picks the cipher and IV from DEK-Info, DeriveKey turns a passphrase into the cipher
 * key, and DecryptTraditional joins them for each passphrase its lambda is given. On every path
 * the result is validated before any member is replaced.
 */
#include "ruxapilib/reruvu/sshkeys/PrivateKey_OpenSsh.h"

#include "ruxapilib/reruvu/sshkeys/OpenSshKeyV1.h"
#include "ruxapilib/reruvu/sshkeys/PassphraseInterface.h"
#include "ruxapilib/reruvu/sshkeys/PemArmor.h"
#include "ruxapilib/reruvu/sshkeys/Pkcs8.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKeyDer.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
// Must come before md5.h so that CryptoPP::Weak::MD5, which DeriveKey uses, is declared.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include <cctype>
#include <string_view>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

// Compared whole against the Proc-Type value; any other value is rejected in EncryptionOf as an
// unsupported processing type.
constexpr std::string_view kEncrypted = "4,ENCRYPTED";
constexpr std::string_view kPublicKeyLabel = "PUBLIC KEY";
// The salt is the IV's first 8 bytes; every IV length in kPemCiphers is at least 8, so reading
// them stays inside the IV.
constexpr size_t kSaltSize = 8;

// The ciphers of traditional PEM encryption ("DEK-Info: <name>,<IV>").
struct PemCipher {
    const char* name;
    size_t keyLength, ivLength;
    // Builds the block cipher's decryptor from the derived key; the CBC chaining around it is
    // applied by DecryptCbcDer.
    std::unique_ptr<CryptoPP::BlockCipher> (*decryption)(const SecByteBlock& key);
};

// keyLength fixes how many bytes DeriveKey produces, and ivLength how many hex digits DEK-Info
// must carry after the comma: 32 for each AES entry, 16 for DES-EDE3-CBC.
const PemCipher kPemCiphers[] = {
    {"DES-EDE3-CBC", 24, 8, &NewDecryption<CryptoPP::DES_EDE3>},
    {"AES-128-CBC", 16, 16, &NewDecryption<CryptoPP::AES>},
    {"AES-192-CBC", 24, 16, &NewDecryption<CryptoPP::AES>},
    {"AES-256-CBC", 32, 16, &NewDecryption<CryptoPP::AES>},
};

struct PemEncryption {
    const PemCipher* cipher;
    SecByteBlock iv;
};

// The cipher and IV of an encrypted block, after the checks that tell a
// file we cannot decrypt from one we can.
PemEncryption EncryptionOf(const PemBlock& block)
{
    if (block.procType != kEncrypted)
        throw CryptoPP::InvalidDataFormat("unsupported processing type");
    const std::string_view dekInfo = block.dekInfo;
    const std::string_view name = dekInfo.substr(0, dekInfo.find(','));
    // cipher stays null when no table name equals the text before the first comma, which the check
    // below turns into an error.
    PemEncryption encryption{nullptr, SecByteBlock()};
    for (const PemCipher& cipher : kPemCiphers)
        if (name == cipher.name)
            encryption.cipher = &cipher;
    if (!encryption.cipher)
        throw CryptoPP::InvalidDataFormat("unsupported encryption algorithm " + std::string(name));
    // Starts just past the comma; with no comma, name is the whole value and this is empty, so the
    // length check fails with "invalid initialization vector".
    const std::string_view ivText = dekInfo.substr(std::min(dekInfo.size(), name.size() + 1));
    // Both the exact length and every character being a hex digit are checked first, so the
    // decoder below always fills all ivLength bytes.
    bool hex = ivText.size() == 2 * encryption.cipher->ivLength;
    for (char c : ivText)
        hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex)
        throw CryptoPP::InvalidDataFormat("invalid initialization vector");
    encryption.iv.New(encryption.cipher->ivLength);
    CryptoPP::StringSource(reinterpret_cast<const byte*>(ivText.data()), ivText.size(), true,
                           new CryptoPP::HexDecoder(new CryptoPP::ArraySink(encryption.iv, encryption.iv.size())));
    return encryption;
}

// OpenSSL's key derivation with MD5, one round, the IV's first 8 bytes as
// salt: D1 = MD5(passphrase | salt), Dn = MD5(Dn-1 | passphrase | salt),
// key = D1 | D2 | ... cut to the key length.
SecByteBlock DeriveKey(const SecByteBlock& passphrase, const SecByteBlock& iv, size_t keyLength)
{
    constexpr size_t kDigest = CryptoPP::Weak::MD5::DIGESTSIZE;
    // Rounds the key length up to whole MD5 digests: a 24-byte key needs 32 bytes, two rounds,
    // then is cut to 24; a 16-byte key needs one round.
    SecByteBlock digests((keyLength + kDigest - 1) / kDigest * kDigest);
    CryptoPP::Weak::MD5 md5;
    for (size_t at = 0; at < digests.size(); at += kDigest) {
        // Every round after the first starts with the previous digest, which sits just before the
        // current position in the same buffer.
        if (at != 0)
            md5.Update(digests + at - kDigest, kDigest);
        md5.Update(passphrase, passphrase.size());
        md5.Update(iv, kSaltSize);
        md5.Final(digests + at);
    }
    return SecByteBlock(digests, keyLength);
}

SecByteBlock DecryptTraditional(const PemBlock& block, PassphraseInterface& passphrases)
{
    const PemEncryption encryption = EncryptionOf(block);
    // Each passphrase handed to the lambda gets its own derived key and a fresh cipher; the IV and
    // the body are shared and only read.
    return DecryptWithPassphrase(passphrases, [&](const SecByteBlock& passphrase, SecByteBlock& der) {
        const auto cipher = encryption.cipher->decryption(DeriveKey(passphrase, encryption.iv,
                                                                     encryption.cipher->keyLength));
        return DecryptCbcDer(*cipher, encryption.iv, block.body, der);
    });
}

// True for any label ending in "PUBLIC KEY", such as "RSA PUBLIC KEY", so a public key file gets
// kPublicKeyOnly instead of "unsupported key format".
bool IsPublicKeyLabel(const std::string& label)
{
    return label.size() >= kPublicKeyLabel.size() &&
           label.compare(label.size() - kPublicKeyLabel.size(), kPublicKeyLabel.size(), kPublicKeyLabel) == 0;
}

}  // namespace

void PrivateKey_OpenSsh::Read(const SecByteBlock& data, PassphraseInterface& passphrases)
{
    // Checked before any parsing, so oversized input never reaches the PEM reader.
    if (data.size() > kMaxSize)
        throw CryptoPP::InvalidDataFormat("unexpected data size");

    PemBlock block = ReadPemBlock(data);
    std::string algorithm;
    SecByteBlock der;
    utf8string comment;
    if (block.label == "OPENSSH PRIVATE KEY") {
        OpenSshPrivateKey key = ReadOpenSshPrivateKey(block.body, passphrases);
        algorithm = key.keyType;
        der.swap(key.der);
        comment = key.comment;
    } else if (block.label == "PRIVATE KEY" || block.label == "ENCRYPTED PRIVATE KEY") {
        // A plain PKCS #8 body is used as it is; the encrypted form is decrypted first, and both
        // then go through the same reader.
        const SecByteBlock info = block.label == "PRIVATE KEY" ? block.body
                                                               : DecryptPrivateKeyInfo(block.body, passphrases);
        Pkcs8Key key = ReadPrivateKeyInfo(info);
        algorithm = key.keyType;
        der.swap(key.der);
    } else if (block.label == "RSA PRIVATE KEY" || block.label == "DSA PRIVATE KEY" ||
               block.label == "EC PRIVATE KEY") {
        // DEK-Info alone does not make a block encrypted.
        der = block.hasProcType ? DecryptTraditional(block, passphrases) : block.body;
        if (block.label == "RSA PRIVATE KEY") {
            algorithm = kSshRsa;
        } else if (block.label == "DSA PRIVATE KEY") {
            algorithm = kSshDss;
        } else {
            // The EC key's DER is decoded and rebuilt from only its curve and private value d, and
            // the curve also supplies the ecdsa-sha2 key type.
            const EcdsaDerKey key = DecodeEcdsaDer(der);
            algorithm = key.curve->keyType;
            der = EncodeEcdsaDer(*key.curve, key.d);
        }
    } else if (IsPublicKeyLabel(block.label)) {
        throw CryptoPP::InvalidDataFormat(kPublicKeyOnly);
    } else {
        throw CryptoPP::InvalidDataFormat("unsupported key format '" + block.label + "'");
    }

    // Members change only after validation passes, so any throw above leaves a previously read key
    // as it was.
    if (!ValidatePrivateKey(algorithm, der))
        throw CryptoPP::InvalidDataFormat("invalid private key data");
    m_algorithm = algorithm;
    m_der.swap(der);
    m_comment = comment;
}

}  // namespace SshKeys
