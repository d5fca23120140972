#pragma once

// Readers and writers of the SSH data types (RFC 4251 section 5) on a
// BufferedTransformation that holds one message. Integers are big-endian.
//
// Every reader checks that enough bytes remain before it takes any and
// otherwise throws CauseToDisconnect(SSH_DISCONNECT_PROTOCOL_ERROR,
// "unexpected end of packet"); a string length is checked against what
// remains before anything is allocated for it.

#include <cryptopp/cryptlib.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include <string>
#include <string_view>

namespace SSH {

CryptoPP::byte ReadByte(CryptoPP::BufferedTransformation& in);
// One byte; any non-zero value is true.
bool ReadBoolean(CryptoPP::BufferedTransformation& in);
CryptoPP::word32 ReadUint32(CryptoPP::BufferedTransformation& in);
// Two uint32, high word first.
CryptoPP::word64 ReadUint64(CryptoPP::BufferedTransformation& in);
// Exactly count bytes into out.
void ReadBytes(CryptoPP::BufferedTransformation& in, CryptoPP::byte* out, size_t count);
// uint32 length, then that many bytes, read straight into out.
void ReadString(CryptoPP::BufferedTransformation& in, CryptoPP::SecByteBlock& out);
void ReadString(CryptoPP::BufferedTransformation& in, std::string& out);
// A string holding a signed two's-complement big-endian integer; empty is 0.
CryptoPP::Integer ReadMpint(CryptoPP::BufferedTransformation& in);

// Reads one byte and throws code 2 "unexpected message number <got>, should
// be <expected>" when it is not the expected one.
void ExpectMessageNumber(CryptoPP::BufferedTransformation& in, CryptoPP::byte expected);

void WriteByte(CryptoPP::BufferedTransformation& out, CryptoPP::byte value);
void WriteBoolean(CryptoPP::BufferedTransformation& out, bool value);
void WriteUint32(CryptoPP::BufferedTransformation& out, CryptoPP::word32 value);
// uint32 length, then the bytes. Name-lists are written as strings too.
void WriteString(CryptoPP::BufferedTransformation& out, const CryptoPP::byte* data, size_t length);
void WriteString(CryptoPP::BufferedTransformation& out, std::string_view text);
void WriteString(CryptoPP::BufferedTransformation& out, const CryptoPP::SecByteBlock& data);
// The minimal signed big-endian form as a string; zero is the empty string.
void WriteMpint(CryptoPP::BufferedTransformation& out, const CryptoPP::Integer& value);

// The mpint wire form (length included) in a buffer that is wiped when
// released, for values such as the shared secret that must not linger.
CryptoPP::SecByteBlock EncodeMpint(const CryptoPP::Integer& value);

}  // namespace SSH
