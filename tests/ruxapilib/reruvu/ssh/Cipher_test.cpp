/*
 * Checks SSH::Cipher against Crypto++ primitives used directly, against published Twofish vectors
 * and against itself. Session keys come from SSH::DeriveKey over one shared key-exchange output.
 * For each name the test builds a reference transform from the same derived key and IV, then
 * compares its output with what Cipher produces. The authenticated ciphers are checked the other
 * way: one object keyed by derivation, one keyed by hand, and one that opens what they seal.
 * Further tests check that re-keying resets the chain and that unsupported names, directions and
 * key sizes throw.
 */
#include "ruxapilib/reruvu/ssh/Cipher.h"

#include "ruxapilib/reruvu/ssh/KeyDerivation.h"
#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

// Crypto++ declares ARC4 only in its Weak namespace, and only when this macro is defined before
// arc4.h is included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/arc4.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <cryptopp/twofish.h>

#include <gtest/gtest.h>

#include <memory>

using CryptoPP::SecByteBlock;
using CryptoPP::StreamTransformation;
using SshTest::BlockFromHex;
using SshTest::Bytes;
using SshTest::FromHex;
using SshTest::ToHex;

namespace {

using Reference = std::unique_ptr<StreamTransformation> (*)(const SecByteBlock&, const SecByteBlock&);

// Reference factory for a CBC cipher: the whole key is used and the IV starts the chain, so one
// ProcessString call encrypts a run of whole blocks.
template <class BlockCipher>
std::unique_ptr<StreamTransformation> Cbc(const SecByteBlock& key, const SecByteBlock& iv)
{
    return std::make_unique<typename CryptoPP::CBC_Mode<BlockCipher>::Encryption>(key, key.size(), iv);
}

// Reference factory for counter mode, where the derived IV is the initial counter block.
template <class BlockCipher>
std::unique_ptr<StreamTransformation> Ctr(const SecByteBlock& key, const SecByteBlock& iv)
{
    return std::make_unique<typename CryptoPP::CTR_Mode<BlockCipher>::Encryption>(key, key.size(), iv);
}

// The IV is ignored because the table gives arcfour an IV size of 0, and keystream starts at its
// first byte.
std::unique_ptr<StreamTransformation> Rc4(const SecByteBlock& key, const SecByteBlock&)
{
    return std::make_unique<CryptoPP::Weak::ARC4>(key, key.size());
}

// Key exchange output shared by the tests; H differs from the session
// identifier so that mixing them up shows.
struct KexOutput
{
    CryptoPP::SHA1 hash;
    // Crypto++ reads the trailing 'h' as marking a hexadecimal literal.
    CryptoPP::Integer k{"c0ffee00112233445566778899aabbccddeeff00112233445566778899aabbh"};
    SecByteBlock h = BlockFromHex("000102030405060708090a0b0c0d0e0f10111213");
    SecByteBlock session = BlockFromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff00010203");
};

// Deterministic text whose bytes cycle through letters in steps of 7 modulo 26: i = 0, 1, 2, 3, 4
// gives "ahovc".
std::string Plaintext(size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text += char('a' + i * 7 % 26);
    return text;
}

}  // namespace

