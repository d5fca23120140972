#pragma once

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"
#include "ruxapilib/reruvu/sshkeys/Keypair.h"
#include "ruxapilib/reruvu/sshkeys/PassphraseInterface.h"

#include <cryptopp/secblock.h>

#include <cryptopp/cryptlib.h>

#include <deque>
#include <memory>
#include <string>

namespace SshKeys {

// What is wrong with a key file, with the file named:
//   "key file '<path>': <reason>"
// The reason is the text of the error reading or importing the file gave.
class KeyFileError : public CryptoPP::Exception
{
public:
    KeyFileError(const std::string& path, const std::string& reason)
        : Exception(OTHER_ERROR, "key file '" + path + "': " + reason)
    {
    }
};

// Runs readFile, the reading of the key file path, and turns whatever it
// throws for the file (CryptoPP exceptions, the file holders' errors) into
// a KeyFileError that names it.
template <class ReadFile>
auto NamingTheKeyFile(const std::string& path, ReadFile&& readFile) -> decltype(readFile());

// Turns key file bytes into a Keypair. The formats are tried in a fixed
// order, each only when the interface allows it: the native keypair record
// (Keypair.h), whose format errors only mean "not this format", then a PEM
// key file (PrivateKey_OpenSsh.h: OpenSSH's own format, the traditional
// forms, PKCS #8), whose errors are the import's. Failures are
// CryptoPP::InvalidDataFormat
//   kEmptyFile, kPublicKeyOnly (a public key line or PEM block),
//   kUnknownFormat (no PEM block and no native record),
//   the PEM reader's texts, or kRsaTooShort's text for an RSA key of fewer
//   than kMinRsaBits
// and CryptoPP::InvalidArgument for a passphrase that is wrong and not
// retried ("wrong passphrase"), or one the interface cannot get (its own
// text). A damaged DER structure is CryptoPP::BERDecodeErr.
constexpr const char* kEmptyFile = "the file is empty";
constexpr const char* kUnknownFormat = "not a private key in a known format (OpenSSH, PEM or PKCS #8)";
constexpr unsigned int kMinRsaBits = 1024;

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
    // big") and imports it; returns 1. Every failure, a file that cannot
    // be opened or read included, is a KeyFileError.
    size_t ImportFile(const char* path, Interface& passphrases);
    // Appends the new Keypair; returns 1.
    size_t Import(const CryptoPP::SecByteBlock& bytes, Interface& passphrases);

    const std::deque<std::unique_ptr<Keypair>>& Keypairs() const { return m_keypairs; }
    // The latest import; the importer must not be empty.
    const Keypair& Last() const { return *m_keypairs.back(); }

private:
    bool TryNative(const CryptoPP::SecByteBlock& bytes);
    void ImportPem(const CryptoPP::SecByteBlock& bytes, Interface& passphrases);
    void Append(std::unique_ptr<Keypair> keypair);

    std::deque<std::unique_ptr<Keypair>> m_keypairs;
};

// For a key file given without a way to ask for a passphrase: only the
// PEM formats, an empty passphrase, no second try.
class NoPassphraseInterface : public KeypairImporter::Interface
{
public:
    bool RetryOnWrongPassphrase() override { return false; }
    void GetPassphraseUtf8(utf8string& passphrase) override { passphrase.clear(); }
    bool TryNativeFormat() override { return false; }
};

namespace Detail {
[[noreturn]] void RethrowNamingTheKeyFile(const std::string& path);
}

template <class ReadFile>
auto NamingTheKeyFile(const std::string& path, ReadFile&& readFile) -> decltype(readFile())
{
    try {
        return readFile();
    } catch (...) {
        Detail::RethrowNamingTheKeyFile(path);
    }
}

}  // namespace SshKeys
