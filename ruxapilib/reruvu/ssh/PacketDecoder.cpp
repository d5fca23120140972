#include "ruxapilib/reruvu/ssh/PacketDecoder.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"
#include "ruxapilib/reruvu/ssh/SshErr.h"

#include <cryptopp/misc.h>

#include <algorithm>
#include <cstring>

using CryptoPP::byte;
using CryptoPP::Redirector;
using CryptoPP::word32;

namespace SSH {

namespace {

[[noreturn]] void ProtocolError(const std::string& description)
{
    throw CauseToDisconnect(SSH_DISCONNECT_PROTOCOL_ERROR, description);
}

std::string QueueHex(const CryptoPP::ByteQueue& queue)
{
    std::string bytes(static_cast<size_t>(queue.CurrentSize()), '\0');
    queue.Peek(reinterpret_cast<byte*>(&bytes[0]), bytes.size());
    return TraceHex(reinterpret_cast<const byte*>(bytes.data()), bytes.size());
}

}  // namespace

PacketDecoder::PacketDecoder(TransportState& state, CryptoPP::BufferedTransformation* attachment)
    : m_state(state)
{
    Detach(attachment);
    // Data only, so that no signal of the filters leaves the packet path.
    m_state.inCipher.Detach(new Redirector(m_decrypted, Redirector::DATA_ONLY));
    m_state.inMac.Detach(new CryptoPP::BitBucket);
    m_payloadOutput = new Redirector();
    m_payloadOutput->SetBehavior(Redirector::DATA_ONLY);
    m_state.inCompressor.Detach(m_payloadOutput);
}

PacketDecoder::~PacketDecoder()
{
    m_state.inCipher.Detach(new CryptoPP::BitBucket);
    m_payloadOutput->StopRedirection();
}

bool PacketDecoder::InputBufferIsEmpty() const
{
    return m_line.empty() && m_raw.IsEmpty() && !m_firstBlockDone;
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
    if (length) {
        m_raw.Put(inString, length);
        TakePackets();
    }
    return 0;
}

void PacketDecoder::TakeLines(const byte*& inString, size_t& length)
{
    while (length && m_state.inState == InState::WAITING_FOR_VERSION) {
        const void* lf = std::memchr(inString, '\n', length);
        const size_t take = lf ? static_cast<const byte*>(lf) - inString + 1 : length;
        // Without its LF yet, the line needs at least one byte more.
        if (m_line.size() + take + (lf ? 0 : 1) > MaxLineLength)
            ProtocolError("version info line too long");
        m_line.append(reinterpret_cast<const char*>(inString), take);
        inString += take;
        length -= take;
        if (!lf)
            return;

        CryptoPP::BufferedTransformation& out = *AttachedTransformation();
        out.Put(SSH_MSG_VERSION_LINE);
        out.Put(reinterpret_cast<const byte*>(m_line.data()), m_line.size());
        m_line.clear();
        out.MessageEnd();
    }
}

void PacketDecoder::TakePackets()
{
    for (;;) {
        if (m_state.inState == InState::IN_DISCONNECTED) {
            // Nothing may follow a disconnect; whatever does is not read.
            m_raw.Clear();
            return;
        }
        if (!m_firstBlockDone) {
            const unsigned int blockSize = std::max(8u, m_state.inCipher.BlockSize());
            if (m_raw.CurrentSize() < blockSize)
                return;
            m_raw.TransferTo(m_state.inCipher, blockSize);
            m_decrypted.GetWord32(m_packetLength);
            if (m_packetLength > MaxPacketLength)
                ProtocolError("packet length too large (" + std::to_string(m_packetLength)
                              + "), may be decryption problem");
            if ((m_packetLength + 4) % blockSize != 0)
                ProtocolError("packet size not a multiple of cipher block size");
            m_toDecrypt = m_packetLength - (blockSize - 4);
            m_firstBlockDone = true;
        }
        if (m_toDecrypt) {
            const word32 available = static_cast<word32>(std::min<CryptoPP::lword>(m_raw.CurrentSize(), m_toDecrypt));
            m_raw.TransferTo(m_state.inCipher, available);
            m_toDecrypt -= available;
            if (m_toDecrypt)
                return;
        }
        const unsigned int macSize = m_state.inMac.MacSize();
        if (m_raw.CurrentSize() < macSize)
            return;
        m_firstBlockDone = false;
        DeliverPacket(macSize);
    }
}

void PacketDecoder::DeliverPacket(unsigned int macSize)
{
    byte paddingLength = 0;
    m_decrypted.Get(paddingLength);
    if (paddingLength < 4)
        ProtocolError("padding too short");
    if (m_packetLength < paddingLength + 1u)
        ProtocolError("negative payload length");

    if (macSize) {
        Mac& mac = m_state.inMac;
        m_raw.TransferTo(mac, macSize);
        byte prefix[9];
        CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, prefix, m_state.inSequence);
        CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, prefix + 4, m_packetLength);
        prefix[8] = paddingLength;
        mac.Put(prefix, sizeof prefix);
        m_decrypted.CopyTo(mac);
        mac.MessageEnd();
        if (!mac.Verified())
            throw CauseToDisconnect(SSH_DISCONNECT_MAC_ERROR, "MAC check failed");
    }

    CryptoPP::BufferedTransformation& manager = *AttachedTransformation();
    ReruvuTracer* tracer = m_state.tracer;
    const bool traced = tracer && (tracer->TracePacketsReceived() || tracer->TracePacketDataReceived());
    if (traced)
        m_payloadOutput->Redirect(m_traced);
    else
        m_payloadOutput->Redirect(manager);

    const word32 payloadLength = m_packetLength - paddingLength - 1;
    m_decrypted.TransferTo(m_state.inCompressor, payloadLength);
    m_state.inCompressor.Flush(true, 0);
    m_decrypted.Clear();

    if (traced) {
        TraceReceived(m_traced);
        m_traced.TransferAllTo(manager);
    }
    manager.MessageEnd();
    ++m_state.inSequence;
}

void PacketDecoder::TraceReceived(CryptoPP::BufferedTransformation& payload)
{
    ReruvuTracer& tracer = *m_state.tracer;
    const CryptoPP::lword size = payload.MaxRetrievable();
    std::string text;
    byte number = 0;
    if (size == 0) {
        text = "Received empty packet";
    } else {
        payload.Peek(number);
        text = "Received " + MessageName(number) + " (" + std::to_string(size) + " bytes, seq nr "
               + std::to_string(m_state.inSequence) + ")";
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
