#pragma once

#include "ruxapilib/reruvu/nocrtlib/datavect.h"

#include <cstddef>

class NoCrtOpCx;

// A secret (a password) kept in memory only in sealed form: encrypted and
// integrity-protected, opened into the plain form just for the moment it is
// needed. Both forms wipe their buffers with random bytes when they give
// them back.
//
// Sealed layout:
//   bytes  0..19  HMAC-SHA1, integrity key, over bytes 20 to the end
//   bytes 20..27  IV, random
//   bytes 28..    Blowfish-CBC (encryption key, the IV above) of the plain
//                 bytes followed by 1 to 8 padding bytes, each holding the
//                 padding count
// so n plain bytes seal into 28 + (n / 8 + 1) * 8 bytes.
//
// Failures return false with a text in the context; nothing here throws.
// Not locked: the owner serialises access.
class CryptBlock : public NoCrtAllocFail
{
public:
    static constexpr std::size_t kMacSize = 20;
    static constexpr std::size_t kIvSize = 8;
    static constexpr std::size_t kHeaderSize = kMacSize + kIvSize;
    static constexpr std::size_t kBlockSize = 8;
    static constexpr std::size_t kKeySize = 16;

    static constexpr const char* kAllocationFailed = "Allocation failed";
    static constexpr const char* kTooShort =
        "CryptBlock::SetPlainFromCrypt(): Encrypted data too short";
    static constexpr const char* kNotBlockMultiple =
        "CryptBlock::SetPlainFromCrypt(): Ciphertext not a multiple of block size";
    static constexpr const char* kIntegrityFailed =
        "CryptBlock::SetPlainFromCrypt(): Integrity check failed";
    static constexpr const char* kInvalidPadding =
        "CryptBlock::SetPlainFromCrypt(): Invalid padding length";

    CryptBlock();
    virtual ~CryptBlock() = default;
    CryptBlock(const CryptBlock&) = delete;
    CryptBlock& operator=(const CryptBlock&) = delete;

    datavect& Plain() { return plain_; }
    const datavect& Plain() const { return plain_; }
    datavect& Crypt() { return crypt_; }
    const datavect& Crypt() const { return crypt_; }

    // Seals the plain form into the sealed form (a new random IV each time).
    // The plain form is left as it is: shorten it to 0 to wipe it. On
    // failure the previous sealed form is kept.
    bool SetCryptFromPlain(NoCrtOpCx& opCx);

    // Checks and opens the sealed form into the plain form, which replaces
    // (and wipes) the previous plain form only on success.
    bool SetPlainFromCrypt(NoCrtOpCx& opCx);

protected:
    virtual const datavect& EncryptionKey() const = 0;
    virtual const datavect& IntegrityKey() const = 0;
    // Called before sealing; a class that draws its keys lazily does it here.
    virtual bool PrepareKeys(NoCrtOpCx&) { return true; }

private:
    bool Guarded(bool (CryptBlock::*step)(NoCrtOpCx&), NoCrtOpCx& opCx);
    bool Seal(NoCrtOpCx& opCx);
    bool Open(NoCrtOpCx& opCx);

    datavect crypt_;
    datavect plain_;
};

// A CryptBlock whose two keys are drawn from NoCrtRandom when it first seals,
// so a sealed secret is bound to this object and never to a built-in key.
// Until then both keys are 16 zero bytes.
class RandomCryptBlock : public CryptBlock
{
public:
    RandomCryptBlock();

    bool KeysGenerated() const { return generated_; }

protected:
    const datavect& EncryptionKey() const override { return encryptionKey_; }
    const datavect& IntegrityKey() const override { return integrityKey_; }
    bool PrepareKeys(NoCrtOpCx& opCx) override;

private:
    datavect encryptionKey_;
    datavect integrityKey_;
    bool generated_ = false;
};
