#pragma once

// The receiving side of a connection as a Crypto++ source: a pump moves what
// has arrived on the socket into the attachment.
//
// A pump with a maxTime of 0 never waits for the network, which is how a
// wait loop uses it after its own wait said the socket is readable. Bytes go
// to the attachment straight from the receive buffer; when a non-blocking
// attachment reports that it is blocked, the same bytes are offered again at
// the next pump, as Crypto++ filters expect.
//
// End of file is remembered, and SourceExhausted() tells when the peer has
// closed its side and every byte has been passed on. Socket errors, a reset
// by the peer included, are raised as Socket::Err.

#include "ruxapilib/reruvu/socket/Socket.h"
#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"

#include <cryptopp/filters.h>

#include <memory>

namespace CryptoPP {

class SocketSource : public Source, public Socket
{
public:
    // The descriptor is borrowed, never closed here; it may also be given
    // later with AttachSocket(). pumpAll pumps until end of file at once.
    explicit SocketSource(int s = InvalidSocket, bool pumpAll = false,
                          BufferedTransformation* attachment = nullptr);

    // Moves at most byteCount received bytes into the attachment and sets
    // byteCount to the number moved (which can exceed the request by what a
    // blocked attachment is offered again). Waits for the network at most
    // maxTime milliseconds in all (0: never; INFINITE_TIME: until byteCount
    // bytes or end of file); blockingOutput is passed to the attachment.
    // Returns non-zero when the attachment blocked.
    size_t GeneralPump2(lword& byteCount, bool blockingOutput = true,
                        unsigned long maxTime = INFINITE_TIME);

    size_t Pump2(lword& byteCount, bool blocking = true) override;
    // The connection carries one message: it ends, with a message end to the
    // attachment, when the peer closes its side.
    size_t PumpMessages2(unsigned int& messageCount, bool blocking = true) override;

    bool SourceExhausted() const override { return m_eof && m_begin == m_end; }
    bool EofReceived() const { return m_eof; }

    // After every receive, ask TCP to acknowledge at once (TCP_QUICKACK):
    // Linux otherwise delays acknowledgements and a peer that waits for them
    // before sending its answer stalls for tens of milliseconds. On by
    // default; switched off by itself on sockets that are not TCP.
    void SetQuickAck(bool on) { m_quickAck = on; }

    // The socket while nothing is held back, else a no-wait (or, while the
    // attachment is blocked, only its wait objects); then always the
    // attachment's, so a whole receive chain waits through its source.
    unsigned int GetMaxWaitObjectCount() const override;
    void GetWaitObjects(WaitObjectContainer& container, CallStack const& callStack) override;

private:
    // Receives into the empty buffer; false when nothing has arrived yet.
    bool Fill(size_t wanted);

    static constexpr size_t BufferSize = 65536;

    std::unique_ptr<byte[]> m_buffer;
    size_t m_begin;
    size_t m_end;
    size_t m_blockedPut;  // bytes last offered to a blocked attachment, 0 if none
    bool m_eof;
    bool m_messageEndSent;
    bool m_quickAck;
};

}  // namespace CryptoPP
