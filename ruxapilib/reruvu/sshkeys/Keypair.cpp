/*
 * Decodes and encodes the native keypair record, and seals, opens and checks private keys with
 * EncryptDecrypt. Sealing reads passphraseProtected and heldPassphrase, so SetPassphrase must come
 * before SetPrivateKey. GetPrivateKey opens the held passphrase first, then the private key under
 * it. ReadRecord decodes the record, parses the public blob and, when there is no passphrase,
 * tries an unseal, turning each failure into InvalidDataFormat.
 */
#include "ruxapilib/reruvu/sshkeys/Keypair.h"

#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/BlobReader.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKeyDer.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKey_OpenSsh.h"
#include "ruxapilib/reruvu/sshkeys/SealingKeys.h"

#include <algorithm>
#include <string>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

namespace SshKeys {

void KeypairData::DecodeRecord(const SecByteBlock& record)
{
    // BlobReader turns any underrun inside a field into InvalidDataFormat "premature end of data".
    BlobReader reader(record.data(), record.size(), "premature end of data");
    const byte marker = reader.ReadByte();
    std::string text;
    reader.ReadString(text);
    comment = text;
    reader.ReadString(publicKeyBlob);
    reader.ReadString(sealedPrivateKey);
    passphraseProtected = reader.ReadBoolean();
    // When the marker is 0 and the record ends after the boolean, the version is 0, no time stamp
    // is read, and formatVersion becomes 1.
    const bool versionAbsent = marker == 0 && reader.Remaining() == 0;
    // A marker of 1 makes the version at least 1, so the time stamp is read. A marker of 0
    // followed by more data takes the version byte as it is.
    const byte version = std::max(marker, versionAbsent ? byte(0) : reader.ReadByte());
    if (version >= 1)
        timeStamp = DateTime(static_cast<std::int64_t>(reader.ReadUint64()));
    if (version <= 1) {
        formatVersion = 1;
        if (reader.Remaining() != 0)
            throw CryptoPP::InvalidDataFormat("unexpected data");
        return;
    }
    formatVersion = version;
    // For version 2 and up, the remaining bytes are kept verbatim in extensionData so EncodeRecord
    // can write them back.
    reader.TakeRest(extensionData);
}

SecByteBlock KeypairData::EncodeRecord() const
{
    CryptoPP::ByteQueue out;
    // The marker is always 1 here, so every written record carries the version byte and the time
    // stamp.
    SSH::WriteByte(out, 1);
    SSH::WriteString(out, comment);
    SSH::WriteString(out, publicKeyBlob);
    SSH::WriteString(out, sealedPrivateKey);
    SSH::WriteBoolean(out, passphraseProtected);
    SSH::WriteByte(out, formatVersion);
    // The stamp is written high word first, matching ReadUint64.
    const auto stamp = static_cast<std::uint64_t>(timeStamp.Value());
    SSH::WriteUint32(out, CryptoPP::word32(stamp >> 32));
    SSH::WriteUint32(out, CryptoPP::word32(stamp));
    // CopyTo leaves extensionData in place, which this const method requires.
    extensionData.CopyTo(out);
    return TakeBlock(out);
}

SecByteBlock Keypair::GetPrivateKey(bool unseal) const
{
    if (!unseal)
        return sealedPrivateKey;
    if (!passphraseProtected)
        return Decrypt(sealedPrivateKey, BuiltInPrivateKeyKey());
    // This takes two steps: the held passphrase is opened under BuiltInPassphraseKey, and its
    // bytes then serve as the key for the private key.
    return Decrypt(sealedPrivateKey, Decrypt(heldPassphrase, BuiltInPassphraseKey()));
}

void Keypair::SetPassphrase(const utf8string& passphrase)
{
    passphraseProtected = !passphrase.empty();
    if (!passphraseProtected) {
        // New(0) drops any sealed passphrase held before.
        heldPassphrase.New(0);
        return;
    }
    const SecByteBlock bytes(reinterpret_cast<const byte*>(passphrase.data()), passphrase.size());
    heldPassphrase = Encrypt(bytes, BuiltInPassphraseKey());
}

void Keypair::SetPrivateKey(const PrivateKey_OpenSsh& key)
{
    // The blob is built first, so an unknown algorithm throws before any field changes.
    SecByteBlock blob = BuildPublicKeyBlob(key.Algorithm(), key.Der());
    SecByteBlock sealed;
    if (passphraseProtected) {
        if (heldPassphrase.empty())
            throw CryptoPP::InvalidArgument("empty passphrase");
        const SecByteBlock passphrase = Decrypt(heldPassphrase, BuiltInPassphraseKey());
        if (passphrase.empty())
            throw CryptoPP::InvalidArgument("empty passphrase");
        sealed = Encrypt(key.Der(), passphrase);
    } else {
        sealed = Encrypt(key.Der(), BuiltInPrivateKeyKey());
    }
    // The fields are swapped in only after all sealing has succeeded, so a failure leaves the
    // previous key, blob and comment in place.
    sealedPrivateKey.swap(sealed);
    publicKeyBlob.swap(blob);
    comment = key.Comment();
    timeStamp = DateTime::Now();
}

Keypair Keypair::ReadRecord(const SecByteBlock& record)
{
    Keypair keypair;
    keypair.DecodeRecord(record);
    try {
        ParsePublicKeyBlob(keypair.publicKeyBlob);
    } catch (const CryptoPP::InvalidDataFormat&) {
        // ParsePublicKeyBlob's own message is replaced by this one.
        throw CryptoPP::InvalidDataFormat("invalid public key");
    }
    // DecodeRecord leaves no passphrase held, so a protected key cannot be opened here and is
    // returned without that check.
    if (keypair.passphraseProtected)
        return keypair;
    // Outside the try: a broken key setting must not pass for a bad record.
    const SecByteBlock& key = BuiltInPrivateKeyKey();
    try {
        Decrypt(keypair.sealedPrivateKey, key);
    } catch (const CryptoPP::InvalidArgument&) {
        throw CryptoPP::InvalidDataFormat("invalid private key");
    }
    return keypair;
}

}  // namespace SshKeys
