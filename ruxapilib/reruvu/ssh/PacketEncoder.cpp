/*
 * Turns each message written through Put2 into outgoing data. Its puts are counted, copied when
 * tracing needs them, and fed to the outgoing key set's compressor, whose output collects in a
 * PacketBuffer behind room for the packet head. At the message end the compressor is flushed, and
 * then either the identification line goes out as it is, or the payload is padded, framed, sealed
 * and sent. ForgetMessage then resets the per-message state. The encoder shares the
 * TransportState, whose outgoing key set may be replaced between messages.
 */
#include "ruxapilib/reruvu/ssh/PacketEncoder.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"

#include <cryptopp/misc.h>

#include <algorithm>
#include <cstring>
#include <string>

using CryptoPP::byte;
using CryptoPP::word32;

namespace SSH {

// Appends by growing the block to hold the old bytes plus the new ones; returning 0 tells the
// caller that all input was taken.
size_t PacketEncoder::PacketBuffer::Put2(const byte* inString, size_t length, int, bool)
{
    // The compressor's flush hands on nothing at all, with no buffer.
    if (length == 0)
        return 0;
    std::memcpy(Reserve(m_size + length) + m_size, inString, length);
    m_size += length;
    return 0;
}

// Grows to at least double the current size, so a run of small puts costs few reallocations: a
// 100-byte block asked for 130 becomes 200. The returned pointer may move on each call, so callers
// must take it afresh.
byte* PacketEncoder::PacketBuffer::Reserve(size_t size)
{
    if (m_bytes.size() < size)
        m_bytes.CleanGrow(std::max(size, 2 * m_bytes.size()));
    return m_bytes;
}

// Detach puts the given attachment behind the filter; packets and the version line are put to it.
PacketEncoder::PacketEncoder(TransportState& state, CryptoPP::BufferedTransformation* attachment) : m_state(state)
{
    Detach(attachment);
}

PacketEncoder::~PacketEncoder()
{
    // Nothing the compressor still holds may reach a buffer that is gone.
    m_state.Outgoing().compressor.SetOutput(CryptoPP::TheBitBucket());
}

size_t PacketEncoder::Put2(const byte* inString, size_t length, int messageEnd, bool blocking)
{
    if (!blocking)
        throw BlockingInputOnly("PacketEncoder");
    if (length) {
        // The first byte of a message's first non-empty put is its message number. Whether its
        // data is traced is decided once, here: it is traced when data tracing is on, or when
        // packet tracing is on while the message is the identification line.
        if (!m_messageStarted) {
            m_messageStarted = true;
            m_messageNumber = inString[0];
            ReruvuTracer* tracer = m_state.tracer;
            m_traceData = tracer
                          && (tracer->TracePacketDataSent()
                              || (m_state.outState == OutState::READY_TO_SEND_VERSION
                                  && tracer->TracePacketsSent()));
            // The output is set at each message start because the outgoing key set, and with it
            // its compressor, may have been replaced since the last message.
            m_state.Outgoing().compressor.SetOutput(m_packet);
        }
        m_messageSize += length;
        if (m_traceData)
            m_traceCopy.Put(inString, length);
        m_state.Outgoing().compressor.Put(inString, length);
    }
    if (messageEnd) {
        // Whatever happens to this message, the next one starts afresh.
        struct NextMessage
        {
            PacketEncoder& encoder;
            // ForgetMessage runs from this destructor, also when sending throws, so a failed
            // message leaves no buffered bytes, size or trace copy behind.
            ~NextMessage() { encoder.ForgetMessage(); }
        } next{*this};
        // Set again here because a message end with no data never went through the start above.
        m_state.Outgoing().compressor.SetOutput(m_packet);
        if (m_state.outState == OutState::READY_TO_SEND_VERSION)
            SendVersionLine();
        else
            SendPacket();
    }
    return 0;
}

void PacketEncoder::ForgetMessage()
{
    m_messageStarted = false;
    m_traceData = false;
    m_messageSize = 0;
    m_traceCopy.Clear();
    // Clear keeps the buffer's allocation and only moves its end back to the head room.
    m_packet.Clear();
}

void PacketEncoder::SendVersionLine()
{
    if (m_traceData) {
        std::string line(static_cast<size_t>(m_traceCopy.CurrentSize()), '\0');
        m_traceCopy.Peek(reinterpret_cast<byte*>(&line[0]), line.size());
        m_state.tracer->TracePacketsSent("Sending version: "
                                         + TraceHex(reinterpret_cast<const byte*>(line.data()), line.size()));
    }
    // Flushing first moves any bytes the compressor still holds into m_packet before the payload
    // is read.
    m_state.Outgoing().compressor.Flush(true, 0);
    CryptoPP::BufferedTransformation& out = *AttachedTransformation();
    out.Put(m_packet.Payload(), m_packet.PayloadSize());
    // Never blocks: the sink sends what the socket takes now and keeps the rest.
    out.Flush(true, -1, false);
}

void PacketEncoder::TraceMessage(word32 sequence)
{
    ReruvuTracer* tracer = m_state.tracer;
    if (!tracer || !(tracer->TracePacketsSent() || tracer->TracePacketDataSent()))
        return;
    std::string text = "Sending " + MessageName(m_messageNumber) + " (" + std::to_string(m_messageSize)
                       + " bytes, seq nr " + std::to_string(sequence) + ")";
    if (!tracer->TracePacketDataSent()) {
        tracer->TracePacketsSent(text);
        return;
    }
    // User authentication requests and answers may carry a password.
    const bool secret = m_messageNumber == SSH_MSG_USERAUTH_REQUEST || (m_messageNumber >= 60 && m_messageNumber <= 79);
    if (m_messageNumber == SSH_MSG_IGNORE || secret) {
        text += "\n(Data not shown)";
    } else {
        std::string data(static_cast<size_t>(m_traceCopy.CurrentSize()), '\0');
        m_traceCopy.Peek(reinterpret_cast<byte*>(&data[0]), data.size());
        text += "\nData: " + TraceHex(reinterpret_cast<const byte*>(data.data()), data.size());
    }
    tracer->TracePacketDataSent(text);
}

void PacketEncoder::SendPacket()
{
    KeySet& keys = m_state.Outgoing();
    // Traced before sending, with the sequence number this packet gets; the number advances only
    // after the packet has been handed on.
    TraceMessage(keys.Sequence());
    keys.compressor.Flush(true, 0);

    const size_t payloadLength = m_packet.PayloadSize();
    const size_t size = keys.PacketSize(payloadLength);
    // Reserved after the flush, with room for the trailer that the seal adds; the pointer comes
    // from this call because growing can move the block.
    byte* packet = m_packet.Reserve(size + keys.TrailerSize());
    // The padding is what PacketSize leaves after the payload and the head room (four length bytes
    // and the padding-length byte). For example, a size of 32 with a 20-byte payload gives 7
    // padding bytes and a length field of 28.
    const size_t paddingLength = size - payloadLength - PacketBuffer::HeadRoom;
    CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, packet, word32(size - KeySet::LengthFieldSize));
    packet[4] = static_cast<byte>(paddingLength);
    // The padding is random bytes from the connection's generator, placed at the end of the
    // packet.
    m_state.rng.GenerateBlock(packet + size - paddingLength, paddingLength);

    keys.Seal(packet, size);
    // Sends the sealed packet and its trailer in one put.
    AttachedTransformation()->Put(packet, size + keys.TrailerSize());
    keys.AdvanceSequence();
}

}  // namespace SSH
