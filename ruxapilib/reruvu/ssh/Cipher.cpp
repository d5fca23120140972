/*
 * Picks SSH packet encryption by algorithm name from a table, takes or derives the key and IV, and
 * builds one of two things: a plain stream transformation (CBC, CTR, RC4) or an AEAD construction
 * (AES-GCM or ChaCha20-Poly1305). Stream ciphers go through Process. AEAD ciphers go through
 * PacketLength and Seal, and for each received packet through BeginOpen, then any number of
 * OpenPart calls, then FinishOpen, in that order. A default-constructed Cipher is "none", whose
 * Process only copies bytes. The GCM nonce advances once per packet, so both ends must handle
 * packets in the same order.
 */
#include "ruxapilib/reruvu/ssh/Cipher.h"

#include "ruxapilib/reruvu/ssh/AlgorithmTable.h"

#include "ruxapilib/reruvu/ssh/KeyDerivation.h"

// The macro must come before the Crypto++ headers so that ARC4 is declared in CryptoPP::Weak.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/arc4.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/chacha.h>
#include <cryptopp/des.h>
#include <cryptopp/gcm.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/poly1305.h>
#include <cryptopp/twofish.h>

#include <cstring>
#include <iterator>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;
using CryptoPP::StreamTransformation;
using CryptoPP::word32;

namespace SSH {

namespace {

// The packet_length field that leads every packet; the body starts right after it.
constexpr size_t kLengthFieldSize = 4;
// Both AEAD constructions put a tag of this size directly after the packet body.
constexpr unsigned int kAeadTagSize = 16;

}  // namespace

// Seal works in place: it encrypts the body after the length field and writes the tag after the
// body. Opening is split into three steps so the body can be decrypted piece by piece as it
// arrives. PacketLength reads the length from the first four bytes and decrypts them when the
// construction encrypts the length.
class Cipher::Aead
{
public:
    virtual ~Aead() = default;
    virtual word32 PacketLength(const byte* packet, word32 sequence) = 0;
    virtual void Seal(byte* packet, word32 packetLength, word32 sequence) = 0;
    virtual void BeginOpen(const byte* lengthField, word32 sequence) = 0;
    virtual void OpenPart(byte* out, const byte* in, size_t size) = 0;
    virtual bool FinishOpen(const byte* tag) = 0;
};

namespace {

using StreamFactory = std::unique_ptr<StreamTransformation> (*)(const SecByteBlock& key, const SecByteBlock& iv,
                                                                bool decrypt);
using AeadFactory = std::unique_ptr<Cipher::Aead> (*)(const SecByteBlock& key, const SecByteBlock& iv,
                                                      bool decrypt);

// The key size comes from key.size(), so the table row's keyLength picks the variant, such as 16
// or 32 bytes for AES.
template <class BlockCipher>
std::unique_ptr<StreamTransformation> MakeCbc(const SecByteBlock& key, const SecByteBlock& iv, bool decrypt)
{
    using Mode = CryptoPP::CBC_Mode<BlockCipher>;
    if (decrypt)
        return std::make_unique<typename Mode::Decryption>(key, key.size(), iv);
    return std::make_unique<typename Mode::Encryption>(key, key.size(), iv);
}

// The IV is the whole 128-bit counter block, incremented as one big-endian
// number (RFC 4344); encryption and decryption are the same keystream.
template <class BlockCipher>
std::unique_ptr<StreamTransformation> MakeCtr(const SecByteBlock& key, const SecByteBlock& iv, bool)
{
    return std::make_unique<typename CryptoPP::CTR_Mode<BlockCipher>::Encryption>(key, key.size(), iv);
}

// RC4 is its own inverse; SSH's "arcfour" discards no keystream.
std::unique_ptr<StreamTransformation> MakeArcfour(const SecByteBlock& key, const SecByteBlock&, bool)
{
    return std::make_unique<CryptoPP::Weak::ARC4>(key, key.size());
}

// aes*-gcm@openssh.com (RFC 5647 as OpenSSH uses it): the packet_length
// field is the additional authenticated data and stays in clear; the
// 12-byte nonce is a fixed 4-byte field and a 64-bit invocation counter
// that grows by one per packet.
template <class BlockCipher>
class GcmAead : public Cipher::Aead
{
public:
    // The nonce starts as the 12-byte derived IV and is afterwards changed only by NextNonce.
    GcmAead(const SecByteBlock& key, const SecByteBlock& iv, bool decrypt) : m_nonce(iv)
    {
        if (decrypt)
            m_gcm = std::make_unique<typename CryptoPP::GCM<BlockCipher>::Decryption>();
        else
            m_gcm = std::make_unique<typename CryptoPP::GCM<BlockCipher>::Encryption>();
        m_gcm->SetKeyWithIV(key, key.size(), m_nonce, m_nonce.size());
    }

