#pragma once

// The sending half of the packet layer: turns each message the Manager
// writes into an SSH binary packet (RFC 4253 section 6) on its attachment.
//
// A message is a run of puts followed by a message end; nothing leaves
// before the message end. While the identification line has not been sent,
// the message is that line and goes out unframed. Every later message is
// compressed, framed with the least random padding that fills the cipher
// block, encrypted and followed by its MAC, using the current filters of
// the TransportState, and the outgoing sequence number advances.
//
// Message ends are never passed on: at the socket sink a message end means
// the end of the connection's data.
//
// The encoder points the outgoing compressor, cipher and MAC of the
// TransportState at itself; the record must outlive it.

#include "ruxapilib/reruvu/ssh/TransportState.h"

#include <cryptopp/filters.h>
#include <cryptopp/queue.h>
#include <cryptopp/simple.h>

namespace SSH {

class PacketEncoder : public CryptoPP::Unflushable<CryptoPP::Filter>
{
public:
    explicit PacketEncoder(TransportState& state, CryptoPP::BufferedTransformation* attachment = nullptr);
    ~PacketEncoder() override;

    // Accepts blocking input only (CryptoPP::BufferedTransformation::
    // BlockingInputOnly "PacketEncoder").
    size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;

protected:
    bool InputBufferIsEmpty() const override { return !m_messageStarted; }

private:
    void SendVersionLine();
    void SendPacket();
    void TraceMessage();
    void ForgetMessage();

    TransportState& m_state;
    // The compressor's output: the payload of the message being sent.
    CryptoPP::ByteQueue m_payload;
    // The message as written, kept only while its data is being traced.
    CryptoPP::ByteQueue m_traceCopy;
    bool m_messageStarted = false;
    bool m_traceData = false;
    CryptoPP::byte m_messageNumber = 0;
    CryptoPP::lword m_messageSize = 0;
    // Owned by the cipher and the MAC; pointed at the attachment per packet.
    CryptoPP::Redirector* m_cipherOutput;
    CryptoPP::Redirector* m_macOutput;
};

}  // namespace SSH
