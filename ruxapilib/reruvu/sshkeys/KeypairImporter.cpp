#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"

#include "ruxapilib/reruvu/nocrtlib/AutoCleanString.h"
#include "ruxapilib/reruvu/nocrtlib/StringConvert.h"
#include "ruxapilib/reruvu/sshkeys/KeyFile.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKey_OpenSsh.h"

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

SecByteBlock KeypairImporter::Interface::GetPassphrase()
{
    AutoCleanString<utf8string> text;
    GetPassphraseUtf8(text.get());
    m_cachedPassphrase.Assign(reinterpret_cast<const CryptoPP::byte*>(text->data()), text->size());
    return m_cachedPassphrase;
}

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

size_t KeypairImporter::ImportFile(const char* path, Interface& passphrases)
{
    const SecByteBlock bytes = ReadKeyFile(path, kKeyFileLimit, true);
    return Import(bytes, passphrases);
}

size_t KeypairImporter::Import(const SecByteBlock& bytes, Interface& passphrases)
{
    const ClearOnExit clear(passphrases);
    bool imported = false;
    if (passphrases.TryNativeFormat()) {
        passphrases.OnTryNativeFormat();
        imported = TryNative(bytes);
    }
    passphrases.ClearCachedPassphrase();
    if (!imported && passphrases.TryOpenSshFormat()) {
        passphrases.OnTryOpenSshFormat();
        imported = TryOpenSsh(bytes, passphrases);
    }
    passphrases.ClearCachedPassphrase();
    passphrases.OnImportDone(imported);
    if (!imported)
        throw CryptoPP::InvalidDataFormat("unrecognized or invalid import format");
    return 1;
}

bool KeypairImporter::TryNative(const SecByteBlock& bytes)
{
    try {
        auto keypair = std::make_unique<Keypair>(Keypair::ReadRecord(bytes));
        keypair->timeStamp = DateTime::Now();
        m_keypairs.push_back(std::move(keypair));
        return true;
    } catch (const CryptoPP::InvalidDataFormat&) {
        return false;
    }
}

bool KeypairImporter::TryOpenSsh(const SecByteBlock& bytes, Interface& passphrases)
{
    try {
        PrivateKey_OpenSsh key;
        key.Read(bytes, passphrases);
        auto keypair = std::make_unique<Keypair>();
        keypair->SetPassphrase(utf8string());
        keypair->SetPrivateKey(key);
        m_keypairs.push_back(std::move(keypair));
        return true;
    } catch (const CryptoPP::InvalidDataFormat&) {
        return false;
    }
}

}  // namespace SshKeys
