#pragma once

#include <cryptopp/cryptlib.h>
#include <cryptopp/secblock.h>

namespace SshKeys {

// How a key reader asks its caller for the passphrase of an encrypted key.
class PassphraseInterface
{
public:
    virtual ~PassphraseInterface() = default;

    // The passphrase bytes; asked again after a wrong one when
    // RetryOnWrongPassphrase() says so. An interface that has no way to
    // get one throws, with the reason in its text.
    virtual CryptoPP::SecByteBlock GetPassphrase() = 0;
    virtual bool RetryOnWrongPassphrase() { return false; }
};

// Asks for passphrases until attempt(passphrase, plain) says one opened the
// key (plain then holds what it decrypted) and returns plain. After a
// wrong one it asks again while the interface wants to, else fails with
// CryptoPP::InvalidArgument "wrong passphrase".
template <class Attempt>
CryptoPP::SecByteBlock DecryptWithPassphrase(PassphraseInterface& passphrases, Attempt&& attempt)
{
    for (;;) {
        CryptoPP::SecByteBlock plain;
        if (attempt(passphrases.GetPassphrase(), plain))
            return plain;
        if (!passphrases.RetryOnWrongPassphrase())
            throw CryptoPP::InvalidArgument("wrong passphrase");
    }
}

}  // namespace SshKeys
