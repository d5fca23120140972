#pragma once

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <cryptopp/secblock.h>

namespace SshKeys {

class PassphraseInterface;

// What a key file says when it holds a public key only.
constexpr const char* kPublicKeyOnly =
    "this is a public key; a private key is needed, or an ssh-agent (SSH_AUTH_SOCK) that holds it";

// A private key read from a PEM key file (PemArmor.h), by the block's label:
//   "OPENSSH PRIVATE KEY"    OpenSSH's own format (OpenSshKeyV1.h), plain or
//                            encrypted with the bcrypt KDF
//   "RSA PRIVATE KEY", "DSA PRIVATE KEY", "EC PRIVATE KEY"
//                            the traditional forms, plain or encrypted
//                            ("Proc-Type: 4,ENCRYPTED", "DEK-Info: <cipher>,
//                            <IV in hex>") with DES-EDE3-CBC or
//                            AES-128/192/256-CBC under OpenSSL's MD5 key
//                            derivation (one round, the IV's first 8 bytes
//                            as salt)
//   "PRIVATE KEY", "ENCRYPTED PRIVATE KEY"
//                            PKCS #8 (Pkcs8.h)
class PrivateKey_OpenSsh
{
public:
    // Largest file taken: a 16384-bit RSA key in any of the forms fits.
    static constexpr size_t kMaxSize = 32768;

    virtual ~PrivateKey_OpenSsh() = default;

    // Reads and validates the key in data. Format errors are
    // CryptoPP::InvalidDataFormat: "unexpected data size", "premature end
    // of data", kPublicKeyOnly, "unsupported key format '<label>'",
    // "unsupported processing type", "unsupported encryption algorithm
    // <name>", "invalid initialization vector", "invalid private key data",
    // and those of the OpenSSH and PKCS #8 readers ("unsupported key type
    // <name>", ...); a wrong passphrase that is not retried is
    // CryptoPP::InvalidArgument "wrong passphrase"; a broken DER structure
    // is CryptoPP::BERDecodeErr.
    void Read(const CryptoPP::SecByteBlock& data, PassphraseInterface& passphrases);

    // The key type: "ssh-rsa", "ssh-dss", "ssh-ed25519",
    // "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521".
    const ascstring& Algorithm() const { return m_algorithm; }
    // The key in the form of PrivateKeyDer.h.
    const CryptoPP::SecByteBlock& Der() const { return m_der; }
    // The comment OpenSSH's format carries; empty for the others.
    const utf8string& Comment() const { return m_comment; }

private:
    ascstring m_algorithm;
    CryptoPP::SecByteBlock m_der;
    utf8string m_comment;
};

}  // namespace SshKeys
