#include "ruxapilib/reruvu/socket/SocketSource.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <netinet/in.h>
#include <netinet/tcp.h>

namespace CryptoPP {

SocketSource::SocketSource(int s, bool pumpAll, BufferedTransformation* attachment)
    : Source(attachment),
      Socket(s, false),
      m_buffer(std::make_unique<byte[]>(BufferSize)),
      m_begin(0),
      m_end(0),
      m_blockedPut(0),
      m_eof(false),
      m_messageEndSent(false),
      m_quickAck(true)
{
    if (pumpAll)
        PumpAll();
}

bool SocketSource::Fill(size_t wanted)
{
    size_t received = 0;
    if (!Socket::Receive(m_buffer.get(), std::min(wanted, BufferSize), received))
        return false;
    m_begin = 0;
    m_end = received;
    if (received == 0) {
        m_eof = true;
        return true;
    }
    if (m_quickAck) {
        const int on = 1;
        if (setsockopt(m_s, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on) < 0
            && (errno == ENOPROTOOPT || errno == EOPNOTSUPP || errno == EINVAL))
            m_quickAck = false;
    }
    return true;
}

size_t SocketSource::GeneralPump2(lword& byteCount, bool blockingOutput, unsigned long maxTime)
{
    using Clock = std::chrono::steady_clock;
    const bool unlimited = maxTime >= 0xFFFFFFFFul;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(unlimited ? 0 : maxTime);

    const lword wanted = byteCount;
    byteCount = 0;
    BufferedTransformation& target = *AttachedTransformation();
    // A read that did not fill the buffer took all there was: a pump that
    // must not wait leaves it at that instead of asking again.
    bool drained = false;
    while (byteCount < wanted) {
        if (m_begin == m_end) {
            if (m_eof || (drained && maxTime == 0))
                break;
            // Read whatever has arrived, up to a whole buffer, even when
            // less is wanted: the rest is held for the next pumps, which
            // need neither a wait nor a system call to get it.
            if (Fill(BufferSize)) {
                drained = m_end < BufferSize;
                continue;
            }
            if (maxTime == 0)
                break;
            unsigned long left = INFINITE_TIME;
            if (!unlimited) {
                const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                if (ms <= 0)
                    break;
                left = static_cast<unsigned long>(ms);
            }
            WaitObjectContainer container;
            container.AddReadFd(m_s, CallStack("SocketSource::GeneralPump2()", nullptr));
            container.Wait(left);
            continue;
        }
        // A blocked attachment gets exactly the same bytes again.
        if (!m_blockedPut)
            m_blockedPut = static_cast<size_t>(std::min<lword>(m_end - m_begin, wanted - byteCount));
        if (const size_t blocked = target.Put2(m_buffer.get() + m_begin, m_blockedPut, 0, blockingOutput))
            return blocked;
        m_begin += m_blockedPut;
        byteCount += m_blockedPut;
        m_blockedPut = 0;
    }
    return 0;
}

size_t SocketSource::Pump2(lword& byteCount, bool blocking)
{
    return GeneralPump2(byteCount, blocking, blocking ? INFINITE_TIME : 0);
}

size_t SocketSource::PumpMessages2(unsigned int& messageCount, bool blocking)
{
    if (messageCount == 0)
        return 0;
    messageCount = 0;
    if (m_messageEndSent)
        return 0;
    lword byteCount = LWORD_MAX;
    if (const size_t blocked = Pump2(byteCount, blocking))
        return blocked;
    if (!SourceExhausted())
        return 0;
    if (AttachedTransformation()->MessageEnd(-1, blocking))
        return 1;
    m_messageEndSent = true;
    messageCount = 1;
    return 0;
}

unsigned int SocketSource::GetMaxWaitObjectCount() const
{
    return 1 + AttachedTransformation()->GetMaxWaitObjectCount();
}

void SocketSource::GetWaitObjects(WaitObjectContainer& container, CallStack const& callStack)
{
    if (m_blockedPut) {
        // Only the attachment can end this; it adds its wait objects below.
    } else if (m_begin != m_end) {
        container.SetNoWait(CallStack("SocketSource::GetWaitObjects() - data held", &callStack));
    } else if (m_eof) {
        // Nothing more can arrive; let the caller run and see SourceExhausted().
        container.SetNoWait(CallStack("SocketSource::GetWaitObjects() - end of file", &callStack));
    } else {
        container.AddReadFd(m_s, CallStack("SocketSource::GetWaitObjects() - socket", &callStack));
    }
    AttachedTransformation()->GetWaitObjects(
        container, CallStack("SocketSource::GetWaitObjects() - attachment", &callStack));
}

}  // namespace CryptoPP
