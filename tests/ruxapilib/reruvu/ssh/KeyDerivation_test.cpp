#include "ruxapilib/reruvu/ssh/KeyDerivation.h"

#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"

#include <cryptopp/sha.h>

#include <gtest/gtest.h>

using SshTest::BlockFromHex;
using SshTest::ToHex;

// Expected values computed once with Python's hashlib, independently of this
// code: m = sha1(mpint(K) + H + letter + session_id).digest(), extended with
// sha1(mpint(K) + H + m) while shorter than needed, then cut to size.
TEST(KeyDerivation, KnownAnswers)
{
    // Top bit set: the mpint needs a leading zero byte.
    const CryptoPP::Integer k1("8f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0h");
    const CryptoPP::Integer k2("7f00ffh");
    const auto h1 = BlockFromHex("0102030405060708090a0b0c0d0e0f1011121314");
    const auto h2 = BlockFromHex("4142434445464748494a4b4c4d4e4f5051525354");
    const auto session = BlockFromHex("a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4");

    const struct { const CryptoPP::Integer& k; const CryptoPP::SecByteBlock& h; char letter; size_t size; const char* expected; } cases[] = {
        {k1, h1, 'C', 32, "7128270009d75c882e92ccdc07b5d89a6153d7d1f76ddf1cd46b329a814d0d1a"},
        {k1, h1, 'A', 16, "6d6623264e29297131f721ab48b5e209"},
        // A re-exchange: new H, the session identifier of the first.
        {k2, h2, 'F', 20, "928bb310e21a461a1d85656893f944c81a4a2acf"},
        {k2, h2, 'D', 24, "0c89386172bab2694b695c0702a36f25b07845b0dc8f5615"},
        // The first exchange: H is the session identifier.
        {k1, session, 'E', 16, "dfd02fa971f6834ad939af4a89af09e9"},
    };
    CryptoPP::SHA1 sha1;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.letter) + std::to_string(c.size));
        sha1.Update(reinterpret_cast<const CryptoPP::byte*>("leftover"), 8);  // must be restarted
        EXPECT_EQ(c.expected, ToHex(SSH::DeriveKey(sha1, c.k, c.h, session, c.letter, c.size)));
    }

    try {
        SSH::DeriveKey(sha1, k1, h1, session, 'C', ~size_t(0));
        FAIL() << "no exception";
    } catch (const CryptoPP::InvalidArgument& e) {
        EXPECT_STREQ("RoundUpToMultipleOf: integer overflow", e.what());
    }
}
