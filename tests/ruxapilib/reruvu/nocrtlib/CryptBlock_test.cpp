/*
 * Tests a sealed block format: the plain bytes get count padding, are encrypted with Blowfish in
 * CBC mode under an 8-byte IV, and the IV and ciphertext are prefixed with a 20-byte HMAC-SHA1
 * tag. FixedKeyBlock supplies chosen keys through the key overrides, so the tests can read a
 * sealed form back with Crypto++ directly and build forms by hand with Compose. RandomCryptBlock
 * draws its own keys. NoCrtRandom must be initialised before any seal, and the fixture pairs Init
 * with Uninit around each test. Failures reach the caller only as the rendered text of a
 * NoCrtOpCx.
 */
#include "ruxapilib/reruvu/nocrtlib/CryptBlock.h"
#include "ruxapilib/reruvu/nocrtlib/NoCrtOpCx.h"
#include "ruxapilib/reruvu/nocrtlib/NoCrtRandom.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Hex(const std::string& hex)
{
    std::string bytes;
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    return bytes;
}

std::string Bytes(const datavect& v)
{
    // An empty vector yields an empty string without reading its data pointer.
    return v.empty() ? std::string() : std::string(reinterpret_cast<const char*>(v.data()), v.size());
}

void Set(datavect& v, const std::string& bytes)
{
    // assign reports an allocation failure as false, so the test stops at this assertion.
    ASSERT_TRUE(v.assign(bytes.data(), bytes.size()));
}

std::string HmacSha1(const std::string& key, const std::string& data)
{
    CryptoPP::HMAC<CryptoPP::SHA1> mac(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                      key.size());
    std::string tag(20, '\0');
    mac.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&tag[0]),
                        reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size());
    return tag;
}

// A block with keys the test chooses, to check the layout from outside.
class FixedKeyBlock : public CryptBlock
{
public:
    FixedKeyBlock(const std::string& encryptionKey, const std::string& integrityKey)
    {
        // The overrides below hand these keys to CryptBlock for both sealing and opening.
        Set(encryptionKey_, encryptionKey);
        Set(integrityKey_, integrityKey);
    }

    // Puts a sealed form together from its parts, with a valid tag.
    void Compose(const std::string& iv, const std::string& ciphertext)
    {
        const std::string body = iv + ciphertext;
        // Same layout as a real seal: an HMAC-SHA1 tag over IV plus ciphertext under the integrity
        // key, then the body. Only padding and decryption remain to be checked when opening.
        Set(Crypt(), HmacSha1(Bytes(integrityKey_), body) + body);
    }

protected:
    const datavect& EncryptionKey() const override { return encryptionKey_; }
    const datavect& IntegrityKey() const override { return integrityKey_; }

private:
    datavect encryptionKey_;
    datavect integrityKey_;
};

class CryptBlockTest : public ::testing::Test
{
protected:
    // Sealing draws from NoCrtRandom, and Init is counted, so TearDown's Uninit restores the state
    // before the next test.
    void SetUp() override { ASSERT_TRUE(NoCrtRandom::Init(cx_)); }
    void TearDown() override { NoCrtRandom::Uninit(); }

    NoCrtOpCx cx_;
};

const std::string kEncryptionKey = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
const std::string kIntegrityKey = "integrity key 16";

}  // namespace

TEST(NoCrtRandom, GenRandomBeforeInitFails)
{
    NoCrtOpCx cx;
    unsigned char buffer[8];
    // A zero length returns success before the initialisation check.
    EXPECT_TRUE(NoCrtRandom::GenRandom(buffer, 0, cx)) << "length 0 succeeds at once";
    EXPECT_FALSE(NoCrtRandom::GenRandom(buffer, sizeof buffer, cx));
    EXPECT_STREQ(cx.Render("\n").c_str(), "[Error] NoCrtRandom::GenRandom() - not initialized");

    ASSERT_TRUE(NoCrtRandom::Init(cx));
    // Two Inits need two Uninits, as the following lines show.
    ASSERT_TRUE(NoCrtRandom::Init(cx));
    NoCrtRandom::Uninit();
    EXPECT_TRUE(NoCrtRandom::GenRandom(buffer, sizeof buffer, cx)) << "still one Init open";
    NoCrtRandom::Uninit();
    EXPECT_FALSE(NoCrtRandom::GenRandom(buffer, sizeof buffer, cx));
}

