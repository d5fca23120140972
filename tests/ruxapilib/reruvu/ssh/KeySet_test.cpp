/*
 * Checks SSH::KeySet against fixed packets for each supported cipher and MAC pairing. Keys builds
 * a sender or a receiver from a case. For every packet the test checks the sizes KeySet reports,
 * then seals the plain packet in place and compares it with the wire bytes. It then opens the wire
 * bytes the way a receiver does, first OpenLength on the head and then Open on the whole packet.
 * Both sides advance their sequence numbers after each packet, so a case's second packet is
 * handled under the next sequence number.
 */
#include "ruxapilib/reruvu/ssh/KeySet.h"

#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"

#include <gtest/gtest.h>

#include <vector>

using CryptoPP::word32;
using SshTest::BlockFromHex;
using SshTest::Bytes;
using SshTest::FromHex;
using SshTest::ToHex;

namespace {

// Both strings are hex. Plain starts with the 4-byte length field, so its decoded size minus 4 is
// packet_length.
struct Packet
{
    const char* plain;  // packet_length, padding length, payload, padding
    const char* wire;   // as sent, MAC or tag included
};

// Packets of each construction computed independently with Python's
// `cryptography` package by packet_vectors.py, next to this file, from the
// algorithms' definitions: key, IV or nonce, MAC key and the first
// sequence number below; a second packet, where given, follows under the
// next sequence number and, for GCM, the next nonce, whose invocation
// counter crosses a carry or wraps.
const struct Case
{
    // SSH algorithm names, passed as they stand to SetAlgorithmWithKey.
    const char* cipher;
    const char* key;
    // Empty for chacha20-poly1305. For the GCM cases it holds 24 hex digits, so 12 bytes.
    const char* iv;
    const char* mac;
    // Empty whenever mac is "none". Those cases still have a trailer, which Seal and Open must
    // then produce from the cipher itself.
    const char* macKey;
    // The first sequence number used. The second chacha case starts at 0xfffffffe, near the top of
    // the 32-bit range.
    word32 sequence;
    std::vector<Packet> packets;
} kCases[] = {
    {"chacha20-poly1305@openssh.com",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
     "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f",
     "", "none", "", 7,
     {{"00000028095e0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1da0a1a2a3a4a5a6a7a8",
       "a39afc82211814414d872f586b65b2fadc83de223ba221246df72895577202c59b4f1ef405f55201b0c45311aa871a61a983c0"
       "1b34930d5f6cd5a401"}}},
    {"chacha20-poly1305@openssh.com",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
     "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f",
     "", "none", "", 0xfffffffe,
     {{"000000080602a0a1a2a3a4a5", "69a614c03178fc3d7c87289ee9a65eea4405a95f7fd7ad08362c70e1"}}},
    {"aes128-gcm@openssh.com", "404142434445464748494a4b4c4d4e4f", "01020304ffffffffffffffff", "none", "", 0,
     {{"00000030115e0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1da0a1a2a3a4a5a6a7a8a9aaabacadaeafb0",
       "00000030b5b3698ed0acefcf19e55003576390428a93a875c129eac173d3f6f412d6316ea7e57f5e6e65dfb45679bad638180fd4"
       "c7b6d0285222149c164b2197e0380dde"},
      {"000000100e02a0a1a2a3a4a5a6a7a8a9aaabacad",
       "000000109250b1b36199a20e554733b4b31be31627047a2e2ee9b0807849fc8c52f3dfb5"}}},
    {"aes256-gcm@openssh.com", "606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f",
     "0102030400000000ffffffff", "none", "", 0,
     {{"00000030115e0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1da0a1a2a3a4a5a6a7a8a9aaabacadaeafb0",
       "0000003016b6e70c2133377b4f23e04743d0bcbe1e7c363e42e7bb3ca88f87e2981ab7d475695515898e358d358511ad80f19bf7"
       "a2b9b9024b255df0eed9f1b642cbd1cd"},
      {"000000100e02a0a1a2a3a4a5a6a7a8a9aaabacad",
       "00000010446997e2ff3c9274ed9cbb2517537466fff5354da549dda5aeb4ebf918dcdbb8"}}},
    {"aes128-ctr", "000102030405060708090a0b0c0d0e0f", "101112131415161718191a1b1c1d1e1f",
     "hmac-sha2-256-etm@openssh.com", "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f", 3,
     {{"00000030115e0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1da0a1a2a3a4a5a6a7a8a9aaabacadaeafb0",
       "0000003016a0ee76e2d106689706e71b85989f9d9dd2d416cb1897145161647890e5c3a86b839bc390435f03cc3c21800c7b92ca"
       "967152de5878882e9112154a147d28bcee52509231446425d1a233d33f2314a7"}}},
    {"aes128-cbc", "000102030405060708090a0b0c0d0e0f", "101112131415161718191a1b1c1d1e1f", "hmac-sha2-512",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
     "202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f",
     3,
     {{"0000002c0d5e0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1da0a1a2a3a4a5a6a7a8a9aaabac",
       "c280991e8de80b1df2402200a3c7f8e09bad0f3b388ff4a6c10029e477cdad0918170e4a43b1b4b5a3ba6dfe01c2a65209befc76"
       "46d818c704a083391b675c1504e3c866ac6ad820539b2bdf139e5c83b042d376ef57d13959c12a95b552a70a5ceb44837400747a"
       "067105d06d0f3919"}}},
};

// Each call makes a new KeySet at the case's first sequence number, so the damaged-packet checks
// below open with no state left from earlier packets.
std::unique_ptr<SSH::KeySet> Keys(const Case& c, bool decrypt)
{
    auto keys = std::make_unique<SSH::KeySet>(-1);
    keys->cipher.SetAlgorithmWithKey(c.cipher, BlockFromHex(c.key), BlockFromHex(c.iv), decrypt);
    keys->mac.SetAlgorithmWithKey(c.mac, BlockFromHex(c.macKey));
    keys->SetSequence(c.sequence);
    return keys;
}

}  // namespace

