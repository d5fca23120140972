/*
 * Turns received bytes into Manager messages. Put2 feeds bytes to TakeLines while a version line
 * is awaited, then to TakePackets. TakePackets keeps one packet buffer and moves it through three
 * stages (reading the length head, decrypting the body, collecting the trailer), then
 * DeliverPacket checks the packet and passes the payload on. Progress is kept in m_have, m_opened
 * and m_lengthKnown, so a packet split over any number of calls resumes where it stopped. Once
 * Fail holds an error back, Discard takes over.
 */
#include "ruxapilib/reruvu/ssh/PacketDecoder.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"

#include <cryptopp/misc.h>

#include <algorithm>
#include <cstring>

using CryptoPP::byte;
using CryptoPP::word32;

namespace SSH {

namespace {

// Peeks rather than reads, so m_traced still holds the payload when it is transferred to the
// Manager afterwards.
std::string QueueHex(const CryptoPP::ByteQueue& queue)
{
    std::string bytes(static_cast<size_t>(queue.CurrentSize()), '\0');
    queue.Peek(reinterpret_cast<byte*>(&bytes[0]), bytes.size());
    return TraceHex(reinterpret_cast<const byte*>(bytes.data()), bytes.size());
}

}  // namespace

PacketDecoder::PacketDecoder(TransportState& state, CryptoPP::BufferedTransformation* attachment) : m_state(state)
{
    Detach(attachment);
}

PacketDecoder::~PacketDecoder() = default;

bool PacketDecoder::InputBufferIsEmpty() const
{
    return m_line.empty() && m_have == 0;
}

size_t PacketDecoder::Put2(const byte* inString, size_t length, int, bool blocking)
{
    if (!blocking)
        throw BlockingInputOnly("PacketDecoder");
    if (!length)
        return 0;
    if (ReruvuTracer* tracer = m_state.tracer; tracer && tracer->TraceRawReceived())
        tracer->TraceRawReceived("PacketDecoder RECEIVED: " + TraceHex(inString, length));

    TakeLines(inString, length);
    if (length)
        TakePackets(inString, length);
    return 0;
}

void PacketDecoder::TakeLines(const byte*& inString, size_t& length)
{
    while (length && m_state.inState == InState::WAITING_FOR_VERSION) {
        const void* lf = std::memchr(inString, '\n', length);
        // take includes the LF when one is found. With 254 bytes buffered, one more byte without
        // an LF gives 254 + 1 + 1 = 256 and fails, while an LF alone gives 255 and passes.
        const size_t take = lf ? static_cast<const byte*>(lf) - inString + 1 : length;
        // Without its LF yet, the line needs at least one byte more.
        if (m_line.size() + take + (lf ? 0 : 1) > MaxLineLength)
            ProtocolError("version info line too long");
        m_line.append(reinterpret_cast<const char*>(inString), take);
        inString += take;
        length -= take;
        if (!lf)
            return;

        // The line goes on with its LF. The loop tests the state again for each line because the
        // Manager may leave WAITING_FOR_VERSION while it handles this message end.
        CryptoPP::BufferedTransformation& out = *AttachedTransformation();
        out.Put(SSH_MSG_VERSION_LINE);
        out.Put(reinterpret_cast<const byte*>(m_line.data()), m_line.size());
        m_line.clear();
        out.MessageEnd();
    }
}

void PacketDecoder::TakePackets(const byte* inString, size_t length)
{
    for (;;) {
        if (m_state.inState == InState::IN_DISCONNECTED)
            return;  // nothing may follow a disconnect; whatever does is not read
        if (m_failure) {
            Discard(length);
            return;
        }
        // Each packet is read with the key set in place when it starts: a
        // NEWKEYS the Manager handled takes effect from the next one.
        KeySet& keys = m_state.Incoming();
        if (!m_lengthKnown) {
            Fill(inString, length, keys.HeadSize());
            if (m_have < keys.HeadSize())
                return;
            ReadLength(keys);
            // Loops back rather than falling through, so a Fail that started discarding is caught
            // before any more input is taken as a body.
            continue;
        }
        TakeBody(keys, inString, length);
        Fill(inString, length, m_packetEnd);
        if (m_have < m_packetEnd)
            return;
        DeliverPacket(keys);
    }
}

void PacketDecoder::Fill(const byte*& inString, size_t& length, size_t until)
{
    if (m_packet.size() < until)
        m_packet.CleanGrow(until);
    const size_t take = std::min(length, until - std::min(until, m_have));
    std::memcpy(m_packet + m_have, inString, take);
    m_have += take;
    inString += take;
    length -= take;
}

void PacketDecoder::TakeBody(KeySet& keys, const byte*& inString, size_t& length)
{
    const size_t take = std::min(length, m_bodyEnd - std::min(m_bodyEnd, m_have));
    if (take == 0)
        return;
    const size_t granule = keys.OpenGranule();
    if (granule == 1) {
        keys.OpenBody(m_packet + m_have, inString, take);
        m_have += take;
        m_opened = m_have;
        inString += take;
        length -= take;
        return;
    }
    // CBC decrypts whole blocks only: they are gathered in place first.
    Fill(inString, length, m_have + take);
    // With a granule of 16: if m_opened is 16 and 40 bytes arrive, m_have becomes 56, 32 bytes are
    // decrypted in place and m_opened moves to 48; the other 8 stay raw until more input arrives.
    const size_t ready = (m_have - m_opened) / granule * granule;
    keys.OpenBody(m_packet + m_opened, m_packet + m_opened, ready);
    m_opened += ready;
}

void PacketDecoder::ReadLength(KeySet& keys)
{
    m_packetLength = keys.OpenLength(m_packet);
    // Both checks run before CleanGrow, so a rejected length never sizes the buffer; 131073, for
    // example, fails here.
    if (m_packetLength > MaxPacketLength)
        return Fail(keys, SSH_DISCONNECT_PROTOCOL_ERROR,
                    "packet length too large (" + std::to_string(m_packetLength) + "), may be decryption problem");
    if (!keys.Aligned(m_packetLength))
        return Fail(keys, SSH_DISCONNECT_PROTOCOL_ERROR, "packet size not a multiple of cipher block size");
    m_bodyEnd = KeySet::LengthFieldSize + m_packetLength;
    m_packetEnd = m_bodyEnd + keys.TrailerSize();
    m_packet.CleanGrow(m_packetEnd);
    m_opened = m_have;
    m_lengthKnown = true;
    keys.BeginBody(m_packet);
}

void PacketDecoder::DeliverPacket(KeySet& keys)
{
    // Whatever happens to this packet, the next one starts afresh.
    struct NextPacket
    {
        PacketDecoder& decoder;
        // Runs on return and on every throw, including a MAC failure or protocol error below.
        ~NextPacket() { decoder.ResetPacket(); }
    } next{*this};

    if (!keys.FinishOpen(m_packet + m_bodyEnd))
        return Fail(keys, SSH_DISCONNECT_MAC_ERROR, "MAC check failed");
    const word32 sequence = keys.Sequence();
    keys.AdvanceSequence();

    // The padding length is the first byte after the length field; a zero packet_length counts as
    // padding 0 and fails the minimum.
    const byte paddingLength = m_packetLength != 0 ? m_packet[KeySet::LengthFieldSize] : 0;
    if (paddingLength < KeySet::MinimumPadding)
        ProtocolError("padding too short");
    // For example, packet_length 12 with padding 4 leaves 12 - 4 - 1 = 7 payload bytes, while
    // padding 12 would fail here.
    if (m_packetLength < paddingLength + 1u)
        ProtocolError("negative payload length");

    CryptoPP::BufferedTransformation& manager = *AttachedTransformation();
    const byte* payload = m_packet + KeySet::LengthFieldSize + 1;
    const size_t payloadLength = m_packetLength - paddingLength - 1;
    ReruvuTracer* tracer = m_state.tracer;
    const bool traced = tracer && (tracer->TracePacketsReceived() || tracer->TracePacketDataReceived());
    // From here on the Manager may replace the key set.
    m_state.receivedSequence = sequence;
    // Without tracing or compression, the payload goes on in one Put2 whose messageEnd of -1 also
    // ends the message, propagated to every attached stage.
    if (!traced && !keys.compressor.Active()) {
        // The usual case: the payload goes on in one piece, as it lies.
        manager.Put2(payload, payloadLength, -1, true);
        return;
    }
    // While tracing, the output collects in m_traced so it can be named and shown before the
    // Manager sees it.
    keys.compressor.SetOutput(traced ? static_cast<CryptoPP::BufferedTransformation&>(m_traced) : manager);
    keys.compressor.Put(payload, payloadLength);
    keys.compressor.Flush(true, 0);
    if (traced) {
        TraceReceived(m_traced, sequence);
        m_traced.TransferAllTo(manager);
    }
    manager.MessageEnd();
}

void PacketDecoder::Fail(const KeySet& keys, word32 reasonCode, const std::string& description)
{
    auto failure = std::make_unique<CauseToDisconnect>(reasonCode, description);
    if (!keys.DiscardsAfterError())
        throw *failure;
    // Bytes already read of the bad packet count toward the limit: with 16 held, 262128 more are
    // dropped before the error is thrown.
    m_discardLeft = DiscardLimit - std::min(DiscardLimit, m_have);
    m_failure = std::move(failure);
    ResetPacket();
    // Throws at once if the limit is already reached; otherwise TakePackets passes the rest of
    // each chunk to Discard.
    Discard(0);
}

void PacketDecoder::Discard(size_t length)
{
    m_discardLeft -= std::min(m_discardLeft, length);
    // m_discardLeft stays 0 afterwards, so any later input throws the same error again.
    if (m_discardLeft == 0)
        throw *m_failure;
}

void PacketDecoder::ResetPacket()
{
    m_have = 0;
    m_lengthKnown = false;
}

void PacketDecoder::TraceReceived(CryptoPP::BufferedTransformation& payload, word32 sequence)
{
    ReruvuTracer& tracer = *m_state.tracer;
    const CryptoPP::lword size = payload.MaxRetrievable();
    std::string text;
    byte number = 0;
    if (size == 0) {
        text = "Received empty packet";
    } else {
        payload.Peek(number);
        // size counts the message number byte: a 30-byte SSH_MSG_CHANNEL_DATA payload at sequence
        // 7 gives "Received SSH_MSG_CHANNEL_DATA (30 bytes, seq nr 7)".
        text = "Received " + MessageName(number) + " (" + std::to_string(size) + " bytes, seq nr "
               + std::to_string(sequence) + ")";
    }
    if (!tracer.TracePacketDataReceived()) {
        tracer.TracePacketsReceived(text);
        return;
    }
    if (size != 0)
        text += number == SSH_MSG_IGNORE ? "\n(Data not shown)" : "\nData: " + QueueHex(m_traced);
    tracer.TracePacketDataReceived(text);
}

}  // namespace SSH