TEST_F(CryptBlockTest, SealedSizeAndLayout)
{
    const struct {
        std::size_t plain;
        std::size_t sealed;
    } sizes[] = {{0, 36}, {7, 36}, {8, 44}, {9, 44}, {16, 52}};
    for (const auto& size : sizes) {
        FixedKeyBlock block(kEncryptionKey, kIntegrityKey);
        const std::string plain(size.plain, 'p');
        Set(block.Plain(), plain);
        ASSERT_TRUE(block.SetCryptFromPlain(cx_)) << cx_.Render("\n").c_str();
        const std::string sealed = Bytes(block.Crypt());
        ASSERT_EQ(sealed.size(), size.sealed) << size.plain;

        // Read it back with Crypto++ directly: tag, IV, CBC, count padding.
        EXPECT_EQ(sealed.substr(0, 20), HmacSha1(kIntegrityKey, sealed.substr(20)));
        // The ciphertext starts after the 20-byte tag and the 8-byte IV.
        std::string opened(sealed.size() - 28, '\0');
        CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Decryption cipher(
            reinterpret_cast<const CryptoPP::byte*>(kEncryptionKey.data()), 16,
            reinterpret_cast<const CryptoPP::byte*>(sealed.data() + 20));
        cipher.ProcessData(reinterpret_cast<CryptoPP::byte*>(&opened[0]),
                           reinterpret_cast<const CryptoPP::byte*>(sealed.data() + 28),
                           opened.size());
        // Each pad byte holds the pad length. For example, 7 plain bytes give one byte of value 1,
        // and 8 give eight bytes of value 8.
        const std::size_t pad = opened.size() - size.plain;
        EXPECT_EQ(opened, plain + std::string(pad, static_cast<char>(pad)));

        ASSERT_TRUE(block.Plain().resize(0));
        ASSERT_TRUE(block.SetPlainFromCrypt(cx_));
        EXPECT_EQ(Bytes(block.Plain()), plain);
    }
}

