#pragma once

// Reads SSH wire fields from a byte block (a key blob, a keypair record)
// and reports running out of bytes with the caller's own text, as
// CryptoPP::InvalidDataFormat, instead of the packet layer's disconnect.

#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/filters.h>
#include <cryptopp/queue.h>

#include <string>

namespace SshKeys {

class BlobReader
{
public:
    // data must outlive the reader; nothing is copied.
    BlobReader(const CryptoPP::byte* data, size_t length, const char* shortText)
        : m_store(data, length), m_shortText(shortText)
    {
    }

    CryptoPP::byte ReadByte() { return Read([this] { return SSH::ReadByte(m_store); }); }
    bool ReadBoolean() { return Read([this] { return SSH::ReadBoolean(m_store); }); }
    CryptoPP::word32 ReadUint32() { return Read([this] { return SSH::ReadUint32(m_store); }); }
    CryptoPP::word64 ReadUint64() { return Read([this] { return SSH::ReadUint64(m_store); }); }
    CryptoPP::Integer ReadMpint() { return Read([this] { return SSH::ReadMpint(m_store); }); }
    void ReadString(CryptoPP::SecByteBlock& out)
    {
        Read([&] { SSH::ReadString(m_store, out); return 0; });
    }
    void ReadString(std::string& out)
    {
        Read([&] { SSH::ReadString(m_store, out); return 0; });
    }

    // Exactly count bytes.
    void ReadBytes(CryptoPP::byte* out, size_t count)
    {
        Read([&] { SSH::ReadBytes(m_store, out, count); return 0; });
    }

    CryptoPP::lword Remaining() const { return m_store.MaxRetrievable(); }
    // Moves what is left into out.
    void TakeRest(CryptoPP::BufferedTransformation& out) { m_store.TransferAllTo(out); }

private:
    template <class F>
    auto Read(F&& read) -> decltype(read())
    {
        try {
            return read();
        } catch (const SSH::CauseToDisconnect&) {
            throw CryptoPP::InvalidDataFormat(m_shortText);
        }
    }

    CryptoPP::StringStore m_store;
    const char* m_shortText;
};

// Everything written to a queue, as one block.
inline CryptoPP::SecByteBlock TakeBlock(CryptoPP::ByteQueue& queue)
{
    CryptoPP::SecByteBlock block(static_cast<size_t>(queue.MaxRetrievable()));
    queue.Get(block.data(), block.size());
    return block;
}

}  // namespace SshKeys
