#pragma once

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"
#include "ruxapilib/reruvu/sshkeys/Keypair.h"
#include "ruxapilib/reruvu/sshkeys/PassphraseInterface.h"

#include <cryptopp/secblock.h>

#include <deque>
#include <memory>

namespace SshKeys {

// Turns key file bytes into a Keypair. The formats are tried in a fixed
// order, each only when the interface allows it: the native keypair record
// (Keypair.h), then an OpenSSH private key in the traditional PEM form
// (PrivateKey_OpenSsh.h). A format error of one attempt only means "not
// this format"; when no attempt succeeds the import fails with
// CryptoPP::InvalidDataFormat "unrecognized or invalid import format".
// Other errors (a wrong passphrase that is not retried, a damaged DER
// structure, an unreadable file) leave the import as they are.
class KeypairImporter
{
public:
    // The importer's questions to its caller. A caller that has a passphrase
    // overrides the one of GetPassphraseAnsi / Wide / Utf8 that matches the
    // form it has it in; the default chain Utf8 -> Wide -> Ansi converts.
    class Interface : public PassphraseInterface
    {
    public:
        // The UTF-8 bytes of GetPassphraseUtf8, also kept until the importer
        // clears them.
        CryptoPP::SecByteBlock GetPassphrase() override;
        bool RetryOnWrongPassphrase() override { return true; }

        virtual void GetPassphraseAnsi(dbcsstring&) {}
        virtual void GetPassphraseWide(ucs2string& passphrase);
        virtual void GetPassphraseUtf8(utf8string& passphrase);

        virtual bool TryNativeFormat() { return true; }
        virtual bool TryOpenSshFormat() { return true; }
        virtual void OnTryNativeFormat() {}
        virtual void OnTryOpenSshFormat() {}
        virtual void OnImportDone(bool /*imported*/) {}

        void ClearCachedPassphrase() { m_cachedPassphrase.New(0); }

    private:
        CryptoPP::SecByteBlock m_cachedPassphrase;
    };

    // Reads the file (at most kKeyFileLimit bytes, else "the file is too
    // big") and imports it; returns 1.
    size_t ImportFile(const char* path, Interface& passphrases);
    // Appends the new Keypair; returns 1.
    size_t Import(const CryptoPP::SecByteBlock& bytes, Interface& passphrases);

    const std::deque<std::unique_ptr<Keypair>>& Keypairs() const { return m_keypairs; }
    // The latest import; the importer must not be empty.
    const Keypair& Last() const { return *m_keypairs.back(); }

private:
    bool TryNative(const CryptoPP::SecByteBlock& bytes);
    bool TryOpenSsh(const CryptoPP::SecByteBlock& bytes, Interface& passphrases);

    std::deque<std::unique_ptr<Keypair>> m_keypairs;
};

// For a key file given without a way to ask for a passphrase: only the
// OpenSSH format, an empty passphrase, no second try.
class NoPassphraseInterface : public KeypairImporter::Interface
{
public:
    bool RetryOnWrongPassphrase() override { return false; }
    void GetPassphraseUtf8(utf8string& passphrase) override { passphrase.clear(); }
    bool TryNativeFormat() override { return false; }
};

}  // namespace SshKeys