// Each stream cipher against Crypto++ used directly with the sizes and
// letters of RFC 4253 section 7.2 (letters C/A client to server, D/B server
// to client).
TEST(Cipher, EveryStreamCipherMatchesItsPrimitiveAndRoundTrips)
{
    // Table order matters, because the names are joined in this order and must match
    // SupportedAlgorithms after the authenticated ciphers. blockSize is 1 for the stream ciphers
    // and for none.
    const struct { const char* name; size_t keySize; size_t ivSize; unsigned int blockSize; Reference reference; } cases[] = {
        {"aes128-ctr", 16, 16, 16, Ctr<CryptoPP::Rijndael>},
        {"aes192-ctr", 24, 16, 16, Ctr<CryptoPP::Rijndael>},
        {"aes256-ctr", 32, 16, 16, Ctr<CryptoPP::Rijndael>},
        {"aes256-cbc", 32, 16, 16, Cbc<CryptoPP::Rijndael>},
        {"twofish256-cbc", 32, 16, 16, Cbc<CryptoPP::Twofish>},
        {"twofish-cbc", 32, 16, 16, Cbc<CryptoPP::Twofish>},
        {"aes128-cbc", 16, 16, 16, Cbc<CryptoPP::Rijndael>},
        {"twofish128-cbc", 16, 16, 16, Cbc<CryptoPP::Twofish>},
        {"blowfish-cbc", 16, 8, 8, Cbc<CryptoPP::Blowfish>},
        {"3des-cbc", 24, 8, 8, Cbc<CryptoPP::DES_EDE3>},
        {"arcfour", 16, 0, 1, Rc4},
        {"cast128-cbc", 16, 8, 8, Cbc<CryptoPP::CAST128>},
        {"none", 0, 0, 1, nullptr},
    };
    KexOutput kex;
    // 96 bytes are 6 blocks of 16 or 12 blocks of 8, so each CBC case, and its 48-byte halves,
    // stays on block boundaries.
    const std::string plain = Plaintext(96);
    std::string supported;

    for (const auto& c : cases) {
        supported += (supported.empty() ? "" : ",") + std::string(c.name);
        for (int direction : {SSH::CLIENT_TO_SERVER, SSH::SERVER_TO_CLIENT}) {
            SCOPED_TRACE(std::string(c.name) + " direction " + std::to_string(direction));
            std::string expected = plain;
            // For none there is no reference, so the expected text stays the plaintext.
            if (c.reference != nullptr) {
                const bool c2s = direction == SSH::CLIENT_TO_SERVER;
                const auto key = SSH::DeriveKey(kex.hash, kex.k, kex.h, kex.session, c2s ? 'C' : 'D', c.keySize);
                const auto iv = SSH::DeriveKey(kex.hash, kex.k, kex.h, kex.session, c2s ? 'A' : 'B', c.ivSize);
                // The reference encrypts all 96 bytes in one call. Because Cipher gets them in two
                // 48-byte calls below, matching output proves that state carries across calls.
                c.reference(key, iv)->ProcessString(reinterpret_cast<CryptoPP::byte*>(expected.data()), expected.size());
            }

            std::string encrypted = plain;
            SSH::Cipher encrypt;
            encrypt.SetAlgorithm(c.name, kex.hash, kex.k, kex.h, kex.session, direction, false);
            // Each name is a plain cipher, so it reports no AEAD mode and a tag size of zero.
            EXPECT_EQ(c.blockSize, encrypt.BlockSize());
            EXPECT_EQ(c.name, encrypt.Name());
            EXPECT_FALSE(encrypt.IsAead());
            EXPECT_EQ(0u, encrypt.TagSize());
            // The chain runs on from packet to packet.
            encrypt.Process(Bytes(encrypted), Bytes(encrypted), 48);
            encrypt.Process(Bytes(encrypted) + 48, Bytes(encrypted) + 48, 48);
            EXPECT_EQ(ToHex(expected), ToHex(encrypted));

            // Decryption also works from one place to another.
            std::string decrypted(encrypted.size(), '\0');
            SSH::Cipher decrypt;
            decrypt.SetAlgorithm(c.name, kex.hash, kex.k, kex.h, kex.session, direction, true);
            // Input and output are different buffers here, unlike the in-place encryption above.
            decrypt.Process(Bytes(decrypted), Bytes(encrypted), decrypted.size());
            EXPECT_EQ(plain, decrypted);
        }
    }
    const std::string aead = "chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,";
    // The exact string fixes both the set of names and their order.
    EXPECT_EQ(aead + supported, SSH::Cipher::SupportedAlgorithms());
}

