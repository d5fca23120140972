#pragma once

// The encryption or decryption of one direction of a connection, keyed
// once per key set (KeySet) and used for every packet of it.
//
// Two kinds, told apart by IsAead():
//  - stream ciphers (CBC and CTR modes, RC4, "none"): Process() en- or
//    decrypts bytes; the chain or keystream runs on from packet to packet
//    for the life of the key, and a separate Mac authenticates;
//  - authenticated ciphers (chacha20-poly1305@openssh.com,
//    aes128/256-gcm@openssh.com): each packet is sealed whole, and opened
//    in steps as it arrives, the packet_length field included, with a
//    TagSize() tag after it.
//
// Starts as "none": Process() copies bytes as they are.

#include <cryptopp/cryptlib.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include <memory>
#include <string>
#include <string_view>

namespace SSH {

class Cipher
{
public:
    // The names SetAlgorithm accepts, in the engine's order of preference.
    static const char* SupportedAlgorithms();
    static bool IsSupported(std::string_view name);
    // Whether the named cipher authenticates its packets itself; no MAC
    // is then negotiated or used for its direction.
    static bool IsAead(std::string_view name);

    Cipher();
    ~Cipher();
    Cipher(const Cipher&) = delete;
    Cipher& operator=(const Cipher&) = delete;

    // Keys the cipher from the key exchange output: key letter 'C'/'D' and
    // IV letter 'A'/'B' for direction 1/2, with the sizes of the algorithm.
    // decrypt is true for the incoming direction. Replaces the whole inner
    // state. Throws CryptoPP::InvalidArgument "SSH::Cipher: unsupported
    // cipher type" for a name not in SupportedAlgorithms() (compared
    // exactly); the current configuration then stays as it was.
    void SetAlgorithm(const std::string& name, CryptoPP::HashTransformation& hash,
                      const CryptoPP::Integer& K, const CryptoPP::SecByteBlock& H,
                      const CryptoPP::SecByteBlock& sessionId, int direction, bool decrypt);

    // The same with key and IV given; their sizes must be the algorithm's
    // (empty where it has none), else CryptoPP::InvalidArgument.
    void SetAlgorithmWithKey(const std::string& name, const CryptoPP::SecByteBlock& key,
                             const CryptoPP::SecByteBlock& iv, bool decrypt);

    // The block size the packet layout aligns to: 16 for AES and Twofish in
    // any mode, 8 for the 64-bit block ciphers and chacha20-poly1305, 1 for
    // "none" and "arcfour" (the packet layer then uses 8).
    unsigned int BlockSize() const;
    // Bytes of tag after each packet of an authenticated cipher, else 0.
    unsigned int TagSize() const;
    bool IsAead() const;
    // CBC mode: errors found before the MAC is checked must not tell an
    // attacker where they were found.
    bool IsCbc() const;
    const std::string& Name() const { return m_name; }

    // Stream ciphers only: en- or decrypts size bytes from in to out (the
    // same place or apart). CBC needs whole blocks.
    void Process(CryptoPP::byte* out, const CryptoPP::byte* in, size_t size);

    // Authenticated ciphers only. A packet is the 4-byte packet_length
    // field followed by packetLength bytes and TagSize() bytes of tag;
    // sequence is the packet's sequence number.
    //  - PacketLength reads packet_length from the first 4 bytes as
    //    received, without changing them (chacha20-poly1305 decrypts it);
    //  - Seal encrypts in place and writes the tag;
    //  - opening takes the length field as received (BeginOpen), the rest
    //    in pieces of any size, decrypted from in to out (OpenPart), and
    //    the tag (FinishOpen: false when it does not match, and then
    //    nothing of the packet may be used).
    CryptoPP::word32 PacketLength(const CryptoPP::byte* packet, CryptoPP::word32 sequence);
    void Seal(CryptoPP::byte* packet, CryptoPP::word32 packetLength, CryptoPP::word32 sequence);
    void BeginOpen(const CryptoPP::byte* lengthField, CryptoPP::word32 sequence);
    void OpenPart(CryptoPP::byte* out, const CryptoPP::byte* in, size_t size);
    bool FinishOpen(const CryptoPP::byte* tag);

    // An algorithm's row of the table and the packet construction of an
    // authenticated cipher; both defined in Cipher.cpp.
    struct Spec;
    class Aead;

private:
    void Install(const Spec& spec, const CryptoPP::SecByteBlock& key, const CryptoPP::SecByteBlock& iv,
                 bool decrypt);

    const Spec* m_spec;
    std::unique_ptr<CryptoPP::StreamTransformation> m_stream;  // stream ciphers but "none"
    std::unique_ptr<Aead> m_aead;                              // authenticated ciphers
    std::string m_name;
};

}  // namespace SSH
