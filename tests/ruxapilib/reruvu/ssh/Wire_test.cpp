#include "ruxapilib/reruvu/ssh/Wire.h"

#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"

#include <cryptopp/queue.h>

#include <gtest/gtest.h>

#include <functional>

using CryptoPP::ByteQueue;
using CryptoPP::Integer;
using SshTest::FromHex;
using SshTest::ToHex;

namespace {

ByteQueue QueueFromHex(const std::string& hex)
{
    ByteQueue q;
    const std::string bytes = FromHex(hex);
    q.Put(SshTest::Bytes(bytes), bytes.size());
    return q;
}

std::string Drain(ByteQueue& q)
{
    std::string bytes(size_t(q.MaxRetrievable()), '\0');
    q.Get(reinterpret_cast<CryptoPP::byte*>(bytes.data()), bytes.size());
    return bytes;
}

}  // namespace

TEST(SshErr, TextsAndReason)
{
    const SSH::Err err("boom");
    EXPECT_STREQ("SSH: boom", err.what());
    EXPECT_EQ(CryptoPP::Exception::OTHER_ERROR, err.GetErrorType());

    const SSH::CauseToDisconnect cause(SSH::SSH_DISCONNECT_MAC_ERROR, "MAC check failed");
    EXPECT_STREQ("SSH: cause to disconnect: MAC check failed", cause.what());
    EXPECT_EQ(5u, cause.ReasonCode());
    EXPECT_EQ("MAC check failed", cause.Description());
    EXPECT_EQ("en", cause.LanguageTag());
    EXPECT_EQ("de", SSH::CauseToDisconnect(7, "", "de").LanguageTag());
}

// RFC 4251 section 5 gives these encodings.
TEST(Wire, MpintMatchesRfcExamplesBothWays)
{
    const struct { const char* value; const char* wire; } cases[] = {
        {"0", "00000000"},
        {"9a378f9b2e332a7h", "0000000809a378f9b2e332a7"},
        {"80h", "000000020080"},
        {"-1234h", "00000002edcc"},
        {"-deadbeefh", "00000005ff21524111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ByteQueue out;
        SSH::WriteMpint(out, Integer(c.value));
        EXPECT_EQ(c.wire, ToHex(Drain(out)));
        EXPECT_EQ(c.wire, ToHex(SSH::EncodeMpint(Integer(c.value))));

        ByteQueue in = QueueFromHex(c.wire);
        EXPECT_EQ(Integer(c.value), SSH::ReadMpint(in));
        EXPECT_EQ(0u, in.MaxRetrievable());
    }
}

TEST(Wire, WritersProduceRfcLayoutAndReadersTakeItBack)
{
    ByteQueue q;
    SSH::WriteByte(q, 20);
    SSH::WriteBoolean(q, true);
    SSH::WriteUint32(q, 0x01020304);
    SSH::WriteString(q, "ssh-userauth");
    SSH::WriteString(q, CryptoPP::SecByteBlock(reinterpret_cast<const CryptoPP::byte*>("\0\xff"), 2));
    SSH::WriteString(q, "");
    const std::string wire = Drain(q);
    EXPECT_EQ("1401010203040000000c7373682d7573657261757468000000020"
              "0ff00000000",
              ToHex(wire));

    ByteQueue in = QueueFromHex(ToHex(wire));
    EXPECT_NO_THROW(SSH::ExpectMessageNumber(in, 20));
    EXPECT_TRUE(SSH::ReadBoolean(in));
    EXPECT_EQ(0x01020304u, SSH::ReadUint32(in));
    std::string text;
    SSH::ReadString(in, text);
    EXPECT_EQ("ssh-userauth", text);
    CryptoPP::SecByteBlock bytes;
    SSH::ReadString(in, bytes);
    EXPECT_EQ("00ff", ToHex(bytes));
    SSH::ReadString(in, text);
    EXPECT_EQ("", text);
    EXPECT_EQ(0u, in.MaxRetrievable());

    // Any non-zero byte is true; uint64 is the high word first.
    ByteQueue more = QueueFromHex("020102030405060708" "0a0b0c");
    EXPECT_TRUE(SSH::ReadBoolean(more));
    EXPECT_EQ(0x0102030405060708ull, SSH::ReadUint64(more));
    CryptoPP::byte raw[3];
    SSH::ReadBytes(more, raw, 3);
    EXPECT_EQ(0x0a, raw[0]);
    EXPECT_EQ(0x0c, raw[2]);
}

TEST(Wire, ShortInputIsUnexpectedEndOfPacket)
{
    using Reader = std::function<void(ByteQueue&)>;
    const struct { const char* what; const char* input; Reader read; } cases[] = {
        {"byte", "", [](ByteQueue& q) { SSH::ReadByte(q); }},
        {"boolean", "", [](ByteQueue& q) { SSH::ReadBoolean(q); }},
        {"uint32", "010203", [](ByteQueue& q) { SSH::ReadUint32(q); }},
        {"uint64", "01020304050607", [](ByteQueue& q) { SSH::ReadUint64(q); }},
        {"bytes", "010203", [](ByteQueue& q) { CryptoPP::byte b[4]; SSH::ReadBytes(q, b, 4); }},
        {"string length", "000000", [](ByteQueue& q) { std::string s; SSH::ReadString(q, s); }},
        {"string body", "0000000561626364", [](ByteQueue& q) { std::string s; SSH::ReadString(q, s); }},
        // A huge length must fail before anything is allocated for it.
        {"huge string", "ffffffff", [](ByteQueue& q) { CryptoPP::SecByteBlock b; SSH::ReadString(q, b); }},
        {"mpint", "0000000201", [](ByteQueue& q) { SSH::ReadMpint(q); }},
        {"message number", "", [](ByteQueue& q) { SSH::ExpectMessageNumber(q, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteQueue q = QueueFromHex(c.input);
        try {
            c.read(q);
            ADD_FAILURE() << "no exception";
        } catch (const SSH::CauseToDisconnect& e) {
            EXPECT_EQ(2u, e.ReasonCode());
            EXPECT_EQ("unexpected end of packet", e.Description());
        }
        // A reader that fails takes nothing, not even a string's length.
        EXPECT_EQ(FromHex(c.input).size(), q.MaxRetrievable());
    }
}

TEST(Wire, WrongMessageNumberNamesBoth)
{
    ByteQueue q = QueueFromHex("1f");
    try {
        SSH::ExpectMessageNumber(q, 33);
        FAIL() << "no exception";
    } catch (const SSH::CauseToDisconnect& e) {
        EXPECT_EQ(2u, e.ReasonCode());
        EXPECT_EQ("unexpected message number 31, should be 33", e.Description());
    }
}
