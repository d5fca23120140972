/*
 * Imports one private key per call from key file bytes into a list of Keypairs, reporting to a
 * caller-supplied Interface along the way. ImportFile reads the file and passes every failure
 * through RethrowNamingTheKeyFile so it names the path. Import tries the native record first, then
 * a PEM block. It wipes the Interface's cached passphrase between the attempts and, through
 * ClearOnExit, on every exit. The Interface's passphrase getters form a conversion chain, with
 * UTF-8 asking Wide and Wide asking ANSI. Every stored keypair goes through Append, which rejects
 * short RSA keys.
 */
#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"

#include "ruxapilib/reruvu/nocrtlib/AutoCleanString.h"
#include "ruxapilib/reruvu/nocrtlib/StringConvert.h"
#include "ruxapilib/reruvu/sshkeys/KeyFile.h"
#include "ruxapilib/reruvu/sshkeys/PemArmor.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKey_OpenSsh.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyFile.h"
#include "winapi/WWLibException.h"

#include <cryptopp/asn.h>

using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

// Empties the interface's passphrase copy however the import ends.
class ClearOnExit
{
public:
    explicit ClearOnExit(KeypairImporter::Interface& passphrases) : m_passphrases(passphrases) {}
    ~ClearOnExit() { m_passphrases.ClearCachedPassphrase(); }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

private:
    KeypairImporter::Interface& m_passphrases;
};

}  // namespace

// The text lands in a wiping AutoCleanString and is copied as raw UTF-8 bytes into
// m_cachedPassphrase. That copy stays there until ClearCachedPassphrase runs.
SecByteBlock KeypairImporter::Interface::GetPassphrase()
{
    AutoCleanString<utf8string> text;
    GetPassphraseUtf8(text.get());
    m_cachedPassphrase.Assign(reinterpret_cast<const CryptoPP::byte*>(text->data()), text->size());
    return m_cachedPassphrase;
}

// A caller that overrides only GetPassphraseAnsi gets its text converted here. The default
// GetPassphraseAnsi writes nothing into the string.
void KeypairImporter::Interface::GetPassphraseWide(ucs2string& passphrase)
{
    AutoCleanString<dbcsstring> ansi;
    GetPassphraseAnsi(ansi.get());
    ConvertString(ansi.get(), passphrase);
}

void KeypairImporter::Interface::GetPassphraseUtf8(utf8string& passphrase)
{
    AutoCleanString<ucs2string> wide;
    GetPassphraseWide(wide.get());
    ConvertString(wide.get(), passphrase);
}

// Only called from inside a catch block, where the bare throw rethrows the exception being
// handled. A KeyFileError passes unchanged, so a nested call does not name the path twice.
// BERDecodeErr is matched before CryptoPP::Exception because it derives from it. Any other
// exception type leaves here unchanged.
void Detail::RethrowNamingTheKeyFile(const std::string& path)
{
    try {
        throw;
    } catch (const KeyFileError&) {
        throw;
    } catch (const CryptoPP::BERDecodeErr&) {
        throw KeyFileError(path, "the key's structure is damaged (BER decode error)");
    } catch (const CryptoPP::Exception& e) {
        throw KeyFileError(path, e.GetWhat());
    } catch (const WWLib::FileException& e) {
        throw KeyFileError(path, e.what());
    }
}

size_t KeypairImporter::ImportFile(const char* path, Interface& passphrases)
{
    return NamingTheKeyFile(path, [&] { return Import(ReadKeyFile(path, kKeyFileLimit, true), passphrases); });
}

size_t KeypairImporter::Import(const SecByteBlock& bytes, Interface& passphrases)
{
    // The guard is declared first so that every throw below still wipes the cached passphrase.
    const ClearOnExit clear(passphrases);
    if (bytes.empty())
        throw CryptoPP::InvalidDataFormat(kEmptyFile);
    bool imported = false;
    if (passphrases.TryNativeFormat()) {
        passphrases.OnTryNativeFormat();
        imported = TryNative(bytes);
    }
    // The cache is cleared before the PEM reader asks for a passphrase of its own.
    passphrases.ClearCachedPassphrase();
    // For example, NoPassphraseInterface turns off the native try, so only this branch can import.
    const bool pem = !imported && passphrases.TryOpenSshFormat() && HasPemBlock(bytes);
    if (pem) {
        passphrases.OnTryOpenSshFormat();
        try {
            ImportPem(bytes, passphrases);
        } catch (...) {
            passphrases.ClearCachedPassphrase();
            passphrases.OnImportDone(false);
            throw;
        }
        imported = true;
    }
    passphrases.ClearCachedPassphrase();
    passphrases.OnImportDone(imported);
    if (!imported)
        throw CryptoPP::InvalidDataFormat(IsPublicKeyFile(bytes) ? kPublicKeyOnly : kUnknownFormat);
    return 1;
}

// Only ssh-rsa keys are size-checked. A 768-bit key fails with "RSA key of 768 bits is too short:
// at least 1024 bits are needed".
void KeypairImporter::Append(std::unique_ptr<Keypair> keypair)
{
    const PublicKeyDetails& details = keypair->GetDetails();
    if (details.algorithm == kSshRsa && details.bits < kMinRsaBits) {
        throw CryptoPP::InvalidDataFormat("RSA key of " + std::to_string(details.bits) +
                                          " bits is too short: at least " + std::to_string(kMinRsaBits) +
                                          " bits are needed");
    }
    m_keypairs.push_back(std::move(keypair));
}

// Only ReadRecord's InvalidDataFormat means "not this format". Append is outside the try, so a
// short RSA key still throws from here.
bool KeypairImporter::TryNative(const SecByteBlock& bytes)
{
    std::unique_ptr<Keypair> keypair;
    try {
        keypair = std::make_unique<Keypair>(Keypair::ReadRecord(bytes));
    } catch (const CryptoPP::InvalidDataFormat&) {
        return false;
    }
    keypair->timeStamp = DateTime::Now();
    Append(std::move(keypair));
    return true;
}

void KeypairImporter::ImportPem(const SecByteBlock& bytes, Interface& passphrases)
{
    PrivateKey_OpenSsh key;
    key.Read(bytes, passphrases);
    auto keypair = std::make_unique<Keypair>();
    keypair->SetPassphrase(utf8string());
    keypair->SetPrivateKey(key);
    Append(std::move(keypair));
}

}  // namespace SshKeys