// The authenticated ciphers take key letter C/D and IV letter A/B with
// their own sizes (64 bytes of key and no IV for chacha20-poly1305, a
// 12-byte nonce for GCM); what one seals, its counterpart opens.
TEST(Cipher, AuthenticatedCiphersAreKeyedFromTheExchange)
{
    // Key and IV sizes are the ones SetAlgorithm must use when it derives keys, checked by
    // comparing it with SetAlgorithmWithKey.
    const struct { const char* name; size_t keySize; size_t ivSize; unsigned int blockSize; } cases[] = {
        {"chacha20-poly1305@openssh.com", 64, 0, 8},
        {"aes128-gcm@openssh.com", 16, 12, 16},
        {"aes256-gcm@openssh.com", 32, 12, 16},
    };
    KexOutput kex;
    for (const auto& c : cases) {
        for (int direction : {SSH::CLIENT_TO_SERVER, SSH::SERVER_TO_CLIENT}) {
            SCOPED_TRACE(std::string(c.name) + " direction " + std::to_string(direction));
            const bool c2s = direction == SSH::CLIENT_TO_SERVER;
            SSH::Cipher derived, given, opener;
            derived.SetAlgorithm(c.name, kex.hash, kex.k, kex.h, kex.session, direction, false);
            // Keyed with the same letters and sizes by hand, so identical sealed packets show that
            // SetAlgorithm derives exactly these.
            given.SetAlgorithmWithKey(c.name,
                                      SSH::DeriveKey(kex.hash, kex.k, kex.h, kex.session, c2s ? 'C' : 'D', c.keySize),
                                      SSH::DeriveKey(kex.hash, kex.k, kex.h, kex.session, c2s ? 'A' : 'B', c.ivSize),
                                      false);
            opener.SetAlgorithm(c.name, kex.hash, kex.k, kex.h, kex.session, direction, true);
            EXPECT_TRUE(SSH::Cipher::IsAead(c.name));
            EXPECT_TRUE(derived.IsAead());
            EXPECT_EQ(16u, derived.TagSize());
            EXPECT_EQ(c.blockSize, derived.BlockSize());

            // packet_length 16, padding length 11, payload 94 0x41, padding.
            const std::string plain = SshTest::Uint32(16) + std::string("\x0b\x5e\x41", 3) + std::string(13, '\x07');
            // Both sealers get the same sequence of calls, so any state kept from packet to packet
            // stays in step between them.
            for (CryptoPP::word32 sequence : {0u, 1u}) {
                // The 16 zero bytes leave room after the 4-byte length and 16-byte body for the
                // tag, which begins at offset 20.
                std::string one = plain + std::string(16, '\0'), two = one;
                derived.Seal(Bytes(one), 16, sequence);
                given.Seal(Bytes(two), 16, sequence);
                EXPECT_EQ(ToHex(one), ToHex(two));
                // The opener must report the 16-byte length in both directions and for both
                // sequence numbers.
                EXPECT_EQ(16u, opener.PacketLength(Bytes(one), sequence));
                std::string opened(16, '\0');
                opener.BeginOpen(Bytes(one), sequence);
                // The body is opened in two uneven pieces, 5 and then 11 bytes, which shows that
                // opening need not follow block boundaries.
                opener.OpenPart(Bytes(opened), Bytes(one) + 4, 5);
                opener.OpenPart(Bytes(opened) + 5, Bytes(one) + 9, 11);
                ASSERT_TRUE(opener.FinishOpen(Bytes(one) + 20));
                EXPECT_EQ(ToHex(plain.substr(4)), ToHex(opened));
            }
        }
    }
}