    word32 PacketLength(const byte* packet, word32) override
    {
        // The length is in clear here, so the sequence number is not needed; the nonce counter
        // takes its place.
        return CryptoPP::GetWord<word32>(false, CryptoPP::BIG_ENDIAN_ORDER, packet);
    }

    void Seal(byte* packet, word32 packetLength, word32) override
    {
        // The buffer needs packetLength plus the tag size of room after the length field, because
        // the ciphertext replaces the body and the tag goes at body + packetLength. The length
        // field is authenticated but not encrypted.
        byte* body = packet + kLengthFieldSize;
        m_gcm->EncryptAndAuthenticate(body, body + packetLength, kAeadTagSize, m_nonce, int(m_nonce.size()), packet,
                                      kLengthFieldSize, body, packetLength);
        // Advancing after each seal gives the next packet counter + 1.
        NextNonce();
    }

    void BeginOpen(const byte* lengthField, word32) override
    {
        // Resynchronize starts a new GCM message with the current nonce; the length field has to
        // be fed as additional data before any ciphertext.
        m_gcm->Resynchronize(m_nonce, int(m_nonce.size()));
        m_gcm->Update(lengthField, kLengthFieldSize);
    }

    void OpenPart(byte* out, const byte* in, size_t size) override { m_gcm->ProcessData(out, in, size); }

    bool FinishOpen(const byte* tag) override
    {
        // The nonce moves on before the tag is checked, so a packet that fails verification still
        // uses up its counter value.
        NextNonce();
        return m_gcm->TruncatedVerify(tag, kAeadTagSize);
    }

private:
    // The invocation counter is the last 8 bytes, big-endian, and wraps;
    // the fixed field never changes.
    void NextNonce()
    {
        // Counts from the last byte back over the final 8 with carry; for example, trailing bytes
        // 00 FF become 01 00. When all 8 bytes are FF they all wrap to zero.
        for (size_t i = m_nonce.size(); i-- > m_nonce.size() - 8;)
            if (++m_nonce[i] != 0)
                break;
    }

    std::unique_ptr<CryptoPP::AuthenticatedSymmetricCipher> m_gcm;
    SecByteBlock m_nonce;
};

// chacha20-poly1305@openssh.com: 64 bytes of key make two ChaCha20 keys,
// the second for the packet_length field alone, the first for the rest
// and the Poly1305 key. Both run with the sequence number as their 64-bit
// big-endian nonce: the Poly1305 key is the first 32 bytes of the first
// key's block 0, the packet follows from block 1, and the tag covers the
// encrypted length field and the encrypted packet.
class ChaChaPolyAead : public Cipher::Aead
{
public:
    static constexpr size_t KeySize = 32;

    // The IV is ignored. The zero nonce only lets the keys be set, because every packet
    // resynchronizes with its own nonce. The first 32 key bytes go to the main cipher and the next
    // 32 to the length cipher.
    ChaChaPolyAead(const SecByteBlock& key, const SecByteBlock&, bool)
    {
        const byte zeroNonce[kNonceSize] = {};
        m_main.SetKeyWithIV(key, KeySize, zeroNonce, kNonceSize);
        m_length.SetKeyWithIV(key + KeySize, KeySize, zeroNonce, kNonceSize);
    }

    word32 PacketLength(const byte* packet, word32 sequence) override
    {
        byte field[kLengthFieldSize];
        // The decryption goes to a local buffer and the packet is left untouched, so the length
        // can be read from the first received bytes and the same encrypted field passed to
        // BeginOpen later.
        CryptLength(field, packet, sequence);
        return CryptoPP::GetWord<word32>(false, CryptoPP::BIG_ENDIAN_ORDER, field);
    }

    void Seal(byte* packet, word32 packetLength, word32 sequence) override
    {
        // The length is encrypted first because the tag covers the encrypted length, not the plain
        // one.
        CryptLength(packet, packet, sequence);
        StartPacket(sequence);
        byte* body = packet + kLengthFieldSize;
        m_main.ProcessData(body, body, packetLength);
        // The MAC runs over the ciphertext of the length and body, and the tag is written straight
        // after the body.
        m_poly.Update(packet, kLengthFieldSize + packetLength);
        m_poly.TruncatedFinal(body + packetLength, kAeadTagSize);
    }

    void BeginOpen(const byte* lengthField, word32 sequence) override
    {
        StartPacket(sequence);
        m_poly.Update(lengthField, kLengthFieldSize);
    }

    // The tag covers what was received, so decrypting as it comes changes
    // nothing of what is checked.
    void OpenPart(byte* out, const byte* in, size_t size) override
    {
        m_poly.Update(in, size);
        m_main.ProcessData(out, in, size);
    }

