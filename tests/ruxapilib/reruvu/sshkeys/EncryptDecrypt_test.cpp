#include "ruxapilib/reruvu/sshkeys/EncryptDecrypt.h"

#include "tests/ruxapilib/ThrownMessage.h"
#include "tests/support/KeyFiles.h"

#include <cryptopp/aes.h>
#include <cryptopp/hmac.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include <string>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;
using KeyFiles::Block;
using SshKeys::EncryptDecrypt;

namespace {

const SecByteBlock kKey = Block("a key text of any length");

std::string Plain(size_t length)
{
    std::string plain;
    for (size_t i = 0; i < length; ++i)
        plain += char('A' + i % 26);
    return plain;
}

std::string IncorrectKey(const SecByteBlock& sealed, const SecByteBlock& key = kKey)
{
    return thrownMessage<CryptoPP::InvalidArgument>([&] { EncryptDecrypt::Decrypt(sealed, key); });
}

TEST(EncryptDecrypt, RoundTripsEveryLengthWithTheLayoutsSize)
{
    for (size_t length = 0; length <= 64; ++length) {
        SCOPED_TRACE(length);
        const SecByteBlock plain = Block(Plain(length));
        const SecByteBlock sealed = EncryptDecrypt::Encrypt(plain, kKey);
        EXPECT_EQ(18 - length % 15 + length + 28, sealed.size());
        EXPECT_GE(sealed.size(), EncryptDecrypt::kMinSealedSize);
        EXPECT_EQ(plain, EncryptDecrypt::Decrypt(sealed, kKey));
        EXPECT_NE(sealed, EncryptDecrypt::Encrypt(plain, kKey)) << "sealing must be randomised";
    }
}

// Records sealed by one build must open in another: the layout is checked
// with the primitives directly, not through Decrypt.
TEST(EncryptDecrypt, LayoutIsPrefixPlainSeedTag)
{
    const SecByteBlock plain = Block("0123456789abcdefghij");  // 20 bytes: prefix 13
    const SecByteBlock sealed = EncryptDecrypt::Encrypt(plain, kKey);
    ASSERT_EQ(13 + 20 + 8 + 20, sealed.size());

    SecByteBlock k(32);
    CryptoPP::SHA256().CalculateDigest(k, kKey, kKey.size());
    byte tag[20];
    CryptoPP::HMAC<CryptoPP::SHA1>(k, k.size()).CalculateDigest(tag, sealed, sealed.size() - 20);
    EXPECT_EQ(SecByteBlock(tag, 20), SecByteBlock(sealed + sealed.size() - 20, 20));

    byte h[32];
    CryptoPP::SHA256().CalculateDigest(h, sealed + 33, 8);
    byte iv[16];
    for (int i = 0; i < 16; ++i)
        iv[i] = h[i] ^ h[i + 16];
    SecByteBlock stream(sealed, 33);
    CryptoPP::CFB_Mode<CryptoPP::AES>::Decryption(k, k.size(), iv).ProcessString(stream, 33);
    EXPECT_EQ(13 - 3, stream[0] & 0x0F);
    EXPECT_EQ(plain, SecByteBlock(stream + 13, 20));
}

TEST(EncryptDecrypt, AnyChangeOrWrongKeyIsAnIncorrectKey)
{
    for (size_t length : {0, 14, 15, 33}) {
        SCOPED_TRACE(length);
        const SecByteBlock sealed = EncryptDecrypt::Encrypt(Block(Plain(length)), kKey);
        for (size_t i = 0; i < sealed.size(); ++i) {
            SecByteBlock changed = sealed;
            changed[i] ^= 0x01;
            EXPECT_EQ("incorrect key", IncorrectKey(changed)) << "byte " << i;
        }
        EXPECT_EQ("incorrect key", IncorrectKey(sealed, Block("another key")));
        EXPECT_EQ("incorrect key", IncorrectKey(SecByteBlock(sealed, sealed.size() - 1)));
    }
    EXPECT_EQ("incorrect key", IncorrectKey(SecByteBlock(45)));
}

}  // namespace
