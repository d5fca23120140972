#include "ruxapilib/reruvu/sshkeys/BcryptPbkdf.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <algorithm>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;
using CryptoPP::word32;

namespace SshKeys {

namespace {

// Crypto++ keeps Blowfish's initial tables and the arrays its key schedule
// fills private. The Eksblowfish schedule needs both: it starts from the
// initial tables and mixes salt and key into the arrays in its own way,
// then lets the library's Blowfish encrypt under them. An explicit
// instantiation may name private members, which is how these pointers are
// reached without a copy of the tables.
template <class Tag, auto Member>
struct Expose {
    friend auto Exposed(Tag) { return Member; }
};
struct PInit { friend auto Exposed(PInit); };
struct SInit { friend auto Exposed(SInit); };
struct PBox { friend auto Exposed(PBox); };
struct SBox { friend auto Exposed(SBox); };
template struct Expose<PInit, &CryptoPP::Blowfish::Base::p_init>;
template struct Expose<SInit, &CryptoPP::Blowfish::Base::s_init>;
template struct Expose<PBox, &CryptoPP::Blowfish::Base::pbox>;
template struct Expose<SBox, &CryptoPP::Blowfish::Base::sbox>;

constexpr size_t kPWords = CryptoPP::Blowfish::ROUNDS + 2;
constexpr size_t kSWords = 4 * 256;
constexpr size_t kHashSize = 32;                       // one bcrypt hash
constexpr unsigned int kHashExpansions = 64;           // rounds of the hash's key schedule
constexpr unsigned int kHashEncryptions = 64;          // encryptions of the fixed text
constexpr const char kMagicText[] = "OxychromaticBlowfishSwatDynamite";
static_assert(sizeof kMagicText - 1 == kHashSize, "the text is one hash long");

// The next 4 bytes of data as a big-endian word, wrapping round at its end.
word32 StreamWord(const byte* data, size_t length, size_t& at)
{
    word32 word = 0;
    for (int i = 0; i < 4; ++i) {
        word = word << 8 | data[at];
        at = (at + 1) % length;
    }
    return word;
}

class EksBlowfish
{
public:
    EksBlowfish()
    {
        // Keyed once so the object is in a defined state; the schedule below
        // replaces every word of it.
        const byte unused[CryptoPP::Blowfish::DEFAULT_KEYLENGTH] = {};
        m_cipher.SetKey(unused, sizeof unused);
        m_p = (m_cipher.*Exposed(PBox{})).data();
        m_s = (m_cipher.*Exposed(SBox{})).data();
        std::copy_n(*Exposed(PInit{}), kPWords, m_p);
        std::copy_n(*Exposed(SInit{}), kSWords, m_s);
    }

    // Blowfish's key expansion with the key cycled over P; with data, each
    // encryption's input is first XORed with the next data words (the
    // salted expansion), without, it is the plain one.
    void Expand(const byte* key, size_t keyLength, const byte* data = nullptr, size_t dataLength = 0)
    {
        size_t at = 0;
        for (size_t i = 0; i < kPWords; ++i)
            m_p[i] ^= StreamWord(key, keyLength, at);
        at = 0;
        word32 left = 0, right = 0;
        const auto fill = [&](word32* words, size_t count) {
            for (size_t i = 0; i < count; i += 2) {
                if (data) {
                    left ^= StreamWord(data, dataLength, at);
                    right ^= StreamWord(data, dataLength, at);
                }
                Encrypt(left, right);
                words[i] = left;
                words[i + 1] = right;
            }
        };
        fill(m_p, kPWords);
        fill(m_s, kSWords);
    }

    void Encrypt(word32& left, word32& right)
    {
        byte block[8];
        CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, block, left);
        CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, block + 4, right);
        m_cipher.ProcessBlock(block);
        left = CryptoPP::GetWord<word32>(false, CryptoPP::BIG_ENDIAN_ORDER, block);
        right = CryptoPP::GetWord<word32>(false, CryptoPP::BIG_ENDIAN_ORDER, block + 4);
    }

private:
    CryptoPP::Blowfish::Encryption m_cipher;
    word32* m_p = nullptr;
    word32* m_s = nullptr;
};

// The bcrypt hash of a SHA-512 passphrase and salt: 32 bytes.
void BcryptHash(const byte* sha2Passphrase, const byte* sha2Salt, byte* out)
{
    constexpr size_t kDigest = CryptoPP::SHA512::DIGESTSIZE;
    EksBlowfish state;
    state.Expand(sha2Passphrase, kDigest, sha2Salt, kDigest);
    for (unsigned int i = 0; i < kHashExpansions; ++i) {
        state.Expand(sha2Salt, kDigest);
        state.Expand(sha2Passphrase, kDigest);
    }
    constexpr size_t kWords = kHashSize / 4;
    CryptoPP::FixedSizeSecBlock<word32, kWords> text;
    size_t at = 0;
    for (size_t i = 0; i < kWords; ++i)
        text[i] = StreamWord(reinterpret_cast<const byte*>(kMagicText), kHashSize, at);
    for (unsigned int round = 0; round < kHashEncryptions; ++round)
        for (size_t i = 0; i < kWords; i += 2)
            state.Encrypt(text[i], text[i + 1]);
    for (size_t i = 0; i < kWords; ++i)
        CryptoPP::PutWord(false, CryptoPP::LITTLE_ENDIAN_ORDER, out + 4 * i, text[i]);
}

}  // namespace

SecByteBlock BcryptPbkdf(const byte* passphrase, size_t passphraseLength, const byte* salt,
                         size_t saltLength, unsigned int rounds, size_t outputLength)
{
    if (rounds == 0 || rounds > kMaxBcryptRounds)
        throw CryptoPP::InvalidArgument("bcrypt_pbkdf: unsupported number of rounds");
    if (outputLength == 0 || outputLength > kMaxBcryptOutput)
        throw CryptoPP::InvalidArgument("bcrypt_pbkdf: unsupported output length");

    CryptoPP::SHA512 sha512;
    SecByteBlock sha2Passphrase(CryptoPP::SHA512::DIGESTSIZE);
    sha512.CalculateDigest(sha2Passphrase, passphrase, passphraseLength);

    // Output byte i of block b lands at i * stride + b: every block feeds
    // every part of the key.
    const size_t stride = (outputLength + kHashSize - 1) / kHashSize;
    const size_t perBlock = (outputLength + stride - 1) / stride;
    SecByteBlock output(outputLength);
    SecByteBlock sha2Salt(CryptoPP::SHA512::DIGESTSIZE);
    SecByteBlock hash(kHashSize), sum(kHashSize);
    for (size_t block = 0; block < stride; ++block) {
        byte count[4];
        CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, count, word32(block + 1));
        sha512.Update(salt, saltLength);
        sha512.Update(count, sizeof count);
        sha512.Final(sha2Salt);
        BcryptHash(sha2Passphrase, sha2Salt, hash);
        std::copy(hash.begin(), hash.end(), sum.begin());
        for (unsigned int round = 1; round < rounds; ++round) {
            sha512.CalculateDigest(sha2Salt, hash, hash.size());
            BcryptHash(sha2Passphrase, sha2Salt, hash);
            CryptoPP::xorbuf(sum, hash, kHashSize);
        }
        for (size_t i = 0; i < perBlock && i * stride + block < outputLength; ++i)
            output[i * stride + block] = sum[i];
    }
    return output;
}

}  // namespace SshKeys
