/*
 * Queues outgoing bytes for a borrowed descriptor and writes them without waiting unless a
 * blocking put or flush asks to. Put2() sends large unqueued chunks at once and appends the rest
 * to m_buffer, whose live bytes lie between m_begin and m_end; WriteBuffered() drains that range
 * and, once it is empty with a message end pending, shuts down the sending side. A non-blocking
 * Put2() that overfills the buffer returns nonzero and sets m_skipBytes so the retried input is
 * not queued twice. NoteSent() turns sends into bytes per second over periods of at least one
 * second.
 */
#include "ruxapilib/reruvu/socket/SocketSink.h"

#include <algorithm>
#include <cstring>

namespace CryptoPP {

namespace {

const auto SpeedPeriod = std::chrono::seconds(1);

}  // namespace

SocketSink::SocketSink(int s, size_t maxBufferSize, size_t autoFlushBound)
    : Socket(s, false),
      m_maxBufferSize(maxBufferSize),
      m_autoFlushBound(autoFlushBound),
      m_begin(0),
      m_end(0),
      m_skipBytes(0),
      m_eofState(EofState::None),
      m_periodStart(Clock::now()),
      m_periodBytes(0),
      m_currentSpeed(0),
      m_maxObservedSpeed(0)
{
}

size_t SocketSink::Put2(const byte* inString, size_t length, int messageEnd, bool blocking)
{
    const size_t offered = length;
    // A previous call already queued this input and returned nonzero, so the same input offered
    // again is dropped; the skip is used once, whatever the new length.
    if (m_skipBytes) {
        const size_t skip = std::min(m_skipBytes, length);
        inString += skip;
        length -= skip;
        m_skipBytes = 0;
    }

    if (length) {
        if (m_eofState != EofState::None)
            throw Exception(Exception::OTHER_ERROR, "SocketSink: data put after the message end");
        // Bulk data that finds nothing queued before it need not be copied.
        if (m_begin == m_end && length > m_autoFlushBound) {
            // Whatever the kernel does not take is queued by Append() below.
            const size_t sent = SendNow(inString, length);
            inString += sent;
            length -= sent;
        }
        Append(inString, length);
        if (GetCurrentBufferSize() > m_autoFlushBound)
            WriteBuffered(0);
    }
    if (messageEnd && m_eofState == EofState::None)
        m_eofState = EofState::Pending;

    if (blocking) {
        // With a message end pending the buffer must empty fully so that WriteBuffered() reaches
        // the shutdown; otherwise draining down to m_maxBufferSize is enough.
        TimedFlush(INFINITE_TIME, m_eofState == EofState::Pending ? 0 : m_maxBufferSize);
        return 0;
    }
    if (m_eofState == EofState::Pending)
        WriteBuffered(0);
    const size_t buffered = GetCurrentBufferSize();
    // Example: m_maxBufferSize 1000, 1300 bytes queued and 500 offered returns min(500, 300) =
    // 300; the result is never below 1, so the caller always sees it must retry.
    if (buffered > m_maxBufferSize) {
        m_skipBytes = offered;
        return std::max<size_t>(1, std::min(offered, buffered - m_maxBufferSize));
    }
    // A message end still waiting on unsent data also asks the caller to call again.
    if (messageEnd && m_eofState == EofState::Pending) {
        m_skipBytes = offered;
        return 1;
    }
    return 0;
}

bool SocketSink::IsolatedFlush(bool hardFlush, bool blocking)
{
    TimedFlush(blocking ? INFINITE_TIME : 0);
    // True tells the caller that a hard flush has not finished.
    return hardFlush && (GetCurrentBufferSize() != 0 || EofPending());
}

lword SocketSink::TimedFlush(unsigned long maxTime, size_t targetSize)
{
    // A maxTime at or above the 32-bit maximum has no deadline; 0 makes a single write pass with
    // no waiting.
    const bool unlimited = maxTime >= 0xFFFFFFFFul;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : maxTime);
    lword written = 0;
    for (;;) {
        written += WriteBuffered(targetSize);
        if (GetCurrentBufferSize() <= targetSize || maxTime == 0)
            return written;
        unsigned long left = INFINITE_TIME;
        if (!unlimited) {
            // Rounded up, so a remainder of 0.3 ms still waits 1 ms instead of giving up before
            // the deadline.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (ms <= 0)
                return written;
            left = static_cast<unsigned long>(ms);
        }
        WaitObjectContainer container;
        container.AddWriteFd(m_s, CallStack("SocketSink::TimedFlush()", nullptr));
        container.Wait(left);
    }
}

float SocketSink::ComputeCurrentSpeed()
{
    // Sending no bytes closes the period if it has lasted a second, so the figure refreshes while
    // idle; otherwise the last period's speed is returned.
    NoteSent(0);
    return m_currentSpeed;
}

void SocketSink::GetWaitObjects(WaitObjectContainer& container, CallStack const& callStack)
{
    // Registered only when something is left to send: an idle connected socket is almost always
    // writable and would wake the loop at once.
    if (GetCurrentBufferSize() != 0 || EofPending())
        container.AddWriteFd(m_s, CallStack("SocketSink::GetWaitObjects() - unsent data", &callStack));
}

void SocketSink::Append(const byte* data, size_t length)
{
    if (!length)
        return;
    if (m_begin == m_end)
        m_begin = m_end = 0;
    if (m_buffer.size() - m_end < length) {
        const size_t held = m_end - m_begin;
        // Example: size 8, m_begin 6, m_end 8 and 5 new bytes: the 2 held bytes move to the front,
        // leaving 6 free, so no growth is needed.
        if (m_begin) {
            std::memmove(m_buffer.data(), m_buffer.data() + m_begin, held);
            m_begin = 0;
            m_end = held;
        }
        if (m_buffer.size() - m_end < length)
            m_buffer.resize(std::max(m_buffer.size() * 2, held + length));
    }
    std::memcpy(m_buffer.data() + m_end, data, length);
    m_end += length;
}

size_t SocketSink::SendNow(const byte* data, size_t length)
{
    const size_t sent = Send(data, length);
    NoteSent(sent);
    return sent;
}

void SocketSink::NoteSent(size_t length)
{
    m_periodBytes += length;
    const Clock::time_point now = Clock::now();
    const auto elapsed = now - m_periodStart;
    if (elapsed < SpeedPeriod)
        return;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Example: 3000 bytes over 1.5 s gives 2000 bytes per second; m_maxObservedSpeed keeps the
    // highest such figure.
    m_currentSpeed = static_cast<float>(static_cast<double>(m_periodBytes) / seconds);
    m_maxObservedSpeed = std::max(m_maxObservedSpeed, m_currentSpeed);
    m_periodStart = now;
    m_periodBytes = 0;
}

size_t SocketSink::WriteBuffered(size_t targetSize)
{
    size_t written = 0;
    while (GetCurrentBufferSize() > targetSize) {
        const size_t wanted = GetCurrentBufferSize();
        const size_t sent = SendNow(m_buffer.data() + m_begin, wanted);
        m_begin += sent;
        written += sent;
        // A short send means the socket's buffer is full; asking again now
        // would only cost a system call.
        if (sent < wanted)
            break;
    }
    // The sending side is shut only after the last queued byte went out, so the peer reads every
    // byte before end of file.
    if (m_begin == m_end) {
        m_begin = m_end = 0;
        if (m_eofState == EofState::Pending) {
            ShutDown(SHUT_WR);
            m_eofState = EofState::Sent;
        }
    }
    return written;
}

}  // namespace CryptoPP
