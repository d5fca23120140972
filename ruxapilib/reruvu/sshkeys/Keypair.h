#pragma once

// A key pair whose private key is never held in the clear: it is sealed
// (EncryptDecrypt) under the key pair's passphrase, or under
// BuiltInPrivateKeyKey when it has none, and opened only for the moment a
// caller asks for it. The passphrase itself is held sealed under
// BuiltInPassphraseKey (SealingKeys.h).
//
// The native keypair record, SSH wire types:
//   byte     marker (written as 1)
//   string   comment (UTF-8)
//   string   public key blob
//   string   sealed private key
//   boolean  passphrase protected
//   byte     format version (absent only when the marker is 0 and the
//            record ends here)
//   uint64   time stamp (when marker or version is at least 1)
//   ...      extension data, kept as it is (version 2 and later only)

#include "ruxapilib/reruvu/nocrtlib/DateTime.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"
#include "ruxapilib/reruvu/sshkeys/EncryptDecrypt.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyInfo.h"

#include <cryptopp/queue.h>
#include <cryptopp/secblock.h>

#include <cstdint>

namespace SshKeys {

class PrivateKey_OpenSsh;

// The fields of the native keypair record, and its wire form.
class KeypairData
{
public:
    ascstring name;                            // not serialised
    std::int32_t reserved = 0;                 // not serialised
    utf8string comment;
    CryptoPP::SecByteBlock publicKeyBlob;
    CryptoPP::SecByteBlock sealedPrivateKey;
    bool passphraseProtected = false;
    CryptoPP::SecByteBlock heldPassphrase;     // sealed; never serialised
    CryptoPP::byte formatVersion = 1;
    DateTime timeStamp = DateTime::Now();
    CryptoPP::ByteQueue extensionData;

    // Fields only, no checks of their contents. Fails with
    // CryptoPP::InvalidDataFormat "premature end of data" when the record
    // ends inside a field, "unexpected data" when a version 0 or 1 record
    // has bytes left over.
    void DecodeRecord(const CryptoPP::SecByteBlock& record);
    CryptoPP::SecByteBlock EncodeRecord() const;
};

class Keypair : public PublicKeyInfo, public EncryptDecrypt, public KeypairData
{
public:
    utf8string GetComment() const override { return comment; }
    CryptoPP::SecByteBlock GetPublicKeyBlob() const override { return publicKeyBlob; }

    // The sealed private key, or with unseal its DER form. Fails with
    // CryptoPP::InvalidArgument "incorrect key" when it does not unseal.
    CryptoPP::SecByteBlock GetPrivateKey(bool unseal) const;

    // Protects the key pair with the passphrase when it is not empty (the
    // private key is not resealed: call this before SetPrivateKey).
    void SetPassphrase(const utf8string& passphrase);

    // Takes the key's public blob and comment and seals its DER. Fails with
    // CryptoPP::InvalidArgument "unrecognized algorithm id" for a key type
    // PrivateKeyDer.h does not know, and "empty passphrase" when protection
    // is on but there is no passphrase.
    void SetPrivateKey(const PrivateKey_OpenSsh& key);

    // A record as it was written, checked: its public key must parse
    // ("invalid public key") and, without passphrase protection, its
    // private key must unseal ("invalid private key"); both are
    // CryptoPP::InvalidDataFormat, like the errors of DecodeRecord.
    static Keypair ReadRecord(const CryptoPP::SecByteBlock& record);
    CryptoPP::SecByteBlock WriteRecord() const { return EncodeRecord(); }
};

}  // namespace SshKeys
