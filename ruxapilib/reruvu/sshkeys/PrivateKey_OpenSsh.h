#pragma once

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <cryptopp/secblock.h>

namespace SshKeys {

class PassphraseInterface;

// A private key read from an OpenSSH private key file in the traditional
// PEM form ("-----BEGIN RSA PRIVATE KEY-----" or "... DSA ..."), plain or
// encrypted with DES-EDE3-CBC under the OpenSSL MD5 key derivation.
class PrivateKey_OpenSsh
{
public:
    // Largest file taken.
    static constexpr size_t kMaxSize = 10240;

    virtual ~PrivateKey_OpenSsh() = default;

    // Reads and validates the key in data. Format errors are
    // CryptoPP::InvalidDataFormat ("unexpected data size", "premature end
    // of data", "unrecognized algorithm id", "unsupported processing type",
    // "unsupported encryption algorithm", "invalid initialization vector",
    // "invalid private key data"); a wrong passphrase that is not retried is
    // CryptoPP::InvalidArgument "invalid passphrase"; a broken DER structure
    // is CryptoPP::BERDecodeErr.
    void Read(const CryptoPP::SecByteBlock& data, PassphraseInterface& passphrases);

    // "ssh-rsa" or "ssh-dss".
    const ascstring& Algorithm() const { return m_algorithm; }
    const CryptoPP::SecByteBlock& Der() const { return m_der; }

private:
    ascstring m_algorithm;
    CryptoPP::SecByteBlock m_der;
};

}  // namespace SshKeys
