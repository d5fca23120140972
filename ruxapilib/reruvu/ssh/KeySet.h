#pragma once

// The protection of one direction of a connection: its cipher, MAC and
// compression, and the sequence number of its next packet. Each key
// exchange builds a new set per direction, and NEWKEYS puts it in place
// whole (TransportState::ReplaceIncomingKeys / ReplaceOutgoingKeys), so
// nothing of the old keys' chaining, MAC or compression state carries
// over; only the sequence number runs on, unless it is reset.
//
// A key set also knows the packet layout its algorithms make (RFC 4253
// section 6; the "-etm@openssh.com" MACs and the authenticated ciphers
// leave the packet_length field in clear and align only what follows
// it), seals whole packets in place and opens them as they arrive:
//
//   packet_length (4) | padding_length (1) | payload | padding | MAC or tag
//
// Used by one thread only, like the rest of the TransportState.

#include "ruxapilib/reruvu/ssh/Cipher.h"
#include "ruxapilib/reruvu/ssh/Compressor.h"
#include "ruxapilib/reruvu/ssh/Mac.h"
#include "ruxapilib/reruvu/ssh/VersionInfo.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include <string>

namespace SSH {

class KeySet
{
public:
    // "none" everywhere; compressionLevel as for Compressor.
    explicit KeySet(int compressionLevel);
    KeySet(const KeySet&) = delete;
    KeySet& operator=(const KeySet&) = delete;

    // Keys every filter from the key exchange output for direction 1
    // (client to server) or 2; outgoing is true for this side's sending
    // direction. An authenticated cipher takes no MAC: mac is then not
    // looked at. Throws what the filters' SetAlgorithm throw.
    void SetAlgorithms(const std::string& cipherName, const std::string& macName,
                       const std::string& compressionName, CryptoPP::HashTransformation& hash,
                       const CryptoPP::Integer& K, const CryptoPP::SecByteBlock& H,
                       const CryptoPP::SecByteBlock& sessionId, int direction, bool outgoing,
                       const VersionInfo& peerVersion);

    Cipher cipher;
    Mac mac;
    Compressor compressor;

    // ---- Layout ---------------------------------------------------------------
    static constexpr unsigned int LengthFieldSize = 4;
    static constexpr unsigned int MinimumPadding = 4;
    // The larger of 8 and the cipher's block size.
    unsigned int BlockSize() const;
    // uint32 packet_length and what it counts, with the least padding (4
    // bytes or more) that aligns the packet for a payload of that size;
    // the MAC or tag follows.
    size_t PacketSize(size_t payloadLength) const;
    // Bytes to read before the packet_length is known: the field alone
    // when it travels in clear or apart, else the first block.
    unsigned int HeadSize() const;
    // Whether a received packet_length makes an aligned packet.
    bool Aligned(CryptoPP::word32 packetLength) const;
    // Bytes of MAC or tag after each packet.
    unsigned int TrailerSize() const;
    // CBC with a MAC over the plaintext: a bad length or MAC must not be
    // answered at once, or the moment of the answer tells where the
    // check failed.
    bool DiscardsAfterError() const;

    // ---- Packets ----------------------------------------------------------------
    // The number of the next packet; it wraps.
    CryptoPP::word32 Sequence() const { return m_sequence; }
    void SetSequence(CryptoPP::word32 next) { m_sequence = next; }
    void AdvanceSequence() { ++m_sequence; }
    // The strict key exchange numbers the packets of each key set from 0.
    void ResetSequence() { m_sequence = 0; }

    // packet holds PacketSize() bytes in clear, room for TrailerSize()
    // more after them; encrypts it in place under Sequence() and writes
    // the MAC or tag.
    void Seal(CryptoPP::byte* packet, size_t size);

    // Opening a received packet under Sequence(), in steps:
    //  - OpenLength: the packet_length from the first HeadSize() bytes as
    //    received (a first block is decrypted in place);
    //  - BeginBody with those HeadSize() bytes as OpenLength left them;
    //  - OpenBody for the rest up to the end of packet_length's count, in
    //    pieces that are multiples of OpenGranule(), decrypted from in to
    //    out (the same place or apart);
    //  - FinishOpen with the trailer: false when the MAC or tag does not
    //    match, and then nothing of the packet may be used.
    CryptoPP::word32 OpenLength(CryptoPP::byte* head);
    void BeginBody(const CryptoPP::byte* head);
    unsigned int OpenGranule() const;
    void OpenBody(CryptoPP::byte* out, const CryptoPP::byte* in, size_t size);
    bool FinishOpen(const CryptoPP::byte* trailer);
    // All steps at once, in place, for a packet received whole (4 +
    // packetLength bytes and the trailer).
    bool Open(CryptoPP::byte* packet, CryptoPP::word32 packetLength);

private:
    // Bytes at the start of the packet that are not encrypted with the
    // rest or not aligned with it: the packet_length field, or nothing.
    unsigned int SeparateLengthBytes() const;

    CryptoPP::word32 m_sequence = 0;
};

}  // namespace SSH
