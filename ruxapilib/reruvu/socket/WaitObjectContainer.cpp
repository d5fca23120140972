#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"

#include "ruxapilib/reruvu/nocrtlib/Event.h"
#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <cerrno>
#include <climits>

namespace CryptoPP {

namespace {

// Waits skipped in a row by the same caller's no-wait before the tracer hears
// of it. A bulk transfer legitimately skips many waits, so this is a hint for
// someone reading a trace, not an error.
const unsigned long NoWaitLoopCount = 1000;

// Time left until the deadline in whole milliseconds, rounded up so that a
// poll() that times out has really reached the deadline.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= left.zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

WaitObjectContainer::WaitObjectContainer(WaitObjectsTracer* tracer)
    : m_tracer(tracer),
      m_noWait(false),
      m_eventScheduled(false),
      m_noWaitInfo(nullptr),
      m_lastNoWaitInfo(nullptr),
      m_sameNoWaitCount(0)
{
}

void WaitObjectContainer::Clear()
{
    m_fds.clear();
    m_noWait = false;
    m_eventScheduled = false;
    m_noWaitInfo = nullptr;
    m_noWaitText.clear();
}

void WaitObjectContainer::Add(int fd, short events)
{
    if (m_fds.size() >= MaxWaitObjects)
        throw Err("WaitObjectContainer: more than " + std::to_string(MaxWaitObjects) + " wait objects");
    m_fds.push_back(pollfd{fd, events, 0});
}

void WaitObjectContainer::AddReadFd(int fd, CallStack const&)
{
    Add(fd, POLLIN);
}

void WaitObjectContainer::AddWriteFd(int fd, CallStack const&)
{
    Add(fd, POLLOUT);
}

void WaitObjectContainer::AddEvent(const ::Event& event, CallStack const&)
{
    Add(event.fd(), POLLIN);
}

void WaitObjectContainer::SetNoWait(CallStack const& callStack)
{
    m_noWait = true;
    // The first request of a round names the loop; formatting its text is
    // only worth it when a trace line is about to be written.
    if (m_noWaitInfo)
        return;
    m_noWaitInfo = callStack.Info();
    if (m_tracer && m_tracer->TraceNoWaitLoop() && m_noWaitInfo == m_lastNoWaitInfo
        && m_sameNoWaitCount + 1 >= NoWaitLoopCount)
        m_noWaitText = callStack.Format();
}

void WaitObjectContainer::ScheduleEvent(double milliseconds, CallStack const&)
{
    const auto due = Clock::now()
                     + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double, std::milli>(milliseconds < 0 ? 0 : milliseconds));
    if (!m_eventScheduled || due < m_eventTime)
        m_eventTime = due;
    m_eventScheduled = true;
}

void WaitObjectContainer::DetectNoWaitLoop()
{
    if (m_noWaitInfo != m_lastNoWaitInfo) {
        m_lastNoWaitInfo = m_noWaitInfo;
        m_sameNoWaitCount = 0;
    }
    if (++m_sameNoWaitCount < NoWaitLoopCount)
        return;
    m_sameNoWaitCount = 0;
    if (!m_noWaitText.empty())
        m_tracer->TraceNoWaitLoop("WaitObjectContainer: " + std::to_string(NoWaitLoopCount)
                                  + " waits in a row skipped by a no-wait from " + m_noWaitText);
}

bool WaitObjectContainer::Wait(unsigned long milliseconds)
{
    if (m_noWait) {
        DetectNoWaitLoop();
        return true;
    }
    m_lastNoWaitInfo = nullptr;
    m_sameNoWaitCount = 0;

    const bool unlimited = milliseconds >= 0xFFFFFFFFul;
    if (unlimited && m_fds.empty() && !m_eventScheduled)
        throw Err("WaitObjectContainer: nothing to wait for and no time limit");

    bool bounded = !unlimited;
    Clock::time_point deadline = Clock::now();
    if (bounded)
        deadline += std::chrono::milliseconds(milliseconds);
    bool deadlineIsEvent = false;
    if (m_eventScheduled && (unlimited || m_eventTime <= deadline)) {
        deadline = m_eventTime;
        bounded = true;
        deadlineIsEvent = true;
    }

    for (;;) {
        const int timeout = bounded ? MillisecondsUntil(deadline) : -1;
        const int ready = poll(m_fds.data(), m_fds.size(), timeout);
        if (ready > 0)
            return true;
        if (ready == 0) {
            // A time-out longer than poll() takes comes back early; go on.
            if (Clock::now() >= deadline)
                return deadlineIsEvent;
            continue;
        }
        if (errno != EINTR)
            throw Err(std::string("WaitObjectContainer: ") + SystemError("poll()", errno).what());
    }
}

}  // namespace CryptoPP

// Declared by Crypto++ but left to whoever supplies the wait container.
bool CryptoPP::Waitable::Wait(unsigned long milliseconds, CallStack const& callStack)
{
    WaitObjectContainer container;
    GetWaitObjects(container, callStack);
    return container.Wait(milliseconds);
}
