// The SSH data type readers on a message of arbitrary bytes. Input: a
// script byte count n, n script bytes choosing the readers in turn, then the
// message. A reader either takes exactly its bytes or throws
// SSH::CauseToDisconnect (protocol error, "unexpected end of packet", or the
// message number mismatch) without taking any; nothing else may come out.
// An mpint read and written again keeps its value, and its minimal form.

#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/queue.h>

#include <algorithm>

using CryptoPP::ByteQueue;
using CryptoPP::lword;

namespace {

// An mpint's encoding is minimal when no leading byte could be dropped
// without changing the value or its sign.
bool isMinimal(const CryptoPP::SecByteBlock& e)
{
    if (e.size() < 2)
        return e.size() == 0 || e[0] != 0;
    return !(e[0] == 0x00 && !(e[1] & 0x80)) && !(e[0] == 0xFF && (e[1] & 0x80));
}

void checkMpint(ByteQueue& message)
{
    ByteQueue peek;
    message.CopyTo(peek);
    const CryptoPP::Integer value = SSH::ReadMpint(message);

    CryptoPP::SecByteBlock encoding;
    SSH::ReadString(peek, encoding);
    const CryptoPP::SecByteBlock written = SSH::EncodeMpint(value);
    ByteQueue again;
    again.Put(written.data(), written.size());
    FUZZ_CHECK(SSH::ReadMpint(again) == value);
    FUZZ_CHECK(again.MaxRetrievable() == 0);
    if (isMinimal(encoding))
        FUZZ_CHECK(written.size() == 4 + encoding.size()
                   && std::equal(encoding.begin(), encoding.end(), written.begin() + 4));
}

void step(std::uint8_t op, ByteQueue& message)
{
    switch (op % 9) {
    case 0: SSH::ReadByte(message); break;
    case 1: SSH::ReadBoolean(message); break;
    case 2: SSH::ReadUint32(message); break;
    case 3: SSH::ReadUint64(message); break;
    case 4: {
        CryptoPP::byte buffer[64];
        SSH::ReadBytes(message, buffer, op % 65);
        break;
    }
    case 5: {
        CryptoPP::SecByteBlock block;
        SSH::ReadString(message, block);
        break;
    }
    case 6: {
        std::string text;
        const lword before = message.MaxRetrievable();
        SSH::ReadString(message, text);
        FUZZ_CHECK(before - message.MaxRetrievable() == 4 + text.size());
        break;
    }
    case 7: checkMpint(message); break;
    case 8: SSH::ExpectMessageNumber(message, op); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const std::size_t steps = input.Byte() % 16;
    std::uint8_t script[16];
    for (std::size_t i = 0; i < steps; ++i)
        script[i] = input.Byte();
    ByteQueue message;
    message.Put(input.Data(), input.Left());

    for (std::size_t i = 0; i < steps; ++i) {
        const lword before = message.MaxRetrievable();
        try {
            step(script[i], message);
        } catch (const SSH::CauseToDisconnect& e) {
            FUZZ_CHECK(e.ReasonCode() == SSH::SSH_DISCONNECT_PROTOCOL_ERROR);
            // A mismatching message number has been read; a short read takes
            // nothing.
            FUZZ_CHECK(script[i] % 9 == 8 || message.MaxRetrievable() == before);
            return 0;
        }
    }
    return 0;
}
