/*
 * Tests the SSH packet encoder and decoder, both against each other and each on its own. Wire
 * encodes payloads through a TransportState set up for one algorithm set. Decode reads that wire
 * back through a second TransportState, in chosen chunk sizes, and collects the lines, payloads
 * and sequence numbers it is handed. The round trip is checked for every algorithm set and every
 * chunking. Other tests drive a single side: the encoder's padding and trace lines, and the
 * decoder's refusals, its silence after a disconnect, and its delayed answer to bad packets under
 * CBC with a MAC over the plaintext.
 */
#include "ruxapilib/reruvu/ssh/PacketDecoder.h"
#include "ruxapilib/reruvu/ssh/PacketEncoder.h"
#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <cryptopp/osrng.h>

#include <gtest/gtest.h>

#include <random>

using CryptoPP::SecByteBlock;
using SSH::TransportState;
using SshTest::Bytes;
using SshTest::MessageCapture;
using SshTest::Packet;
using SshTest::RecordingTracer;

namespace {

// The filters of one direction, set alike on the sending and the receiving
// side.
struct Algorithms
{
    const char* cipher;
    // These sizes say how many bytes of Configure's fixed key and IV strings are used. They are
    // zero where the cipher takes none.
    size_t keySize, ivSize;
    const char* mac;
    const char* compression;
};

// Both sides cut the same fixed keys, so an encoder and a decoder configured with one Algorithms
// agree. Only three things differ between the sides: which KeySet is chosen, the cipher's last
// flag (!sending) and the compressor's direction.
void Configure(TransportState& state, const Algorithms& a, bool sending)
{
    // The string has 64 characters, which covers the longest key in the table, chacha20-poly1305's
    // 64 bytes.
    const SecByteBlock key(Bytes("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"), a.keySize);
    const SecByteBlock iv(Bytes("fedcba9876543210"), a.ivSize);
    const SecByteBlock macKey(Bytes("mac key mac key mac key"), 20);
    SSH::KeySet& keys = sending ? state.Outgoing() : state.Incoming();
    keys.cipher.SetAlgorithmWithKey(a.cipher, key, iv, !sending);
    keys.mac.SetAlgorithmWithKey(a.mac, macKey);
    keys.compressor.SetAlgorithm(a.compression, sending);
    keys.compressor.StartDelayed();
}

// Payloads of every awkward size: empty, around block and padding
// boundaries, and large.
std::vector<std::string> Payloads()
{
    std::vector<std::string> payloads;
    // The sizes sit just below, on and just above 4, 8, 16 and 32, with 255, 1000 and 35000 added
    // for long packets.
    for (size_t size : {0, 1, 2, 3, 4, 5, 7, 8, 11, 12, 15, 16, 17, 31, 32, 33, 255, 1000, 35000}) {
        std::string payload;
        for (size_t i = 0; i < size; ++i)
            payload += char(i == 0 ? 94 : (i * 131 + size) & 0xFF);
        payloads.push_back(payload);
    }
    return payloads;
}

// Sends the payloads through an encoder and returns the bytes on the wire,
// after the peer's identification line and a line before it.
std::string Wire(const Algorithms& a, const std::vector<std::string>& payloads, CryptoPP::word32 firstSequence)
{
    CryptoPP::AutoSeededRandomPool rng;
    TransportState sender(rng, nullptr, 0, 0, -1);
    // Without VERSION_SENT the encoder would pass the first message out unchanged as the
    // identification line, as the padding test shows. With it, every payload is framed as a binary
    // packet.
    sender.outState = SSH::OutState::VERSION_SENT;
    // A chosen start lets callers run the sequence through its wrap. The check below casts to
    // word32, so 0xFFFFFFF0 plus 19 payloads expects 3.
    sender.Outgoing().SetSequence(firstSequence);
    Configure(sender, a, true);
    // The two lines are written by hand because they come before any binary packet. The decoder
    // must hand each of them on as a line.
    std::string wire = "a line servers may send first\r\nSSH-2.0-Peer_1.0 comments\r\n";
    {
        // The inner scope destroys the encoder, and with it the StringSink that writes into wire,
        // before wire is returned.
        SSH::PacketEncoder encoder(sender, new CryptoPP::StringSink(wire));
        for (const std::string& payload : payloads) {
            encoder.Put(Bytes(payload), payload.size());
            encoder.MessageEnd();
        }
    }
    EXPECT_EQ(sender.Outgoing().Sequence(), CryptoPP::word32(firstSequence + payloads.size()));
    return wire;
}

// Lines are kept without their 255 marker. sequences[i] is the incoming number that payloads[i]
// was delivered with.
struct Received
{
    std::vector<std::string> lines;
    std::vector<std::string> payloads;
    std::vector<CryptoPP::word32> sequences;
};

// Feeds the wire to a decoder in the given pieces. Lines arrive as
// messages of 255 and the line; the first "SSH-" line moves the state on,
// as the Manager would.
Received Decode(const Algorithms& a, const std::string& wire, const std::vector<size_t>& pieces,
                CryptoPP::word32 firstSequence)
{
    CryptoPP::AutoSeededRandomPool rng;
    TransportState receiver(rng, nullptr, 0, 0, -1);
    receiver.Incoming().SetSequence(firstSequence);
    Received received;
    auto capture = new MessageCapture;
    // Lines arrive in the clear, so the incoming algorithms are set only once the "SSH-" line has
    // moved the state on. Every packet after that line is read under them.
    capture->onMessage = [&](const std::string& message) {
        if (receiver.inState == SSH::InState::WAITING_FOR_VERSION) {
            EXPECT_EQ(message[0], char(255));
            received.lines.push_back(message.substr(1));
            // The comparison starts at index 1 to skip the 255 marker byte.
            if (message.compare(1, 4, "SSH-") == 0) {
                receiver.inState = SSH::InState::VERSION_RECEIVED;
                Configure(receiver, a, false);
            }
            return;
        }
        received.payloads.push_back(message);
        // receivedSequence is read inside the callback, while it still holds the number of the
        // packet being delivered.
        received.sequences.push_back(receiver.receivedSequence);
    };
    SSH::PacketDecoder decoder(receiver, capture);
    size_t offset = 0;
    for (size_t piece : pieces) {
        decoder.Put(Bytes(wire) + offset, piece);
        offset += piece;
    }
    // The pieces must add up to the whole wire; otherwise the decoder saw only part of the input.
    EXPECT_EQ(offset, wire.size());
    return received;
}

// "whole" gives one piece and "bytes" gives one byte per piece. Any other kind gives pieces of 1
// to 700 bytes from a generator with the fixed seed 42, so the split is the same on every run.
std::vector<size_t> Chunking(const std::string& kind, size_t total)
{
    std::vector<size_t> pieces;
    if (kind == "whole") {
        pieces.push_back(total);
    } else if (kind == "bytes") {
        pieces.assign(total, 1);
    } else {
        std::mt19937 random(42);
        while (total) {
            // The last piece is cut to what remains. For example, with 5 bytes left and a draw of
            // 300, the piece is 5 and the loop ends.
            const size_t piece = std::min<size_t>(total, 1 + random() % 700);
            pieces.push_back(piece);
            total -= piece;
        }
    }
    return pieces;
}

// Every packet construction: MAC over the plaintext with block sizes 8 and
// 16, encrypt-then-MAC, the authenticated ciphers with the length field in
// clear or encrypted apart; with and without compression.
const Algorithms kAlgorithms[] = {
    {"none", 0, 0, "none", "none"},
    {"aes128-cbc", 16, 16, "hmac-sha1", "none"},
    {"aes256-cbc", 32, 16, "hmac-md5", "zlib"},
    {"3des-cbc", 24, 8, "hmac-sha1-96", "zlib"},
    {"arcfour", 16, 0, "hmac-md5-96", "none"},
    {"blowfish-cbc", 16, 8, "hmac-sha1", "none"},
    {"chacha20-poly1305@openssh.com", 64, 0, "none", "zlib@openssh.com"},
    {"aes128-gcm@openssh.com", 16, 12, "none", "none"},
    {"aes256-gcm@openssh.com", 32, 12, "none", "zlib"},
    {"aes128-ctr", 16, 16, "hmac-sha2-256-etm@openssh.com", "none"},
    {"aes192-ctr", 24, 16, "hmac-sha1-etm@openssh.com", "zlib"},
    {"aes256-ctr", 32, 16, "hmac-sha2-512", "none"},
    {"aes128-cbc", 16, 16, "hmac-sha2-512-etm@openssh.com", "none"},
};

}  // namespace