    bool FinishOpen(const byte* tag) override { return m_poly.TruncatedVerify(tag, kAeadTagSize); }

private:
    static constexpr size_t kNonceSize = 8;
    static constexpr CryptoPP::lword kBlockSize = 64;

    // The 32-bit sequence number is widened, so the top four nonce bytes are always zero.
    static void Nonce(byte* nonce, word32 sequence)
    {
        CryptoPP::PutWord<CryptoPP::word64>(false, CryptoPP::BIG_ENDIAN_ORDER, nonce, sequence);
    }

    void CryptLength(byte* out, const byte* in, word32 sequence)
    {
        byte nonce[kNonceSize];
        Nonce(nonce, sequence);
        // Resynchronize resets the keystream to block 0, so the four length bytes always use the
        // first keystream bytes for that sequence number.
        m_length.Resynchronize(nonce, kNonceSize);
        m_length.ProcessData(out, in, kLengthFieldSize);
    }

    // Keys Poly1305 for the packet and leaves the main cipher at block 1.
    void StartPacket(word32 sequence)
    {
        byte nonce[kNonceSize];
        Nonce(nonce, sequence);
        m_main.Resynchronize(nonce, kNonceSize);
        CryptoPP::FixedSizeSecBlock<byte, KeySize> polyKey;
        // Encrypting zeros yields raw keystream; its first 32 bytes become the one-time Poly1305
        // key.
        std::memset(polyKey, 0, KeySize);
        m_main.ProcessData(polyKey, polyKey, KeySize);
        m_poly.SetKey(polyKey, KeySize);
        // Only 32 bytes of block 0 were used; the seek skips the rest so the packet body starts at
        // block 1.
        m_main.Seek(kBlockSize);
    }

