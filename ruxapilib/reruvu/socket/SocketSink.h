#pragma once

// The sending side of a connection as a Crypto++ sink that never has to
// wait: what the socket cannot take at once is buffered.
//
// Bytes collect in the buffer until it holds more than the automatic flush
// bound, or until the owner flushes, so that small messages put one after
// another leave in one send. A non-blocking Put2 keeps every byte it is given;
// when the buffer then holds more than the maximum buffer size it reports
// back-pressure with a non-zero result, and the caller, as Crypto++ filters
// do, offers the same bytes again later, which are then skipped. A blocking
// Put2 instead waits until the buffer is back within the maximum.
//
// A message end marks the end of this side's data: once the buffer is
// written the sending side of the socket is shut down, so the peer reads end
// of file. Nothing may be put after it.

#include "ruxapilib/reruvu/socket/Socket.h"
#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"

#include <cryptopp/simple.h>

#include <chrono>
#include <vector>

namespace CryptoPP {

// What a sender needs to know about a non-blocking sink to pace itself.
class NonblockingSinkInfo
{
public:
    virtual ~NonblockingSinkInfo() {}

    virtual size_t GetMaxBufferSize() const = 0;
    // Bytes put but not yet written to the device.
    virtual size_t GetCurrentBufferSize() const = 0;
    // A message end was put and the device has not been told yet.
    virtual bool EofPending() const = 0;
    // Bytes per second written during the latest measuring period.
    virtual float ComputeCurrentSpeed() = 0;
    // The highest speed of any finished measuring period, in bytes per
    // second; 0 until the first period has ended.
    virtual float GetMaxObservedSpeed() const = 0;
};

class SocketSink : public Sink, public NonblockingSinkInfo, public Socket
{
public:
    // The descriptor is borrowed, never closed here; it may also be given
    // later with AttachSocket().
    explicit SocketSink(int s = InvalidSocket, size_t maxBufferSize = 0,
                        size_t autoFlushBound = 16 * 1024);

    size_t Put2(const byte* inString, size_t length, int messageEnd, bool blocking) override;
    // A blocking flush writes everything (and shuts down after a message
    // end); a non-blocking one writes what the socket takes now. Returns
    // whether a hard, non-blocking flush left bytes unwritten.
    bool IsolatedFlush(bool hardFlush, bool blocking) override;

    // Writes until at most targetSize bytes are left (and the shutdown after
    // a message end is done when none are), waiting for the socket at most
    // maxTime milliseconds in all (0: never; INFINITE_TIME: without limit).
    // Returns the number of bytes written.
    lword TimedFlush(unsigned long maxTime, size_t targetSize = 0);

    void SetMaxBufferSize(size_t maxBufferSize) { m_maxBufferSize = maxBufferSize; }
    // Put2 writes to the socket as soon as more than this many bytes are buffered.
    void SetAutoFlushBound(size_t bound) { m_autoFlushBound = bound; }

    size_t GetMaxBufferSize() const override { return m_maxBufferSize; }
    size_t GetCurrentBufferSize() const override { return m_end - m_begin; }
    bool EofPending() const override { return m_eofState == EofState::Pending; }
    bool EofSent() const { return m_eofState == EofState::Sent; }
    float ComputeCurrentSpeed() override;
    float GetMaxObservedSpeed() const override { return m_maxObservedSpeed; }

    // The socket's writability while anything is left to write.
    unsigned int GetMaxWaitObjectCount() const override { return 1; }
    void GetWaitObjects(WaitObjectContainer& container, CallStack const& callStack) override;

private:
    using Clock = std::chrono::steady_clock;
    enum class EofState { None, Pending, Sent };

    void Append(const byte* data, size_t length);
    // Sends what the socket takes now from data; returns the count.
    size_t SendNow(const byte* data, size_t length);
    void NoteSent(size_t length);
    // Writes buffered bytes while the socket takes them and more than
    // targetSize are left; then shuts down when due. Returns the count.
    size_t WriteBuffered(size_t targetSize);

    size_t m_maxBufferSize;
    size_t m_autoFlushBound;
    std::vector<byte> m_buffer;
    size_t m_begin;
    size_t m_end;
    // Bytes of the last blocked Put2 that its caller will offer again.
    size_t m_skipBytes;
    EofState m_eofState;

    // Speed is measured over periods of at least a second.
    Clock::time_point m_periodStart;
    lword m_periodBytes;
    float m_currentSpeed;
    float m_maxObservedSpeed;
};

}  // namespace CryptoPP