TEST(PacketCodec, EveryChunkingGivesTheSameMessagesWithEveryAlgorithm)
{
    const std::vector<std::string> payloads = Payloads();
    // Every other configuration also runs the sequence number through its wrap.
    for (const Algorithms& a : kAlgorithms) {
        // Odd entries start at 0xFFFFFFF0, so the 19 payloads take 0xFFFFFFF0 through 0xFFFFFFFF
        // and then wrap to 0, 1 and 2.
        const CryptoPP::word32 first = (&a - kAlgorithms) % 2 ? 0xFFFFFFF0u : 0;
        const std::string wire = Wire(a, payloads, first);
        for (const char* kind : {"whole", "bytes", "random"}) {
            SCOPED_TRACE(std::string(a.cipher) + " " + a.mac + " " + a.compression + ", " + kind);
            const Received received = Decode(a, wire, Chunking(kind, wire.size()), first);
            EXPECT_EQ(received.lines, (std::vector<std::string>{"a line servers may send first\r\n",
                                                                "SSH-2.0-Peer_1.0 comments\r\n"}));
            // This is an ASSERT so the case stops before sequences is indexed when the counts
            // differ.
            ASSERT_EQ(received.payloads, payloads);
            for (size_t i = 0; i < payloads.size(); ++i)
                EXPECT_EQ(received.sequences[i], CryptoPP::word32(first + i));
        }
    }
}