// Twofish has no peer to talk to; anchor it to the published Twofish ECB
// known-answer table (ECB_TBL.TXT of the Twofish submission, I=1 and I=2 for
// 128- and 256-bit keys), chained through CBC by the choice of plaintext.
TEST(Cipher, TwofishMatchesPublishedVectors)
{
    // The first plaintext block equals this IV, so CBC XORs it to a zero block and the first
    // output block is the table's E(0).
    const char* iv = "000102030405060708090a0b0c0d0e0f";
    const struct { const char* name; const char* key; const char* plain; const char* expected; } cases[] = {
        // Zero key: E(0) = 9F58..., E(9F58...) = D491...
        {"twofish128-cbc", "00000000000000000000000000000000",
         "000102030405060708090a0b0c0d0e0f" "00000000000000000000000000000000",
         "9f589f5cf6122c32b6bfec2f2ae8c35a" "d491db16e7b1c39e86cb086b789f5419"},
        // Key 0123...eeff: E(0) = 3752...; the second block feeds 0 again.
        {"twofish256-cbc", "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "000102030405060708090a0b0c0d0e0f" "37527be0052334b89f0cfccae87cfa20",
         "37527be0052334b89f0cfccae87cfa20" "37527be0052334b89f0cfccae87cfa20"},
        {"twofish-cbc", "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "000102030405060708090a0b0c0d0e0f" "37527be0052334b89f0cfccae87cfa20",
         "37527be0052334b89f0cfccae87cfa20" "37527be0052334b89f0cfccae87cfa20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = FromHex(c.plain);
        SSH::Cipher cipher;
        cipher.SetAlgorithmWithKey(c.name, BlockFromHex(c.key), BlockFromHex(iv), false);
        cipher.Process(Bytes(out), Bytes(out), out.size());
        EXPECT_EQ(c.expected, ToHex(out));

        // Decryption in place must restore the hex of the plaintext.
        SSH::Cipher decipher;
        decipher.SetAlgorithmWithKey(c.name, BlockFromHex(c.key), BlockFromHex(iv), true);
        decipher.Process(Bytes(out), Bytes(out), out.size());
        EXPECT_EQ(c.plain, ToHex(out));
    }
}

// A re-exchange keys the same algorithm from the new H (the session
// identifier stays); nothing of the old chain carries over.
TEST(Cipher, ReKeyingStartsAfresh)
{
    KexOutput kex;
    const SecByteBlock newH = BlockFromHex("5555555555555555555555555555555555555555");
    const std::string plain = Plaintext(32);

    std::string expected = plain;
    SSH::Cipher fresh;
    // The reference is keyed directly from the new H, with the same K, session identifier and
    // direction 1.
    fresh.SetAlgorithm("aes128-cbc", kex.hash, kex.k, newH, kex.session, 1, false);
    fresh.Process(Bytes(expected), Bytes(expected), expected.size());

    std::string first = plain, second = plain;
    SSH::Cipher cipher;
    cipher.SetAlgorithm("aes128-cbc", kex.hash, kex.k, kex.h, kex.session, 1, false);
    cipher.Process(Bytes(first), Bytes(first), first.size());
    // Re-keying the used object must give the same output as the fresh one, so no CBC chaining
    // value survives from the first key.
    cipher.SetAlgorithm("aes128-cbc", kex.hash, kex.k, newH, kex.session, 1, false);
    cipher.Process(Bytes(second), Bytes(second), second.size());
    EXPECT_EQ(ToHex(expected), ToHex(second));
    // Different output under the two H values shows that the new key actually changed.
    EXPECT_NE(first, second);
}

TEST(Cipher, RejectsWhatItCannotKey)
{
    KexOutput kex;
    SSH::Cipher cipher;
    // Names are matched exactly: uppercase is rejected, as are aes192 in CBC and GCM forms,
    // chacha20-poly1305 without its suffix, and the empty name.
    for (const char* name : {"AES256-CBC", "aes192-cbc", "aes192-gcm@openssh.com", "chacha20-poly1305", ""}) {
        try {
            cipher.SetAlgorithm(name, kex.hash, kex.k, kex.h, kex.session, 1, false);
            ADD_FAILURE() << name;
        } catch (const CryptoPP::InvalidArgument& e) {
            EXPECT_STREQ("SSH::Cipher: unsupported cipher type", e.what());
        }
    }
    // None of the failed calls changed the object, which still reports none.
    EXPECT_EQ("none", cipher.Name());
    // Direction 0 is rejected even for a supported cipher.
    EXPECT_THROW(cipher.SetAlgorithm("aes128-cbc", kex.hash, kex.k, kex.h, kex.session, 0, false),
                 CryptoPP::InvalidArgument);
    // A key that is too short for the named cipher is rejected when the key is given directly.
    EXPECT_THROW(cipher.SetAlgorithmWithKey("aes256-cbc", SecByteBlock(16), SecByteBlock(16), false),
                 CryptoPP::InvalidArgument);
}
