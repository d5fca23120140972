/*
 * Applies one direction's protection to packets. SetAlgorithms keys the cipher, MAC and
 * compressor, and the layout methods size and align packets. Seal and the Open steps then run
 * cipher and MAC in the order each mode needs. Three modes share these methods: an authenticated
 * cipher that handles length and tag itself; encrypt-then-MAC, with packet_length in clear and the
 * MAC over ciphertext; and MAC-then-encrypt, with everything encrypted and the MAC over plaintext.
 * Every operation uses m_sequence, which only the caller advances.
 */
#include "ruxapilib/reruvu/ssh/KeySet.h"

#include <cryptopp/misc.h>

#include <algorithm>

using CryptoPP::byte;
using CryptoPP::word32;

namespace SSH {

namespace {

constexpr unsigned int kMinimumBlockSize = 8;

}  // namespace

KeySet::KeySet(int compressionLevel) : compressor(compressionLevel) {}

void KeySet::SetAlgorithms(const std::string& cipherName, const std::string& macName,
                           const std::string& compressionName, CryptoPP::HashTransformation& hash,
                           const CryptoPP::Integer& K, const CryptoPP::SecByteBlock& H,
                           const CryptoPP::SecByteBlock& sessionId, int direction, bool outgoing,
                           const VersionInfo& peerVersion)
{
    cipher.SetAlgorithm(cipherName, hash, K, H, sessionId, direction, !outgoing);
    if (!cipher.IsAead())
        mac.SetAlgorithm(macName, hash, K, H, sessionId, direction, peerVersion);
    compressor.SetAlgorithm(compressionName, outgoing);
}

unsigned int KeySet::BlockSize() const
{
    return std::max(kMinimumBlockSize, cipher.BlockSize());
}

unsigned int KeySet::SeparateLengthBytes() const
{
    return cipher.IsAead() || mac.EncryptThenMac() ? LengthFieldSize : 0;
}

size_t KeySet::PacketSize(size_t payloadLength) const
{
    const size_t blockSize = BlockSize();
    const size_t unpadded = LengthFieldSize + 1 + payloadLength;
    // Example with block 16, no separate length and a payload of 10: unpadded is 15 and padding is
    // 1, below 4, so it becomes 17 and the total is 32. With etm and block 8: (15-4)%8 is 3, so
    // padding is 5 and the total is 20, aligned past the length field.
    size_t padding = blockSize - (unpadded - SeparateLengthBytes()) % blockSize;
    if (padding < MinimumPadding)
        padding += blockSize;
    return unpadded + padding;
}

unsigned int KeySet::HeadSize() const
{
    // In MAC-then-encrypt the length is encrypted, so a whole first block must be read and
    // decrypted before the length is known.
    return SeparateLengthBytes() != 0 ? LengthFieldSize : BlockSize();
}

bool KeySet::Aligned(word32 packetLength) const
{
    // Widened to lword so a packet_length near 2^32 cannot wrap before the modulo.
    return (CryptoPP::lword(LengthFieldSize) + packetLength - SeparateLengthBytes()) % BlockSize() == 0;
}

unsigned int KeySet::TrailerSize() const
{
    return cipher.IsAead() ? cipher.TagSize() : mac.MacSize();
}

bool KeySet::DiscardsAfterError() const
{
    return cipher.IsCbc() && !mac.EncryptThenMac();
}

void KeySet::Seal(byte* packet, size_t size)
{
    // packet_length counts everything after its own 4 bytes; the MAC lands at packet + size.
    const word32 packetLength = word32(size - LengthFieldSize);
    if (cipher.IsAead()) {
        cipher.Seal(packet, packetLength, m_sequence);
    } else if (mac.EncryptThenMac()) {
        // The length field stays in clear, the rest is encrypted, and then the whole packet as
        // sent is MACed.
        cipher.Process(packet + LengthFieldSize, packet + LengthFieldSize, packetLength);
        mac.Generate(m_sequence, packet, size, packet + size);
    } else {
        // The plaintext is MACed first, then everything including the length is encrypted; the MAC
        // stays outside the ciphertext.
        mac.Generate(m_sequence, packet, size, packet + size);
        cipher.Process(packet, packet, size);
    }
}

word32 KeySet::OpenLength(byte* head)
{
    if (cipher.IsAead())
        return cipher.PacketLength(head, m_sequence);
    // OpenLength must run before BeginBody, because BeginBody feeds the MAC the head exactly as
    // OpenLength left it.
    if (!mac.EncryptThenMac())
        cipher.Process(head, head, HeadSize());
    return CryptoPP::GetWord<word32>(false, CryptoPP::BIG_ENDIAN_ORDER, head);
}

void KeySet::BeginBody(const byte* head)
{
    if (cipher.IsAead()) {
        cipher.BeginOpen(head, m_sequence);
        return;
    }
    mac.Start(m_sequence);
    mac.Update(head, HeadSize());
}

unsigned int KeySet::OpenGranule() const
{
    // CBC decrypts only whole blocks; the other modes take any byte count.
    return cipher.IsCbc() ? cipher.BlockSize() : 1;
}

void KeySet::OpenBody(byte* out, const byte* in, size_t size)
{
    if (cipher.IsAead()) {
        cipher.OpenPart(out, in, size);
    } else if (mac.EncryptThenMac()) {
        // The MAC takes ciphertext here, so it must see the bytes before they are decrypted,
        // possibly in place.
        mac.Update(in, size);
        cipher.Process(out, in, size);
    } else {
        cipher.Process(out, in, size);
        mac.Update(out, size);
    }
}

bool KeySet::FinishOpen(const byte* trailer)
{
    return cipher.IsAead() ? cipher.FinishOpen(trailer) : mac.Check(trailer);
}

bool KeySet::Open(byte* packet, word32 packetLength)
{
    const size_t end = LengthFieldSize + size_t(packetLength);
    BeginBody(packet);
    // Open does not decrypt the head itself; OpenLength must already have been run on packet.
    OpenBody(packet + HeadSize(), packet + HeadSize(), end - HeadSize());
    return FinishOpen(packet + end);
}

}  // namespace SSH
