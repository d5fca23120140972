/*
 * Writes and reads SSH_MSG_KEXINIT field by field in wire order: number byte, 16-byte cookie, the
 * ten name-lists as strings, the boolean, and the reserved uint32. Encode and Decode mirror each
 * other step for step.
 */
#include "ruxapilib/reruvu/ssh/KexInitPacket.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

namespace SSH {

void KexInitPacket::Encode(CryptoPP::BufferedTransformation& out) const
{
    WriteByte(out, SSH_MSG_KEXINIT);
    out.Put(cookie.data(), cookie.size());
    for (const std::string& list : lists)
        WriteString(out, list);
    WriteBoolean(out, firstKexPacketFollows);
    WriteUint32(out, 0);
}

void KexInitPacket::Decode(CryptoPP::BufferedTransformation& in)
{
    ExpectMessageNumber(in, SSH_MSG_KEXINIT);
    ReadBytes(in, cookie.data(), cookie.size());
    for (std::string& list : lists)
        ReadString(in, list);
    firstKexPacketFollows = ReadBoolean(in);
    // The reserved uint32 is still consumed, so the stream is left just past the message.
    ReadUint32(in);
}

}  // namespace SSH
