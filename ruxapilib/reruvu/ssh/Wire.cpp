/*
 * Reads and writes SSH wire values on a Crypto++ BufferedTransformation. Every reader calls
 * Require before taking any bytes, so a short message throws through ProtocolError without
 * consuming a partial field. Strings go through ReadStringLength, which checks that the whole
 * string is present before it skips the length. Mpints are built from strings in both directions,
 * and WriteMpint reuses EncodeMpint.
 */
#include "ruxapilib/reruvu/ssh/Wire.h"

#include "ruxapilib/reruvu/ssh/SshErr.h"

#include <cryptopp/misc.h>

#include <limits>

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;
using CryptoPP::Integer;
using CryptoPP::SecByteBlock;
using CryptoPP::word32;
using CryptoPP::word64;

namespace SSH {

namespace {

void Require(BufferedTransformation& in, word64 count)
{
    // MaxRetrievable counts every byte still held, so this checks against the whole rest of the
    // message, not only the current field.
    if (in.MaxRetrievable() < count)
        ProtocolError("unexpected end of packet");
}

// Reads a string's length once its bytes are known to be all there, so
// that a short string leaves the message as it was.
size_t ReadStringLength(BufferedTransformation& in)
{
    Require(in, 4);
    word32 length = 0;
    in.PeekWord32(length, CryptoPP::BIG_ENDIAN_ORDER);
    // The sum is taken in 64 bits because a length of 0xFFFFFFFF plus 4 would wrap around in 32
    // bits.
    Require(in, word64(4) + length);
    in.Skip(4);
    return length;
}

}  // namespace

byte ReadByte(BufferedTransformation& in)
{
    Require(in, 1);
    byte value = 0;
    in.Get(value);
    return value;
}

bool ReadBoolean(BufferedTransformation& in)
{
    return ReadByte(in) != 0;
}

word32 ReadUint32(BufferedTransformation& in)
{
    Require(in, 4);
    word32 value = 0;
    in.GetWord32(value, CryptoPP::BIG_ENDIAN_ORDER);
    return value;
}

word64 ReadUint64(BufferedTransformation& in)
{
    // All 8 bytes are checked up front, so with only 4 to 7 left the high word is not consumed
    // before the error.
    Require(in, 8);
    const word64 high = ReadUint32(in);
    // high is already 64-bit, so the shift keeps its bits: words 0x00000001 and 0x00000002 give
    // 0x100000002.
    return (high << 32) | ReadUint32(in);
}

void ReadBytes(BufferedTransformation& in, byte* out, size_t count)
{
    Require(in, count);
    in.Get(out, count);
}

void ReadString(BufferedTransformation& in, SecByteBlock& out)
{
    const size_t length = ReadStringLength(in);
    // length was already checked against what remains, so a forged length cannot allocate more
    // than the message holds.
    out.New(length);
    in.Get(out.data(), length);
}

void ReadString(BufferedTransformation& in, std::string& out)
{
    const size_t length = ReadStringLength(in);
    out.resize(length);
    in.Get(reinterpret_cast<byte*>(out.data()), length);
}

Integer ReadMpint(BufferedTransformation& in)
{
    SecByteBlock encoding;
    ReadString(in, encoding);
    // Integer's decoder peeks at a sign byte even when there is none.
    if (encoding.empty())
        return Integer::Zero();
    // SIGNED means a leading byte with its top bit set reads as negative: FF gives -1, and 00 80
    // gives 128.
    return Integer(encoding.data(), encoding.size(), Integer::SIGNED);
}

void ExpectMessageNumber(BufferedTransformation& in, byte expected)
{
    const byte got = ReadByte(in);
    if (got != expected)
        ProtocolError("unexpected message number " + std::to_string(got) + ", should be " + std::to_string(expected));
}

void WriteByte(BufferedTransformation& out, byte value)
{
    out.Put(value);
}

void WriteBoolean(BufferedTransformation& out, bool value)
{
    out.Put(byte(value ? 1 : 0));
}

void WriteUint32(BufferedTransformation& out, word32 value)
{
    out.PutWord32(value, CryptoPP::BIG_ENDIAN_ORDER);
}

void WriteString(BufferedTransformation& out, const byte* data, size_t length)
{
    // The length prefix is a uint32, so a longer string cannot be framed and is refused before any
    // byte is written.
    if (length > std::numeric_limits<word32>::max())
        throw CryptoPP::InvalidArgument("WriteString: string longer than 2^32-1 bytes");
    WriteUint32(out, word32(length));
    out.Put(data, length);
}

void WriteString(BufferedTransformation& out, std::string_view text)
{
    WriteString(out, reinterpret_cast<const byte*>(text.data()), text.size());
}

void WriteString(BufferedTransformation& out, const SecByteBlock& data)
{
    WriteString(out, data.data(), data.size());
}

void WriteMpint(BufferedTransformation& out, const Integer& value)
{
    const SecByteBlock encoding = EncodeMpint(value);
    // EncodeMpint already includes the length prefix, so the block goes out as it is.
    out.Put(encoding.data(), encoding.size());
}

SecByteBlock EncodeMpint(const Integer& value)
{
    // MinEncodedSize gives one byte for zero, but SSH encodes zero as nothing.
    const size_t length = value.IsZero() ? 0 : value.MinEncodedSize(Integer::SIGNED);
    // A value of 128 needs a leading 00 to stay positive, so length is 2 and the buffer is 00 00
    // 00 02 00 80. A value of -1 gives 00 00 00 01 FF, and zero gives 00 00 00 00.
    SecByteBlock encoding(4 + length);
    CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, encoding.data(), word32(length));
    if (length != 0)
        value.Encode(encoding.data() + 4, length, Integer::SIGNED);
    return encoding;
}

}  // namespace SSH