    CryptoPP::ChaCha::Encryption m_main;
    CryptoPP::ChaCha::Encryption m_length;
    CryptoPP::Poly1305TLS m_poly;
};

// Adapts a constructor to the AeadFactory function pointer the table stores.
template <class Construction>
std::unique_ptr<Cipher::Aead> MakeAead(const SecByteBlock& key, const SecByteBlock& iv, bool decrypt)
{
    return std::make_unique<Construction>(key, iv, decrypt);
}

}  // namespace

// One row per algorithm: names, key and IV sizes, the block size the packet
// layout aligns to, and the construction. Neither factory: "none".
struct Cipher::Spec
{
    const char* name;
    // Zero means no key is derived and the key stays empty, as for "none".
    size_t keyLength;
    // Zero for arcfour, chacha20-poly1305 and none; for these the IV stays empty.
    size_t ivLength;
    // 1 for the unpadded constructions arcfour and none.
    unsigned int blockSize;
    // Reported by IsCbc.
    bool cbc;
    StreamFactory makeStream;
    AeadFactory makeAead;
};

namespace {

using AES = CryptoPP::Rijndael;

// "none" must stay the last row because NoCipher takes the last element.
const Cipher::Spec kCiphers[] = {
    {"chacha20-poly1305@openssh.com", 2 * ChaChaPolyAead::KeySize, 0, 8, false, nullptr, MakeAead<ChaChaPolyAead>},
    {"aes128-gcm@openssh.com", 16, 12, 16, false, nullptr, MakeAead<GcmAead<AES>>},
    {"aes256-gcm@openssh.com", 32, 12, 16, false, nullptr, MakeAead<GcmAead<AES>>},
    {"aes128-ctr", 16, 16, 16, false, MakeCtr<AES>, nullptr},
    {"aes192-ctr", 24, 16, 16, false, MakeCtr<AES>, nullptr},
    {"aes256-ctr", 32, 16, 16, false, MakeCtr<AES>, nullptr},
    {"aes256-cbc", 32, 16, 16, true, MakeCbc<AES>, nullptr},
    {"twofish256-cbc", 32, 16, 16, true, MakeCbc<CryptoPP::Twofish>, nullptr},
    {"twofish-cbc", 32, 16, 16, true, MakeCbc<CryptoPP::Twofish>, nullptr},
    {"aes128-cbc", 16, 16, 16, true, MakeCbc<AES>, nullptr},
    {"twofish128-cbc", 16, 16, 16, true, MakeCbc<CryptoPP::Twofish>, nullptr},
    {"blowfish-cbc", 16, 8, 8, true, MakeCbc<CryptoPP::Blowfish>, nullptr},
    {"3des-cbc", 24, 8, 8, true, MakeCbc<CryptoPP::DES_EDE3>, nullptr},
    {"arcfour", 16, 0, 1, false, MakeArcfour, nullptr},
    {"cast128-cbc", 16, 8, 8, true, MakeCbc<CryptoPP::CAST128>, nullptr},
    {"none", 0, 0, 1, false, nullptr, nullptr},
};

// Throws CryptoPP::InvalidArgument for a name not in the table.
const Cipher::Spec& RequireCipher(std::string_view name)
{
    const Cipher::Spec* spec = FindAlgorithm(kCiphers, name);
    if (spec == nullptr)
        throw CryptoPP::InvalidArgument("SSH::Cipher: unsupported cipher type");
    return *spec;
}

const Cipher::Spec& NoCipher()
{
    return kCiphers[std::size(kCiphers) - 1];
}

}  // namespace

const char* Cipher::SupportedAlgorithms()
{
    // Built once, on the first call; the returned pointer stays valid while the program runs.
    static const std::string names = AlgorithmNames(kCiphers);
    return names.c_str();
}

bool Cipher::IsSupported(std::string_view name)
{
    return FindAlgorithm(kCiphers, name) != nullptr;
}

bool Cipher::IsAead(std::string_view name)
{
    const Spec* spec = FindAlgorithm(kCiphers, name);
    return spec != nullptr && spec->makeAead != nullptr;
}

// m_spec is declared and set before m_name reads it.
Cipher::Cipher() : m_spec(&NoCipher()), m_name(m_spec->name) {}

Cipher::~Cipher() = default;

// The direction selects the key letter, so each direction of the connection gets its own key and
// IV. Derivation is skipped for zero lengths.
void Cipher::SetAlgorithm(const std::string& name, CryptoPP::HashTransformation& hash, const CryptoPP::Integer& K,
                          const SecByteBlock& H, const SecByteBlock& sessionId, int direction, bool decrypt)
{
    const Spec& spec = RequireCipher(name);
    SecByteBlock key, iv;
    if (spec.keyLength != 0)
        key = DeriveKey(hash, K, H, sessionId, KeyLetter(ENCRYPTION_KEY_LETTER, direction), spec.keyLength);
    if (spec.ivLength != 0)
        iv = DeriveKey(hash, K, H, sessionId, KeyLetter(IV_LETTER, direction), spec.ivLength);
    Install(spec, key, iv, decrypt);
}

void Cipher::SetAlgorithmWithKey(const std::string& name, const SecByteBlock& key, const SecByteBlock& iv,
                                 bool decrypt)
{
    const Spec& spec = RequireCipher(name);
    // The sizes must match the row exactly; for example, aes128-ctr needs a 16-byte key and a
    // 16-byte IV.
    if (key.size() != spec.keyLength || iv.size() != spec.ivLength)
        throw CryptoPP::InvalidArgument("SSH::Cipher: wrong key or IV length for " + name);
    Install(spec, key, iv, decrypt);
}

void Cipher::Install(const Spec& spec, const SecByteBlock& key, const SecByteBlock& iv, bool decrypt)
{
    // Both objects are built before any member changes, so if a factory throws, the cipher keeps
    // its previous algorithm.
    std::unique_ptr<StreamTransformation> stream = spec.makeStream ? spec.makeStream(key, iv, decrypt) : nullptr;
    std::unique_ptr<Aead> aead = spec.makeAead ? spec.makeAead(key, iv, decrypt) : nullptr;
    m_stream = std::move(stream);
    m_aead = std::move(aead);
    m_spec = &spec;
    m_name = spec.name;
}

unsigned int Cipher::BlockSize() const
{
    return m_spec->blockSize;
}

unsigned int Cipher::TagSize() const
{
    // 16 for either AEAD construction, 0 otherwise.
    return m_aead ? kAeadTagSize : 0;
}

bool Cipher::IsAead() const
{
    return m_aead != nullptr;
}

bool Cipher::IsCbc() const
{
    return m_spec->cbc;
}

void Cipher::Process(byte* out, const byte* in, size_t size)
{
    // Without a stream transformation ("none", or an AEAD cipher) the bytes are copied. memmove
    // allows overlapping buffers, and in-place calls do nothing.
    if (m_stream)
        m_stream->ProcessData(out, in, size);
    else if (out != in)
        std::memmove(out, in, size);
}

word32 Cipher::PacketLength(const byte* packet, word32 sequence)
{
    // This and the next four methods call m_aead directly, so they are only valid while IsAead()
    // is true.
    return m_aead->PacketLength(packet, sequence);
}

void Cipher::Seal(byte* packet, word32 packetLength, word32 sequence)
{
    m_aead->Seal(packet, packetLength, sequence);
}

void Cipher::BeginOpen(const byte* lengthField, word32 sequence)
{
    m_aead->BeginOpen(lengthField, sequence);
}

void Cipher::OpenPart(byte* out, const byte* in, size_t size)
{
    m_aead->OpenPart(out, in, size);
}

bool Cipher::FinishOpen(const byte* tag)
{
    return m_aead->FinishOpen(tag);
}

}  // namespace SSH
