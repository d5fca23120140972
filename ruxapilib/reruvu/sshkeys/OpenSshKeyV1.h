#pragma once

// OpenSSH's own private key format, the body of an "OPENSSH PRIVATE KEY"
// PEM block, SSH wire types:
//   "openssh-key-v1" and a zero byte
//   string  cipher name ("none", "aes256-ctr", "aes256-gcm@openssh.com", ...)
//   string  KDF name ("none", or "bcrypt" with an encrypting cipher)
//   string  KDF options (bcrypt: string salt, uint32 rounds)
//   uint32  number of keys (1 is all we take)
//   string  public key blob, in the clear
//   string  private section, encrypted whole under key | IV from the KDF;
//           the tag of an authenticated cipher follows the string
// The private section, once decrypted:
//   uint32  check, uint32 check (equal; a wrong passphrase makes them differ)
//   string  key type, then the type's fields:
//             "ssh-ed25519": string public key, string seed | public key
//             "ecdsa-sha2-*": string curve name, string point, mpint d
//             "ssh-rsa": mpint n, e, d, q^-1 mod p, p, q
//             "ssh-dss": mpint p, q, g, y, x
//   string  comment
//   padding 1, 2, 3, ... to the cipher's block size

#include "ruxapilib/reruvu/sshkeys/PassphraseInterface.h"

#include <cryptopp/secblock.h>

#include <string>

namespace SshKeys {

struct OpenSshPrivateKey {
    std::string keyType;
    CryptoPP::SecByteBlock der;  // in the form of PrivateKeyDer.h
    std::string comment;
};

// The public key blob the file carries in the clear. Fails with
// CryptoPP::InvalidDataFormat "invalid OpenSSH key data" when body is not
// this format, "premature end of data" when it ends early.
CryptoPP::SecByteBlock OpenSshPublicKeyBlob(const CryptoPP::SecByteBlock& body);

// The private key, decrypted with passphrases when the file is encrypted.
// Besides the errors above: CryptoPP::InvalidDataFormat "unsupported
// cipher <name>", "unsupported key derivation <name>", "unsupported
// number of bcrypt rounds", "the file holds <n> keys, only single keys are
// read", "unsupported key type <name>", "invalid private key data" (a
// check, padding or public key that does not match); what
// DecryptWithPassphrase throws for a wrong passphrase.
OpenSshPrivateKey ReadOpenSshPrivateKey(const CryptoPP::SecByteBlock& body,
                                        PassphraseInterface& passphrases);

}  // namespace SshKeys