// The cipher starts as "none" and the test requires 8-byte blocks there. It later switches to
// aes128-cbc with an all-zero key for 16-byte blocks, with payloads of 1 to 40 bytes under each.
TEST(PacketCodec, EncoderPadsMinimallyAndNeverEndsTheStream)
{
    CryptoPP::AutoSeededRandomPool rng;
    TransportState sender(rng, nullptr, 0, 0, -1);
    auto capture = new MessageCapture;
    SSH::PacketEncoder encoder(sender, capture);

    // The identification line goes out as it is.
    const std::string line = "SSH-2.0-1.82 reruvu: test\r\n";
    encoder.Put(Bytes(line), line.size());
    encoder.MessageEnd();
    EXPECT_EQ(capture->current, line);
    sender.outState = SSH::OutState::VERSION_SENT;

    for (size_t blockSize : {8, 16}) {
        if (blockSize == 16)
            sender.Outgoing().cipher.SetAlgorithmWithKey("aes128-cbc", SecByteBlock(16), SecByteBlock(16), false);
        for (size_t size = 1; size <= 40; ++size) {
            SCOPED_TRACE("block " + std::to_string(blockSize) + ", payload " + std::to_string(size));
            capture->current.clear();
            const std::string payload(size, '\x02');
            encoder.Put(Bytes(payload), payload.size());
            encoder.MessageEnd();
            const std::string& packet = capture->current;
            ASSERT_EQ(packet.size() % blockSize, 0u);
            // Padding is what remains after the 4-byte length, the padding-length byte and the
            // payload. The two bounds require the smallest padding of at least 4 that reaches a
            // block multiple. For example, at block 8 a 3-byte payload fills 8 bytes with no
            // padding, so it takes 8 bytes of padding for a 16-byte packet.
            const size_t padding = packet.size() - size - 5;
            EXPECT_GE(padding, 4u);
            EXPECT_LT(padding, blockSize + 4);
            // The field layout is checked only in the clear; under CBC these bytes are encrypted.
            if (blockSize == 8) {
                // The length field counts every byte after itself.
                EXPECT_EQ(packet.substr(0, 4), SshTest::Uint32(CryptoPP::word32(packet.size() - 4)));
                EXPECT_EQ(size_t(CryptoPP::byte(packet[4])), padding);
                EXPECT_EQ(packet.substr(5, size), payload);
            }
        }
    }
    // MessageEnd is never passed down, so the stream behind the encoder stays open.
    EXPECT_EQ(capture->messageEnds, 0);
    // 40 packets under each of two block sizes give 80; the identification line took no number.
    EXPECT_EQ(sender.Outgoing().Sequence(), 80u);
}