TEST(KeySet, SealsAndOpensKnownPackets)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.cipher) + " " + c.mac + " from " + std::to_string(c.sequence));
        auto sender = Keys(c, false);
        auto receiver = Keys(c, true);
        for (const Packet& p : c.packets) {
            const std::string plain = FromHex(p.plain);
            const std::string wire = FromHex(p.wire);
            // The length field excludes its own 4 bytes. For the first chacha packet, plain is 44
            // bytes, so packetLength is 40.
            const word32 packetLength = word32(plain.size() - 4);
            // The layout: the least padding that aligns what is encrypted with the rest.
            const size_t payloadLength = plain.size() - 5 - plain[4];
            // The vectors use the padding KeySet itself would choose, so PacketSize must rebuild
            // the exact plain size from the payload size.
            EXPECT_EQ(plain.size(), sender->PacketSize(payloadLength));
            EXPECT_TRUE(sender->Aligned(packetLength));
            // The wire form is the plain packet plus the MAC or tag, so the difference in size is
            // the trailer.
            EXPECT_EQ(wire.size() - plain.size(), sender->TrailerSize());

            // Seal works in place, so the buffer needs zeroed room for the trailer after the
            // packet.
            std::string sealed = plain + std::string(sender->TrailerSize(), '\0');
            sender->Seal(Bytes(sealed), plain.size());
            EXPECT_EQ(p.wire, ToHex(sealed));

            // Opened as received: head first, then the whole packet.
            std::string received = wire;
            // OpenLength must return the packet length from the head alone, before the rest is
            // opened.
            EXPECT_EQ(packetLength, receiver->OpenLength(Bytes(received)));
            // ASSERT stops here, so the plaintext comparison never runs on a packet that failed
            // its check.
            ASSERT_TRUE(receiver->Open(Bytes(received), packetLength));
            // Open leaves the decrypted bytes in place after the 4-byte length field.
            EXPECT_EQ(ToHex(plain.substr(4)), ToHex(received.substr(4, packetLength)));

            // One bit anywhere after the head fails the check, in the
            // ciphertext as in the MAC or tag.
            for (size_t at : {size_t(receiver->HeadSize()), wire.size() - 1}) {
                // Only the first packet is tried. The fresh receiver starts at the first sequence
                // number, so a later packet would fail on its sequence number alone, not on the
                // flipped bit.
                if (&p != &c.packets.front())
                    break;
                std::string damaged = wire;
                damaged[at] ^= 0x10;
                auto fresh = Keys(c, true);
                // The receive order is kept even though the length read from damaged bytes is not
                // used.
                fresh->OpenLength(Bytes(damaged));
                EXPECT_FALSE(fresh->Open(Bytes(damaged), packetLength)) << "bit flipped at " << at;
            }
            // Both sides step together, so the second packet is sealed and opened under the next
            // sequence number.
            sender->AdvanceSequence();
            receiver->AdvanceSequence();
        }
    }
}