TEST_F(CryptBlockTest, OpensAPublishedBlowfishCbcVector)
{
    // Eric Young's CBC test vector: 16-byte key, IV FEDCBA9876543210. Its
    // plaintext ends in a zero byte, read as a padding count of 0.
    FixedKeyBlock block(kEncryptionKey, kIntegrityKey);
    block.Compose(Hex("FEDCBA9876543210"),
                  Hex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
    ASSERT_TRUE(block.SetPlainFromCrypt(cx_)) << cx_.Render("\n").c_str();
    // The 32 decrypted bytes come back whole, since a count of 0 strips nothing.
    EXPECT_EQ(Bytes(block.Plain()), std::string("7654321 Now is the time for ") + std::string(4, '\0'));
}

TEST_F(CryptBlockTest, RejectsDamagedSealedForms)
{
    FixedKeyBlock block(kEncryptionKey, kIntegrityKey);
    Set(block.Plain(), "password");
    ASSERT_TRUE(block.SetCryptFromPlain(cx_));
    const std::string sealed = Bytes(block.Crypt());

    // For "password", the sealed form is 20+8+16=44 bytes, so 352 single-bit flips. Every flip,
    // including one in the tag itself, fails the tag check before any decryption.
    for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit) {
        std::string damaged = sealed;
        damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
        Set(block.Crypt(), damaged);
        NoCrtOpCx cx;
        ASSERT_FALSE(block.SetPlainFromCrypt(cx)) << "bit " << bit;
        ASSERT_STREQ(cx.Render("\n").c_str(),
                     "[Error] CryptBlock::SetPlainFromCrypt(): Integrity check failed");
    }

    // A wrong-length form is refused before its tag is looked at; a valid
    // tag over a bad padding count is still refused.
    const std::string block8(8, 'c');
    const struct {
        std::string sealed;
        bool compose;
        const char* error;
    } cases[] = {
        {"", false, CryptBlock::kTooShort},
        {sealed.substr(0, 35), false, CryptBlock::kTooShort},
        {sealed + "x", false, CryptBlock::kNotBlockMultiple},
        {"", true, CryptBlock::kInvalidPadding},
    };
    for (const auto& c : cases) {
        if (c.compose) {
            // Encrypt a last byte of 9 under the block's own keys.
            std::string plain = std::string(7, 'x') + '\x09';
            const std::string iv(8, 'i');
            CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cipher(
                reinterpret_cast<const CryptoPP::byte*>(kEncryptionKey.data()), 16,
                reinterpret_cast<const CryptoPP::byte*>(iv.data()));
            // Encrypts in place, so plain then holds the ciphertext handed to Compose.
            cipher.ProcessData(reinterpret_cast<CryptoPP::byte*>(&plain[0]),
                               reinterpret_cast<const CryptoPP::byte*>(plain.data()), 8);
            block.Compose(iv, plain);
        } else {
            Set(block.Crypt(), c.sealed);
        }
        ASSERT_TRUE(block.Plain().resize(0));
        NoCrtOpCx cx;
        EXPECT_FALSE(block.SetPlainFromCrypt(cx));
        EXPECT_EQ(std::string(cx.Render("\n").c_str()), std::string("[Error] ") + c.error);
        EXPECT_TRUE(block.Plain().empty()) << "no partial plain form is left";
    }
}

TEST_F(CryptBlockTest, RandomBlockDrawsItsKeysWhenItFirstSeals)
{
    RandomCryptBlock block;
    NoCrtOpCx cx;
    // An empty sealed form is shorter than the 36-byte minimum.
    EXPECT_FALSE(block.SetPlainFromCrypt(cx)) << "a never-sealed block has nothing to open";
    EXPECT_STREQ(cx.Render("\n").c_str(), (std::string("[Error] ") + CryptBlock::kTooShort).c_str());

    EXPECT_FALSE(block.KeysGenerated());
    Set(block.Plain(), "s3cret");
    ASSERT_TRUE(block.SetCryptFromPlain(cx_));
    EXPECT_TRUE(block.KeysGenerated());
    const std::string first = Bytes(block.Crypt());
    // Keys stay the same after the first seal, so the newer form still opens below.
    ASSERT_TRUE(block.SetCryptFromPlain(cx_));
    EXPECT_NE(Bytes(block.Crypt()), first) << "every seal draws a new IV";

    ASSERT_TRUE(block.Plain().resize(0));
    ASSERT_TRUE(block.SetPlainFromCrypt(cx_));
    EXPECT_EQ(Bytes(block.Plain()), "s3cret");

    // Zero keys would open a block sealed by a zero-keyed twin.
    FixedKeyBlock zeroKeyed(std::string(16, '\0'), std::string(16, '\0'));
    Set(zeroKeyed.Crypt(), Bytes(block.Crypt()));
    NoCrtOpCx zeroCx;
    EXPECT_FALSE(zeroKeyed.SetPlainFromCrypt(zeroCx));
}

TEST(CryptBlock, SealingNeedsTheRandomSource)
{
    RandomCryptBlock block;
    Set(block.Plain(), "x");
    NoCrtOpCx cx;
    // The plain TEST skips the fixture's Init, so the IV draw fails and no sealed form is written.
    EXPECT_FALSE(block.SetCryptFromPlain(cx));
    EXPECT_STREQ(cx.Render("\n").c_str(), "[Error] NoCrtRandom::GenRandom() - not initialized");
    EXPECT_TRUE(block.Crypt().empty());
}
