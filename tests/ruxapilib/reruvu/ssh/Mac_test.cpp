/*
 * Checks SSH::Mac against published HMAC values, its default "none" state, how it derives keys for
 * each direction and peer version, and which algorithm names it accepts. The expected values come
 * from Crypto++ HMAC computed directly over the 4-byte big-endian sequence number followed by the
 * packet, which is the input Mac is expected to use.
 */
#include "ruxapilib/reruvu/ssh/Mac.h"

#include "ruxapilib/reruvu/ssh/KeyDerivation.h"
#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"

// Must come before md5.h so Crypto++ provides MD5 in its Weak namespace, which the md5 reference
// below needs.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

using CryptoPP::SecByteBlock;
using CryptoPP::word32;
using SshTest::BlockFromHex;
using SshTest::Bytes;
using SshTest::FromHex;
using SshTest::ToHex;

namespace {

// Published HMAC values whose keys have the lengths SSH uses: RFC 2202
// test cases 1 (full length) and 5 (truncation to 96 bits), RFC 4231 test
// case 1 for SHA-2. The MAC covers the sequence number and then the packet,
// so the first four bytes of the data are given as the sequence number.
// The "-etm" names share the HMAC; only the packet layout differs.
const struct MacCase { const char* name; const char* key; const char* data; const char* mac; } kPublished[] = {
    {"hmac-sha1", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"hmac-sha1-etm@openssh.com", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "b617318655057264e28bc0b6fb378c8ef146be00"},
    {"hmac-sha1-96", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "Test With Truncation",
     "4c1a03424b55e07fe7f27be1"},
    {"hmac-md5", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "9294727a3638bb1c13f48ef8158bfc9d"},
    {"hmac-md5-96", "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c", "Test With Truncation",
     "56461ef2342edc00f9bab995"},
    {"hmac-sha2-256", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"hmac-sha2-256-etm@openssh.com", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {"hmac-sha2-512", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
    {"hmac-sha2-512-etm@openssh.com", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
};

// Writes the full, untruncated digest, so out must hold the hash's whole digest size. The 64-byte
// buffer below covers SHA-512.
template <class Hash>
void Hmac(const SecByteBlock& key, const std::string& data, CryptoPP::byte* out)
{
    CryptoPP::HMAC<Hash>(key, key.size()).CalculateDigest(out, Bytes(data), data.size());
}

// The first four bytes of the data become the sequence number, so for "Hi There" the sequence
// comes from "Hi T" and the packet is "here".
word32 SequenceOf(const std::string& data)
{
    return CryptoPP::GetWord<word32>(false, CryptoPP::BIG_ENDIAN_ORDER, Bytes(data));
}

}  // namespace

TEST(Mac, GeneratesAndVerifiesPublishedValues)
{
    for (const MacCase& c : kPublished) {
        SCOPED_TRACE(c.name);
        SSH::Mac mac;
        mac.SetAlgorithmWithKey(c.name, BlockFromHex(c.key));
        // Two hex digits per byte. The -96 names give 24 digits, so a 12-byte MAC.
        EXPECT_EQ(std::string(c.mac).size() / 2, mac.MacSize());
        EXPECT_EQ(std::string(c.name).find("-etm@openssh.com") != std::string::npos, mac.EncryptThenMac());

        const std::string data = c.data;
        const std::string expected = FromHex(c.mac);
        // Two packets in a row: each MAC starts afresh.
        for (int packet = 0; packet < 2; ++packet) {
            std::string out(mac.MacSize(), '\0');
            mac.Generate(SequenceOf(data), Bytes(data) + 4, data.size() - 4, Bytes(out));
            EXPECT_EQ(c.mac, ToHex(out));
        }

        std::string bad = expected;
        bad.back() ^= 1;
        EXPECT_TRUE(mac.Verify(SequenceOf(data), Bytes(data) + 4, data.size() - 4, Bytes(expected)));
        EXPECT_FALSE(mac.Verify(SequenceOf(data), Bytes(data) + 4, data.size() - 4, Bytes(bad)));
        // The same packet and MAC under the next sequence number must fail.
        EXPECT_FALSE(mac.Verify(SequenceOf(data) + 1, Bytes(data) + 4, data.size() - 4, Bytes(expected)));
        // A valid MAC checked after two failed checks still passes, so a failed Verify leaves
        // nothing behind.
        EXPECT_TRUE(mac.Verify(SequenceOf(data), Bytes(data) + 4, data.size() - 4, Bytes(expected)));
    }
}

TEST(Mac, NoneHasNothingToSendOrCheck)
{
    // A default-constructed Mac is "none". It has no MAC bytes and accepts a null MAC pointer.
    SSH::Mac mac;
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(0u, mac.MacSize());
        EXPECT_FALSE(mac.EncryptThenMac());
        EXPECT_TRUE(mac.Verify(0, Bytes("payload"), 7, nullptr));
        mac.SetAlgorithmWithKey("hmac-md5", SecByteBlock(16));
        // The second round shows that switching back to "none" restores the default behaviour
        // after an HMAC was set.
        mac.SetAlgorithmWithKey("none", SecByteBlock());
    }
}

// Keys come from letters E (client to server) and F (server to client)
// with the algorithm's key size; HMAC-SHA1 towards the old servers of
// PeerHasShortHmacKeys uses 16 bytes.
TEST(Mac, KeyLetterAndSizes)
{
    const SSH::VersionInfo fsecure{"2.0", "2.1.0", "F-SECURE SSH", "SSH-2.0-2.1.0 F-SECURE SSH"};
    const SSH::VersionInfo secureShell{"2.0", "3.2.9", "SSH Secure Shell", "SSH-2.0-3.2.9 SSH Secure Shell"};
    const SSH::VersionInfo openssh{"2.0", "OpenSSH_9.2p1", "Debian-2", "SSH-2.0-OpenSSH_9.2p1 Debian-2"};
    using Reference = void (*)(const SecByteBlock& key, const std::string& data, CryptoPP::byte* out);
    const Reference sha1 = Hmac<CryptoPP::SHA1>, md5 = Hmac<CryptoPP::Weak::MD5>, sha256 = Hmac<CryptoPP::SHA256>,
                    sha512 = Hmac<CryptoPP::SHA512>;
    // Only plain hmac-sha1 and hmac-sha1-96 towards the F-SECURE 2.1.0 peer use 16-byte keys. The
    // SSH Secure Shell 3.2.9 peer, OpenSSH and the -etm name towards F-SECURE all use the full 20.
    const struct { const char* name; const SSH::VersionInfo& peer; int direction; char letter; size_t keySize; Reference reference; unsigned int macSize; } cases[] = {
        {"hmac-sha1", fsecure, SSH::CLIENT_TO_SERVER, 'E', 16, sha1, 20},
        {"hmac-sha1", fsecure, SSH::SERVER_TO_CLIENT, 'F', 16, sha1, 20},
        {"hmac-sha1-96", fsecure, SSH::SERVER_TO_CLIENT, 'F', 16, sha1, 12},
        {"hmac-sha1", secureShell, SSH::CLIENT_TO_SERVER, 'E', 20, sha1, 20},
        {"hmac-sha1", openssh, SSH::SERVER_TO_CLIENT, 'F', 20, sha1, 20},
        {"hmac-sha1-etm@openssh.com", fsecure, SSH::CLIENT_TO_SERVER, 'E', 20, sha1, 20},
        {"hmac-md5", fsecure, SSH::CLIENT_TO_SERVER, 'E', 16, md5, 16},
        {"hmac-md5-96", openssh, SSH::SERVER_TO_CLIENT, 'F', 16, md5, 12},
        {"hmac-sha2-256", fsecure, SSH::CLIENT_TO_SERVER, 'E', 32, sha256, 32},
        {"hmac-sha2-256-etm@openssh.com", openssh, SSH::SERVER_TO_CLIENT, 'F', 32, sha256, 32},
        {"hmac-sha2-512", openssh, SSH::CLIENT_TO_SERVER, 'E', 64, sha512, 64},
        {"hmac-sha2-512-etm@openssh.com", openssh, SSH::SERVER_TO_CLIENT, 'F', 64, sha512, 64},
    };
    CryptoPP::SHA1 hash;
    // Crypto++ reads the trailing 'h' as marking a hexadecimal string.
    const CryptoPP::Integer k("123456789abcdef0123456789abcdefh");
    const SecByteBlock h = BlockFromHex("00112233445566778899aabbccddeeff00112233");
    const SecByteBlock session = BlockFromHex("ffeeddccbbaa99887766554433221100ffeeddcc");
    // The explicit length keeps the embedded NUL bytes: 4 length bytes plus "payload", 11 in all.
    const std::string packet("\0\0\0\x1c" "payload", 11);

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.peer.fullLine + " " + c.letter);
        const SecByteBlock key = SSH::DeriveKey(hash, k, h, session, c.letter, c.keySize);
        CryptoPP::byte full[64];
        // The reference covers sequence number 7 in big-endian form and then the packet. The full
        // digest is then cut to macSize.
        c.reference(key, std::string("\0\0\0\x07", 4) + packet, full);
        const std::string expected(reinterpret_cast<const char*>(full), c.macSize);

        SSH::Mac mac;
        // SetAlgorithm derives the key itself from k, h, the session id, the direction and the
        // peer's version. It must agree with DeriveKey for the expected letter and size.
        mac.SetAlgorithm(c.name, hash, k, h, session, c.direction, c.peer);
        std::string out(mac.MacSize(), '\0');
        mac.Generate(7, Bytes(packet), packet.size(), Bytes(out));
        EXPECT_EQ(ToHex(expected), ToHex(out));
        EXPECT_EQ(c.macSize, mac.MacSize());
    }
}

TEST(Mac, RejectsUnknownNames)
{
    SSH::Mac mac;
    // Names match case-sensitively, so "HMAC-SHA1" is refused. MD5 has no -etm form here, and the
    // empty name is refused too.
    for (const char* name : {"hmac-sha2-384", "HMAC-SHA1", "umac-64-etm@openssh.com", "hmac-md5-etm@openssh.com", ""}) {
        try {
            mac.SetAlgorithmWithKey(name, SecByteBlock(20));
            ADD_FAILURE() << name;
        } catch (const CryptoPP::InvalidArgument& e) {
            EXPECT_STREQ("SSH::Mac: unsupported MAC algorithm", e.what());
        }
    }
    // Each refused name leaves the algorithm at "none".
    EXPECT_EQ("none", mac.Name());
    // The exact list and its order are checked, not only its members.
    EXPECT_STREQ("hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,"
                 "hmac-sha2-256,hmac-sha2-512,hmac-sha1,hmac-sha1-96,hmac-md5,hmac-md5-96,none",
                 SSH::Mac::SupportedAlgorithms());
    for (const char* name : {"hmac-sha2-256-etm@openssh.com", "hmac-sha1", "none"})
        EXPECT_TRUE(SSH::Mac::IsSupported(name)) << name;
}
