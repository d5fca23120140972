#pragma once

// The sending half of the packet layer: turns each message the Manager
// writes into an SSH binary packet (RFC 4253 section 6) on its attachment.
//
// A message is a run of puts followed by a message end; nothing leaves
// before the message end. While the identification line has not been sent,
// the message is that line and goes out unframed. Every later message is
// compressed, framed with the least random padding that aligns it, sealed
// (encrypted, with its MAC or tag) and sent whole by the outgoing key set
// of the TransportState, whose sequence number then advances.
//
// Message ends are never passed on: at the socket sink a message end means
// the end of the connection's data. Whatever happens to one message, the
// next starts afresh.

#include "ruxapilib/reruvu/ssh/TransportState.h"

#include <cryptopp/filters.h>
#include <cryptopp/queue.h>
#include <cryptopp/secblock.h>
#include <cryptopp/simple.h>

namespace SSH {

class PacketEncoder : public CryptoPP::Unflushable<CryptoPP::Filter>
{
public:
    // The record must outlive the encoder.
    explicit PacketEncoder(TransportState& state, CryptoPP::BufferedTransformation* attachment = nullptr);
    ~PacketEncoder() override;

    // Accepts blocking input only (CryptoPP::BufferedTransformation::
    // BlockingInputOnly "PacketEncoder").
    size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;

protected:
    bool InputBufferIsEmpty() const override { return !m_messageStarted; }

private:
    // Collects the compressed payload behind room for the packet's head,
    // so the packet is built and sealed where it lies.
    class PacketBuffer : public CryptoPP::Bufferless<CryptoPP::Sink>
    {
    public:
        static constexpr size_t HeadRoom = KeySet::LengthFieldSize + 1;
        PacketBuffer() { Reserve(HeadRoom); }
        size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;
        // Makes room for size bytes in all, keeping what is there.
        CryptoPP::byte* Reserve(size_t size);
        CryptoPP::byte* Payload() { return m_bytes + HeadRoom; }
        size_t PayloadSize() const { return m_size - HeadRoom; }
        void Clear() { m_size = HeadRoom; }

    private:
        CryptoPP::SecByteBlock m_bytes;
        size_t m_size = HeadRoom;
    };

    void SendVersionLine();
    void SendPacket();
    void TraceMessage(CryptoPP::word32 sequence);
    void ForgetMessage();

    TransportState& m_state;
    PacketBuffer m_packet;
    // The message as written, kept only while its data is being traced.
    CryptoPP::ByteQueue m_traceCopy;
    bool m_messageStarted = false;
    bool m_traceData = false;
    CryptoPP::byte m_messageNumber = 0;
    CryptoPP::lword m_messageSize = 0;
};

}  // namespace SSH