TEST(PacketCodec, DecoderRefusesMalformedInput)
{
    const std::string version = "SSH-2.0-x\r\n";
    // 253 characters plus CRLF make exactly 255 bytes. One more "x" in the next case makes 256.
    const std::string line255 = std::string(253, 'x') + "\r\n";
    struct Case
    {
        const char* name;
        std::string wire;
        const char* error;  // nullptr: accepted
    };
    // Each case uses a fresh decoder and one Put. A null error means the input must pass;
    // otherwise the decoder must throw that description with the protocol-error reason.
    const Case cases[] = {
        {"line of 255 bytes", line255 + version, nullptr},
        {"line of 256 bytes", "x" + line255 + version, "version info line too long"},
        {"256 bytes without LF", std::string(256, 'x'), "version info line too long"},
        {"largest packet", version + Packet(std::string(131068 - 5, '\x07'), 4), nullptr},
        {"packet_length 131072", version + SshTest::Uint32(131072) + std::string(4, '\4'),
         "packet size not a multiple of cipher block size"},
        {"packet_length 131073", version + SshTest::Uint32(131073) + std::string(4, '\4'),
         "packet length too large (131073), may be decryption problem"},
        {"not a block multiple", version + SshTest::Uint32(13) + std::string(4, '\4'),
         "packet size not a multiple of cipher block size"},
        {"padding 3", version + Packet(std::string(8, '\x07'), 3), "padding too short"},
        {"padding past the packet", version + SshTest::Uint32(12) + "\x0c" + std::string(11, '\0'),
         "negative payload length"},
        {"empty payload", version + Packet("", 11), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CryptoPP::AutoSeededRandomPool rng;
        TransportState receiver(rng, nullptr, 0, 0, -1);
        auto capture = new MessageCapture;
        // The callback moves the state on at the identification line, as the Manager would, so the
        // bytes after it are read as packets.
        capture->onMessage = [&](const std::string& message) {
            if (message.compare(0, 5, "\xffSSH-") == 0)
                receiver.inState = SSH::InState::VERSION_RECEIVED;
        };
        SSH::PacketDecoder decoder(receiver, capture);
        try {
            decoder.Put(Bytes(c.wire), c.wire.size());
            EXPECT_EQ(c.error, nullptr);
        } catch (const SSH::CauseToDisconnect& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_EQ(e.Description(), c.error);
            EXPECT_EQ(e.ReasonCode(), SSH::SSH_DISCONNECT_PROTOCOL_ERROR);
        }
    }
}

TEST(PacketCodec, DecoderTracesAndDropsWhatFollowsADisconnect)
{
    CryptoPP::AutoSeededRandomPool rng;
    RecordingTracer tracer(2);
    TransportState receiver(rng, &tracer, 0, 0, -1);
    receiver.inState = SSH::InState::VERSION_RECEIVED;
    auto capture = new MessageCapture;
    // Once message 1 has been delivered, the state becomes IN_DISCONNECTED. The two packets after
    // it are neither delivered nor refused, even the one whose padding of 3 is refused elsewhere.
    capture->onMessage = [&](const std::string& message) {
        if (message[0] == 1)
            receiver.inState = SSH::InState::IN_DISCONNECTED;
    };
    SSH::PacketDecoder decoder(receiver, capture);
    const std::string wire = Packet(std::string("\x02\0\0\0\0", 5)) + Packet("") + Packet("\x01")
                             + Packet("\x07") + Packet(std::string(3, 'x'), 3);
    decoder.Put(Bytes(wire), wire.size());

    EXPECT_EQ(capture->messages, (std::vector<std::string>{std::string("\x02\0\0\0\0", 5), "", "\x01"}));
    // The data of an SSH_MSG_IGNORE packet is not traced.
    EXPECT_TRUE(tracer.Has("Received SSH_MSG_IGNORE (5 bytes, seq nr 0)\n(Data not shown)"));
    EXPECT_TRUE(tracer.Has("Received empty packet"));
    // seq nr 2 shows that the empty packet took number 1.
    EXPECT_TRUE(tracer.Has("Received SSH_MSG_DISCONNECT (1 bytes, seq nr 2)\nData: 01"));
}

// A bad MAC or length ends the session with its text: at once, but for CBC
// with a MAC over the plaintext, where the answer waits until DiscardLimit
// bytes from the start of the bad packet are in, whatever they are.
TEST(PacketCodec, BadMacsAndLengthsAreAnsweredAtOnceButUnderCbc)
{
    const Algorithms cbc = {"aes128-cbc", 16, 16, "hmac-sha1", "none"};
    const Algorithms blowfish = {"blowfish-cbc", 16, 8, "hmac-sha2-256", "zlib"};
    const Algorithms ctr = {"aes128-ctr", 16, 16, "hmac-sha1", "none"};
    const Algorithms cbcEtm = {"aes128-cbc", 16, 16, "hmac-sha2-256-etm@openssh.com", "none"};
    const Algorithms chacha = {"chacha20-poly1305@openssh.com", 64, 0, "none", "none"};
    const Algorithms gcm = {"aes128-gcm@openssh.com", 16, 12, "none", "none"};
    // LAST_BYTE flips a bit in the last byte of the second packet. FIRST_BIT flips the top bit of
    // its first byte, which begins its length field. Where that field arrives in the clear or
    // decrypts apart, the length becomes at least 2^31, hence "2147483".
    enum Fault { LAST_BYTE, FIRST_BIT };
    const struct Case
    {
        const Algorithms& a;
        Fault fault;
        bool discards;
        const char* error;  // the start of the description
    } cases[] = {
        {cbc, LAST_BYTE, true, "MAC check failed"},
        {cbc, FIRST_BIT, true, "packet length too large ("},
        {blowfish, LAST_BYTE, true, "MAC check failed"},
        {ctr, LAST_BYTE, false, "MAC check failed"},
        {ctr, FIRST_BIT, false, "packet length too large (2147483"},
        {cbcEtm, LAST_BYTE, false, "MAC check failed"},
        {cbcEtm, FIRST_BIT, false, "packet length too large (2147483"},
        {chacha, LAST_BYTE, false, "MAC check failed"},
        {chacha, FIRST_BIT, false, "packet length too large (2147483"},
        {gcm, LAST_BYTE, false, "MAC check failed"},
        {gcm, FIRST_BIT, false, "packet length too large (2147483"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a.cipher) + " " + c.a.mac + (c.fault == LAST_BYTE ? ", last byte" : ", first bit"));
        // Only the size of this one-packet wire is used. It marks where the second packet begins
        // in the two-packet wire.
        const std::string first = Wire(c.a, {"\x05hello"}, 0);
        std::string wire = Wire(c.a, {"\x05hello", "\x05again"}, 0);
        const size_t badStart = first.size();
        if (c.fault == LAST_BYTE)
            wire.back() ^= 1;
        else
            wire[badStart] ^= 0x80;
        // A MAC failure must carry the MAC-error reason code, and a length failure must carry the
        // protocol-error code.
        const bool macFault = std::string(c.error) == "MAC check failed";
        auto expectError = [&](const SSH::CauseToDisconnect& e) {
            EXPECT_EQ(e.Description().rfind(c.error, 0), 0u) << e.Description();
            EXPECT_EQ(e.ReasonCode(), macFault ? SSH::SSH_DISCONNECT_MAC_ERROR : SSH::SSH_DISCONNECT_PROTOCOL_ERROR);
        };

        CryptoPP::AutoSeededRandomPool rng;
        TransportState receiver(rng, nullptr, 0, 0, -1);
        auto capture = new MessageCapture;
        capture->onMessage = [&](const std::string& message) {
            if (receiver.inState == SSH::InState::WAITING_FOR_VERSION && message.compare(1, 4, "SSH-") == 0) {
                receiver.inState = SSH::InState::VERSION_RECEIVED;
                Configure(receiver, c.a, false);
            }
        };
        SSH::PacketDecoder decoder(receiver, capture);
        try {
            decoder.Put(Bytes(wire), wire.size());
            // Finishing without a throw is expected only for the cases that discard.
            ASSERT_TRUE(c.discards) << "the bad packet was taken";
        } catch (const SSH::CauseToDisconnect& e) {
            ASSERT_FALSE(c.discards) << "answered before the discard: " << e.Description();
            expectError(e);
            continue;
        }
        // The lines, then the good packet alone.
        ASSERT_EQ(capture->messages.size(), 3u);
        EXPECT_EQ(capture->messages.back(), "\x05hello");
        // The error is already decided and held while the decoder keeps taking bytes.
        ASSERT_NE(decoder.PendingFailure(), nullptr);
        expectError(*decoder.PendingFailure());

        // The filler brings the bytes counted from badStart to one short of DiscardLimit, so the
        // single byte after it must end the discard.
        const std::string filler(SSH::PacketDecoder::DiscardLimit - (wire.size() - badStart) - 1, '\0');
        decoder.Put(Bytes(filler), filler.size());
        try {
            decoder.Put(Bytes("x"), 1);
            ADD_FAILURE() << "nothing ended the discard";
        } catch (const SSH::CauseToDisconnect& e) {
            expectError(e);
        }
        // Nothing was delivered during the discard.
        EXPECT_EQ(capture->messages.size(), 3u);
    }
}

