#include "ruxapilib/reruvu/ssh/Mac.h"

#include "ruxapilib/reruvu/ssh/KeyDerivation.h"
#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

using CryptoPP::SecByteBlock;
using SshTest::BlockFromHex;
using SshTest::Bytes;
using SshTest::FromHex;
using SshTest::ToHex;

namespace {

// RFC 2202 test cases 1 (full length) and 5 (truncation to 96 bits), whose
// keys have the lengths SSH uses: 20 bytes for SHA-1, 16 for MD5.
const struct MacCase { const char* name; const char* key; const char* data; const char* mac; } kRfc2202[] = {
    {"hmac-sha1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"hmac-sha1-96", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "Test With Truncation",
     "4c1a03424b55e07fe7f27be1"},
    {"hmac-md5", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "9294727a3638bb1c13f48ef8158bfc9d"},
    {"hmac-md5-96", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "Test With Truncation",
     "56461ef2342edc00f9bab995"},
};

}  // namespace

TEST(Mac, GeneratesRfc2202ValuesPerMessage)
{
    for (const MacCase& c : kRfc2202) {
        SCOPED_TRACE(c.name);
        std::string out;
        SSH::Mac mac(new CryptoPP::StringSink(out));
        mac.SetAlgorithmWithKey(c.name, BlockFromHex(c.key), true);
        EXPECT_EQ(std::string(c.mac).size() / 2, mac.MacSize());

        // Two packets in a row: only the MAC comes out, one per message end.
        for (int packet = 0; packet < 2; ++packet) {
            out.clear();
            const std::string data = c.data;
            mac.Put(Bytes(data), 3);
            mac.Put(Bytes(data) + 3, data.size() - 3);
            EXPECT_EQ("", out);
            mac.MessageEnd();
            EXPECT_EQ(c.mac, ToHex(out));
        }
    }
}

TEST(Mac, VerifiesReceivedMacWithoutThrowing)
{
    for (const MacCase& c : kRfc2202) {
        SCOPED_TRACE(c.name);
        std::string out;
        SSH::Mac mac(new CryptoPP::StringSink(out));
        mac.SetAlgorithmWithKey(c.name, BlockFromHex(c.key), false);
        EXPECT_FALSE(mac.Verified());

        std::string good = FromHex(c.mac);
        std::string bad = good;
        bad.back() ^= 1;
        const std::string data = c.data;
        for (const auto& [received, expected] : {std::pair{good, true}, std::pair{bad, false}, std::pair{good, true}}) {
            mac.Put(Bytes(received), received.size());
            mac.Put(Bytes(data), data.size());
            mac.MessageEnd();
            EXPECT_EQ(expected, mac.Verified());
        }
        EXPECT_EQ("", out);
    }
}

TEST(Mac, NoneSendsNothingAndHasNothingToCheck)
{
    std::string out;
    SSH::Mac mac(new CryptoPP::StringSink(out));
    for (bool generate : {true, false}) {
        EXPECT_EQ(0u, mac.MacSize());
        EXPECT_TRUE(mac.Verified());
        mac.Put(Bytes("payload"), 7);
        mac.MessageEnd();
        EXPECT_EQ("", out);
        mac.SetAlgorithmWithKey("hmac-md5", SecByteBlock(16), generate);
        mac.SetAlgorithmWithKey("none", SecByteBlock(), generate);
    }
}

// Keys come from letters E (client to server) and F (server to client);
// HMAC-SHA1 towards the old servers of PeerHasShortHmacKeys uses 16 bytes.
TEST(Mac, KeyLetterAndShortKeysForOldPeers)
{
    const SSH::VersionInfo fsecure{"2.0", "2.1.0", "F-SECURE SSH", "SSH-2.0-2.1.0 F-SECURE SSH"};
    const SSH::VersionInfo secureShell{"2.0", "3.2.9", "SSH Secure Shell", "SSH-2.0-3.2.9 SSH Secure Shell"};
    const SSH::VersionInfo openssh{"2.0", "OpenSSH_9.2p1", "Debian-2", "SSH-2.0-OpenSSH_9.2p1 Debian-2"};
    const struct { const char* name; const SSH::VersionInfo& peer; int direction; char letter; size_t keySize; bool sha1; unsigned int macSize; } cases[] = {
        {"hmac-sha1", fsecure, SSH::CLIENT_TO_SERVER, 'E', 16, true, 20},
        {"hmac-sha1", fsecure, SSH::SERVER_TO_CLIENT, 'F', 16, true, 20},
        {"hmac-sha1-96", fsecure, SSH::SERVER_TO_CLIENT, 'F', 16, true, 12},
        {"hmac-sha1", secureShell, SSH::CLIENT_TO_SERVER, 'E', 20, true, 20},
        {"hmac-sha1", openssh, SSH::SERVER_TO_CLIENT, 'F', 20, true, 20},
        {"hmac-md5", fsecure, SSH::CLIENT_TO_SERVER, 'E', 16, false, 16},
        {"hmac-md5-96", openssh, SSH::SERVER_TO_CLIENT, 'F', 16, false, 12},
    };
    CryptoPP::SHA1 hash;
    const CryptoPP::Integer k("123456789abcdef0123456789abcdefh");
    const SecByteBlock h = BlockFromHex("00112233445566778899aabbccddeeff00112233");
    const SecByteBlock session = BlockFromHex("ffeeddccbbaa99887766554433221100ffeeddcc");
    const std::string packet("\0\0\0\x07" "\0\0\0\x1c" "payload", 15);

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.peer.fullLine + " " + c.letter);
        const SecByteBlock key = SSH::DeriveKey(hash, k, h, session, c.letter, c.keySize);
        CryptoPP::byte full[20];
        if (c.sha1)
            CryptoPP::HMAC<CryptoPP::SHA1>(key, key.size()).CalculateDigest(full, Bytes(packet), packet.size());
        else
            CryptoPP::HMAC<CryptoPP::Weak::MD5>(key, key.size()).CalculateDigest(full, Bytes(packet), packet.size());
        const std::string expected(reinterpret_cast<const char*>(full), c.macSize);

        std::string out;
        SSH::Mac mac(new CryptoPP::StringSink(out));
        mac.SetAlgorithm(c.name, hash, k, h, session, c.direction, true, c.peer);
        mac.Put(Bytes(packet), packet.size());
        mac.MessageEnd();
        EXPECT_EQ(ToHex(expected), ToHex(out));
        EXPECT_EQ(c.macSize, mac.MacSize());
    }
}

TEST(Mac, RejectsUnknownNames)
{
    SSH::Mac mac;
    for (const char* name : {"hmac-sha2-256", "HMAC-SHA1", "hmac-sha1-etm@openssh.com", ""}) {
        try {
            mac.SetAlgorithmWithKey(name, SecByteBlock(20), true);
            ADD_FAILURE() << name;
        } catch (const CryptoPP::InvalidArgument& e) {
            EXPECT_STREQ("SSH::Mac: unsupported MAC algorithm", e.what());
        }
    }
    std::string names = SSH::Mac::SupportedAlgorithms();
    EXPECT_EQ("hmac-sha1,hmac-sha1-96,hmac-md5,hmac-md5-96,none", names);
    for (const char* name : {"hmac-sha1", "hmac-sha1-96", "hmac-md5", "hmac-md5-96", "none"})
        EXPECT_TRUE(SSH::Mac::IsSupported(name)) << name;
}
