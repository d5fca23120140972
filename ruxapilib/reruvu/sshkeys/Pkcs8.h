#pragma once

// PKCS #8 key bodies (RFC 5208, RFC 5958), the "PRIVATE KEY" and
// "ENCRYPTED PRIVATE KEY" PEM blocks:
//
//   PrivateKeyInfo ::= SEQUENCE { version 0 or 1, AlgorithmIdentifier,
//       OCTET STRING privateKey, attributes and public key (ignored) }
//     rsaEncryption    NULL          RSAPrivateKey
//     id-dsa           Dss-Parms     INTEGER x
//     id-ecPublicKey   named curve   ECPrivateKey
//     id-Ed25519       (none)        OCTET STRING seed
//
//   EncryptedPrivateKeyInfo ::= SEQUENCE { AlgorithmIdentifier,
//       OCTET STRING encryptedData }
// with PBES2 (RFC 8018): PBKDF2 with HMAC-SHA-1 (the default), -SHA-256,
// -SHA-384 or -SHA-512, and AES-128/192/256-CBC or DES-EDE3-CBC, as
// ssh-keygen -m PKCS8 and openssl write it.

#include "ruxapilib/reruvu/sshkeys/PassphraseInterface.h"

#include <cryptopp/secblock.h>

#include <string>

namespace SshKeys {

// More PBKDF2 iterations than this are refused rather than run for minutes.
constexpr unsigned int kMaxPbkdf2Iterations = 1000000;

struct Pkcs8Key {
    std::string keyType;         // "ssh-rsa", "ssh-dss", "ecdsa-sha2-nistp256", ...
    CryptoPP::SecByteBlock der;  // in the form of PrivateKeyDer.h
};

// Fails with CryptoPP::InvalidDataFormat "unsupported key type <OID>" for
// another algorithm, "unsupported elliptic curve"; a broken structure is
// CryptoPP::BERDecodeErr.
Pkcs8Key ReadPrivateKeyInfo(const CryptoPP::SecByteBlock& der);

// The PrivateKeyInfo inside. Fails with CryptoPP::InvalidDataFormat
// "unsupported encryption algorithm <OID>" (a scheme other than PBES2 with
// PBKDF2 and one of the ciphers above), "unsupported number of PBKDF2 iterations"; what
// DecryptWithPassphrase throws for a wrong passphrase.
CryptoPP::SecByteBlock DecryptPrivateKeyInfo(const CryptoPP::SecByteBlock& der,
                                             PassphraseInterface& passphrases);

}  // namespace SshKeys
