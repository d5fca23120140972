#pragma once

#include <cryptopp/secblock.h>

namespace SshKeys {

// How a key reader asks its caller for the passphrase of an encrypted key.
class PassphraseInterface
{
public:
    virtual ~PassphraseInterface() = default;

    // The passphrase bytes; asked again after a wrong one when
    // RetryOnWrongPassphrase() says so.
    virtual CryptoPP::SecByteBlock GetPassphrase() = 0;
    virtual bool RetryOnWrongPassphrase() { return false; }
};

}  // namespace SshKeys
