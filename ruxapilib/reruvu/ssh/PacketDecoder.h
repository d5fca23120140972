#pragma once

// The receiving half of the packet layer: turns the bytes received on the
// connection, in any chunking, into one Crypto++ message per identification
// line or binary packet (RFC 4253 sections 4.2 and 6) on its attachment,
// which leads to the Manager.
//
// While the in-transport state is WAITING_FOR_VERSION, every line (at most
// 255 bytes with its LF) becomes a message of the byte 255 followed by the
// line. The Manager handles each message inside its message end, so a state
// change it makes applies to the very next byte: what follows the
// identification line in the same chunk is read as binary packets.
//
// Binary packets are decrypted, checked against the size limits and their
// MAC, and decompressed with the current filters of the TransportState;
// the payload alone reaches the Manager, and the incoming sequence number
// advances once the Manager is done with it. Once the connection is
// disconnected, further bytes are dropped.
//
// The decoder points the incoming cipher, MAC and decompressor of the
// TransportState at itself; the record must outlive it.

#include "ruxapilib/reruvu/ssh/TransportState.h"

#include <cryptopp/filters.h>
#include <cryptopp/queue.h>
#include <cryptopp/simple.h>

#include <string>

namespace SSH {

class PacketDecoder : public CryptoPP::AutoSignaling<CryptoPP::Unflushable<CryptoPP::Filter>>
{
public:
    // The longest identification line or line before it, LF included.
    static constexpr size_t MaxLineLength = 255;
    // The largest packet_length taken.
    static constexpr CryptoPP::word32 MaxPacketLength = 131072;

    explicit PacketDecoder(TransportState& state, CryptoPP::BufferedTransformation* attachment = nullptr);
    ~PacketDecoder() override;

    // Accepts blocking input only (CryptoPP::BufferedTransformation::
    // BlockingInputOnly "PacketDecoder"). Message ends in the input mean
    // nothing: received bytes are one stream. Throws CauseToDisconnect for
    // every protocol violation.
    size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;

protected:
    bool InputBufferIsEmpty() const override;

private:
    // Takes bytes of lines while the identification line is awaited.
    void TakeLines(const CryptoPP::byte*& inString, size_t& length);
    // Decodes every complete packet in the raw queue.
    void TakePackets();
    void DeliverPacket(unsigned int macSize);
    void TraceReceived(CryptoPP::BufferedTransformation& payload);

    TransportState& m_state;
    std::string m_line;
    CryptoPP::ByteQueue m_raw;
    CryptoPP::ByteQueue m_decrypted;
    // Payload collected for tracing before it goes on.
    CryptoPP::ByteQueue m_traced;
    // The first block of the current packet has been decrypted and its
    // length taken off.
    bool m_firstBlockDone = false;
    CryptoPP::word32 m_packetLength = 0;
    CryptoPP::word32 m_toDecrypt = 0;
    // Owned by the decompressor; pointed at the Manager or at m_traced.
    CryptoPP::Redirector* m_payloadOutput;
};

}  // namespace SSH
