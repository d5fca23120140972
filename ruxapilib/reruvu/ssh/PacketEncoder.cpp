#include "ruxapilib/reruvu/ssh/PacketEncoder.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"

#include <cryptopp/misc.h>

#include <algorithm>
#include <string>

using CryptoPP::byte;
using CryptoPP::Redirector;
using CryptoPP::word32;

namespace SSH {

namespace {

// The largest cipher block is 16 bytes, so padding never exceeds 19.
const size_t MaxPadding = 64;

}  // namespace

PacketEncoder::PacketEncoder(TransportState& state, CryptoPP::BufferedTransformation* attachment)
    : m_state(state)
{
    Detach(attachment);
    // Data only: a message end reaching the socket sink would end the connection.
    m_state.outCompressor.Detach(new Redirector(m_payload, Redirector::DATA_ONLY));
    m_cipherOutput = new Redirector();
    m_cipherOutput->SetBehavior(Redirector::DATA_ONLY);
    m_state.outCipher.Detach(m_cipherOutput);
    m_macOutput = new Redirector();
    m_macOutput->SetBehavior(Redirector::DATA_ONLY);
    m_state.outMac.Detach(m_macOutput);
}

PacketEncoder::~PacketEncoder()
{
    m_state.outCompressor.Detach(new CryptoPP::BitBucket);
    m_cipherOutput->StopRedirection();
    m_macOutput->StopRedirection();
}

size_t PacketEncoder::Put2(const byte* inString, size_t length, int messageEnd, bool blocking)
{
    if (!blocking)
        throw BlockingInputOnly("PacketEncoder");
    if (length) {
        if (!m_messageStarted) {
            m_messageStarted = true;
            m_messageNumber = inString[0];
            ReruvuTracer* tracer = m_state.tracer;
            m_traceData = tracer
                          && (tracer->TracePacketDataSent()
                              || (m_state.outState == OutState::READY_TO_SEND_VERSION
                                  && tracer->TracePacketsSent()));
        }
        m_messageSize += length;
        if (m_traceData)
            m_traceCopy.Put(inString, length);
        m_state.outCompressor.Put(inString, length);
    }
    if (messageEnd) {
        // Whatever happens to this message, the next one starts afresh.
        struct NextMessage
        {
            PacketEncoder& encoder;
            ~NextMessage() { encoder.ForgetMessage(); }
        } next{*this};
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
    m_payload.Clear();
}

void PacketEncoder::SendVersionLine()
{
    if (m_traceData) {
        std::string line(static_cast<size_t>(m_traceCopy.CurrentSize()), '\0');
        m_traceCopy.Peek(reinterpret_cast<byte*>(&line[0]), line.size());
        m_state.tracer->TracePacketsSent("Sending version: "
                                         + TraceHex(reinterpret_cast<const byte*>(line.data()), line.size()));
    }
    m_state.outCompressor.Flush(true, 0);
    CryptoPP::BufferedTransformation& out = *AttachedTransformation();
    m_payload.TransferAllTo(out);
    // Never blocks: the sink sends what the socket takes now and keeps the rest.
    out.Flush(true, -1, false);
}

void PacketEncoder::TraceMessage()
{
    ReruvuTracer* tracer = m_state.tracer;
    if (!tracer || !(tracer->TracePacketsSent() || tracer->TracePacketDataSent()))
        return;
    std::string text = "Sending " + MessageName(m_messageNumber) + " ("
                       + std::to_string(m_messageSize) + " bytes, seq nr "
                       + std::to_string(m_state.outSequence) + ")";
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
    TraceMessage();
    m_state.outCompressor.Flush(true, 0);

    const size_t payloadLength = static_cast<size_t>(m_payload.CurrentSize());
    const size_t blockSize = std::max(8u, m_state.outCipher.BlockSize());
    const size_t total = (payloadLength + 9 + blockSize - 1) / blockSize * blockSize;
    const word32 packetLength = static_cast<word32>(total - 4);
    const size_t paddingLength = total - payloadLength - 5;

    byte header[5];
    CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, header, packetLength);
    header[4] = static_cast<byte>(paddingLength);

    CryptoPP::FixedSizeSecBlock<byte, MaxPadding> padding;
    m_state.rng.GenerateBlock(padding, paddingLength);

    CryptoPP::BufferedTransformation& out = *AttachedTransformation();
    m_cipherOutput->Redirect(out);
    m_macOutput->Redirect(out);

    Mac& mac = m_state.outMac;
    const bool withMac = mac.MacSize() != 0;
    if (withMac) {
        byte sequence[4];
        CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, sequence, m_state.outSequence);
        mac.Put(sequence, sizeof sequence);
        mac.Put(header, sizeof header);
        m_payload.CopyTo(mac);
    }

    Cipher& cipher = m_state.outCipher;
    cipher.Put(header, sizeof header);
    m_payload.TransferTo(cipher);
    cipher.Put(padding, paddingLength);

    // The MAC comes out at its message end, after the whole encrypted packet.
    if (withMac)
        mac.Put2(padding, paddingLength, -1, true);

    ++m_state.outSequence;
}

}  // namespace SSH