// Each packet leaves one trace line. Data is shown for 0x05, while SSH_MSG_IGNORE and the codes
// 0x32 and 0x3d have theirs left out. The BitBucket drops the packets, so only the trace is
// checked.
TEST(PacketCodec, SentDataTraceLeavesOutPaddingAndAuthenticationSecrets)
{
    CryptoPP::AutoSeededRandomPool rng;
    RecordingTracer tracer(2);
    TransportState sender(rng, &tracer, 0, 0, -1);
    sender.outState = SSH::OutState::VERSION_SENT;
    SSH::PacketEncoder encoder(sender, new CryptoPP::BitBucket);
    for (const std::string& payload : {std::string("\x05\x01"), std::string("\x02pad"), std::string("\x32secret"),
                                       std::string("\x3dsecret")}) {
        encoder.Put(Bytes(payload), payload.size());
        encoder.MessageEnd();
    }
    EXPECT_EQ(tracer.lines, (std::vector<std::string>{
                                "Sending SSH_MSG_SERVICE_REQUEST (2 bytes, seq nr 0)\nData: 0501",
                                "Sending SSH_MSG_IGNORE (4 bytes, seq nr 1)\n(Data not shown)",
                                "Sending SSH_MSG_USERAUTH_REQUEST (7 bytes, seq nr 2)\n(Data not shown)",
                                "Sending SSH_MSG_USERAUTH_61 (7 bytes, seq nr 3)\n(Data not shown)",
                            }));
}
