/*
 * Encrypts plain_ into crypt_ and back with Blowfish in CBC mode under a fresh random IV.
 * HMAC-SHA1 is computed over the IV and the ciphertext after encryption. A sealed block holds the
 * tag, then the IV, then the padded ciphertext from kHeaderSize. Both directions run through
 * Guarded, which turns Crypto++ exceptions into errors on the NoCrtOpCx and a false return. The
 * keys come from the derived class; RandomCryptBlock draws its own on the first seal.
 */
#include "ruxapilib/reruvu/nocrtlib/CryptBlock.h"

#include "ruxapilib/reruvu/nocrtlib/NoCrtOpCx.h"
#include "ruxapilib/reruvu/nocrtlib/NoCrtRandom.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/hmac.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace {

void Mac(const datavect& key, const unsigned char* data, std::size_t length,
         unsigned char (&tag)[CryptBlock::kMacSize])
{
    // Keyed with the integrity key, which is separate from the encryption key.
    CryptoPP::HMAC<CryptoPP::SHA1> mac(key.data(), key.size());
    mac.CalculateDigest(tag, data, length);
}

}  // namespace

CryptBlock::CryptBlock() : crypt_(NoCrtRandom::RandomWipe), plain_(NoCrtRandom::RandomWipe) {}

bool CryptBlock::SetCryptFromPlain(NoCrtOpCx& opCx)
{
    return Guarded(&CryptBlock::Seal, opCx);
}

bool CryptBlock::SetPlainFromCrypt(NoCrtOpCx& opCx)
{
    return Guarded(&CryptBlock::Open, opCx);
}

// Crypto++ reports allocation failure and unusable keys by exceptions; this
// class promises return values.
bool CryptBlock::Guarded(bool (CryptBlock::*step)(NoCrtOpCx&), NoCrtOpCx& opCx)
{
    try {
        // bad_alloc is caught first because it is also a std::exception; it additionally sets the
        // alloc-failed flag.
        return (this->*step)(opCx);
    } catch (const std::bad_alloc&) {
        SetAllocFailed();
        opCx.AddError(kAllocationFailed);
    } catch (const std::exception& e) {
        opCx.AddError(e.what());
    }
    return false;
}

bool CryptBlock::Seal(NoCrtOpCx& opCx)
{
    if (!PrepareKeys(opCx))
        return false;
    const std::size_t n = plain_.size();
    // Always adds between 1 and kBlockSize bytes, each equal to the count. With 8-byte blocks, 13
    // bytes pad to 16 with three 3s and 16 bytes pad to 24 with eight 8s, so the last byte always
    // gives the count.
    const std::size_t padded = n / kBlockSize * kBlockSize + kBlockSize;
    const auto pad = static_cast<unsigned char>(padded - n);

    datavect sealed(NoCrtRandom::RandomWipe);
    // A plain_ whose earlier growth failed is refused rather than sealed short.
    if (plain_.AllocFailed() || !sealed.resize(kHeaderSize + padded)) {
        SetAllocFailed();
        opCx.AddError(kAllocationFailed);
        return false;
    }
    unsigned char* out = sealed.data();
    // A new IV for every seal, so equal plaintexts seal to different bytes.
    if (!NoCrtRandom::GenRandom(out + kMacSize, kIvSize, opCx))
        return false;
    if (n)
        std::memcpy(out + kHeaderSize, plain_.data(), n);
    std::memset(out + kHeaderSize + n, pad, pad);

    const datavect& key = EncryptionKey();
    CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cipher(key.data(), key.size(),
                                                             out + kMacSize);
    // Encrypts in place, after the IV.
    cipher.ProcessData(out + kHeaderSize, out + kHeaderSize, padded);
    unsigned char tag[kMacSize];
    // The tag covers the IV and the ciphertext, so changing either makes Open fail.
    Mac(IntegrityKey(), out + kMacSize, kIvSize + padded, tag);
    std::memcpy(out, tag, kMacSize);

    // crypt_ is replaced only after every step has succeeded; an earlier failure leaves the
    // previous crypt_ in place.
    crypt_ = std::move(sealed);
    ClearAllocFailed();
    return true;
}

bool CryptBlock::Open(NoCrtOpCx& opCx)
{
    const std::size_t s = crypt_.size();
    // The smallest valid input is the header plus one block, because Seal always adds at least one
    // padding byte.
    if (s < kHeaderSize + kBlockSize) {
        opCx.AddError(kTooShort);
        return false;
    }
    if ((s - kHeaderSize) % kBlockSize != 0) {
        opCx.AddError(kNotBlockMultiple);
        return false;
    }
    const unsigned char* in = crypt_.data();
    unsigned char tag[kMacSize];
    // The tag is checked before decrypting, with a constant-time comparison.
    Mac(IntegrityKey(), in + kMacSize, s - kMacSize, tag);
    if (!CryptoPP::VerifyBufsEqual(tag, in, kMacSize)) {
        opCx.AddError(kIntegrityFailed);
        return false;
    }

    const std::size_t length = s - kHeaderSize;
    datavect opened(NoCrtRandom::RandomWipe);
    if (!opened.resize(length)) {
        SetAllocFailed();
        opCx.AddError(kAllocationFailed);
        return false;
    }
    const datavect& key = EncryptionKey();
    CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption cipher(key.data(), key.size(),
                                                             in + kMacSize);
    cipher.ProcessData(opened.data(), in + kHeaderSize, length);

    // The tag already vouches for the bytes, so only the count is checked.
    const std::size_t pad = opened[length - 1];
    if (pad > length) {
        opCx.AddError(kInvalidPadding);
        return false;
    }
    // A last byte of 3, for example, drops three bytes.
    opened.resize(length - pad);
    plain_ = std::move(opened);
    ClearAllocFailed();
    return true;
}

RandomCryptBlock::RandomCryptBlock()
    : encryptionKey_(NoCrtRandom::RandomWipe), integrityKey_(NoCrtRandom::RandomWipe)
{
    // A sizing failure here only records the flag; PrepareKeys sizes the keys again before use.
    if (!encryptionKey_.resize(kKeySize) || !integrityKey_.resize(kKeySize))
        SetAllocFailed();
}

bool RandomCryptBlock::PrepareKeys(NoCrtOpCx& opCx)
{
    // The keys are drawn once per object and reused by later seals, so a block sealed here opens
    // only with these keys.
    if (generated_)
        return true;
    encryptionKey_.resize(0);
    integrityKey_.resize(0);
    if (!encryptionKey_.resize(kKeySize) || !integrityKey_.resize(kKeySize)) {
        SetAllocFailed();
        opCx.AddError(kAllocationFailed);
        return false;
    }
    // If drawing fails, generated_ stays false, so the next seal draws again.
    if (!NoCrtRandom::GenRandom(encryptionKey_.data(), kKeySize, opCx) ||
        !NoCrtRandom::GenRandom(integrityKey_.data(), kKeySize, opCx))
        return false;
    generated_ = true;
    return true;
}
