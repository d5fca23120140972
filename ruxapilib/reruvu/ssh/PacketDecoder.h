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
// Binary packets are read with the incoming key set of the TransportState
// as it is when the packet starts, decrypted as they arrive: the
// packet_length is checked against the size limit and the block size
// before anything is sized by it, and the MAC or tag before the padding or
// the payload is looked at; the decompressed payload alone reaches the
// Manager. The key set's sequence number moves on before the Manager
// sees the message, and TransportState::receivedSequence tells the Manager
// the number of the packet it handles. Once the connection is
// disconnected, further bytes are dropped.
//
// Errors throw CauseToDisconnect, but for CBC with a MAC over the
// plaintext (KeySet::DiscardsAfterError): a bad length or MAC is then
// answered only after DiscardLimit bytes counted from the start of the bad
// packet have been read and dropped, so that when the answer comes does
// not tell which check failed; PendingFailure() holds the error meanwhile.
// Whatever fails, the next packet starts afresh.

#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "ruxapilib/reruvu/ssh/TransportState.h"

#include <cryptopp/filters.h>
#include <cryptopp/queue.h>
#include <cryptopp/secblock.h>
#include <cryptopp/simple.h>

#include <memory>
#include <string>

namespace SSH {

class PacketDecoder : public CryptoPP::AutoSignaling<CryptoPP::Unflushable<CryptoPP::Filter>>
{
public:
    // The longest identification line or line before it, LF included.
    static constexpr size_t MaxLineLength = 255;
    // The largest packet_length taken.
    static constexpr CryptoPP::word32 MaxPacketLength = 131072;
    // Bytes read, from the start of a bad packet, before a CBC connection
    // answers a bad length or MAC.
    static constexpr size_t DiscardLimit = 262144;

    // The record must outlive the decoder.
    explicit PacketDecoder(TransportState& state, CryptoPP::BufferedTransformation* attachment = nullptr);
    ~PacketDecoder() override;

    // Accepts blocking input only (CryptoPP::BufferedTransformation::
    // BlockingInputOnly "PacketDecoder"). Message ends in the input mean
    // nothing: received bytes are one stream. Throws CauseToDisconnect for
    // every protocol violation.
    size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;

    // The error being held back while bytes are discarded, or null. A
    // connection that ends before the discarding does ends with it.
    const CauseToDisconnect* PendingFailure() const { return m_failure.get(); }

protected:
    bool InputBufferIsEmpty() const override;

private:
    // Takes bytes of lines while the identification line is awaited.
    void TakeLines(const CryptoPP::byte*& inString, size_t& length);
    // Reads packets from the input and hands on every complete one.
    void TakePackets(const CryptoPP::byte* inString, size_t length);
    // Copies input into the packet until it holds `until` bytes.
    void Fill(const CryptoPP::byte*& inString, size_t& length, size_t until);
    // Decrypts input into the packet up to the end of the body.
    void TakeBody(KeySet& keys, const CryptoPP::byte*& inString, size_t& length);
    void ReadLength(KeySet& keys);
    void DeliverPacket(KeySet& keys);
    // Throws the error, or, where the key set wants it, starts discarding.
    void Fail(const KeySet& keys, CryptoPP::word32 reasonCode, const std::string& description);
    void Discard(size_t length);
    // Forgets the packet being read and wipes what it held.
    void ResetPacket();
    void TraceReceived(CryptoPP::BufferedTransformation& payload, CryptoPP::word32 sequence);

    TransportState& m_state;
    std::string m_line;
    // The packet being read: its head, the body decrypted as it came, then
    // the MAC or tag as received.
    CryptoPP::SecByteBlock m_packet;
    size_t m_have = 0;
    // Once the packet_length is known: where the body ends, where the
    // packet ends, and how far the body is decrypted (it lags behind
    // m_have by less than a block under CBC).
    bool m_lengthKnown = false;
    CryptoPP::word32 m_packetLength = 0;
    size_t m_bodyEnd = 0;
    size_t m_packetEnd = 0;
    size_t m_opened = 0;
    // Payload collected for tracing before it goes on.
    CryptoPP::ByteQueue m_traced;
    std::unique_ptr<CauseToDisconnect> m_failure;
    size_t m_discardLeft = 0;
};

}  // namespace SSH
