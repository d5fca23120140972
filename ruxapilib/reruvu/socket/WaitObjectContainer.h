#pragma once

// The set of things one thread waits for at once: readable or writable
// descriptors (sockets) and events, waited on together with one poll().
//
// Crypto++ still declares Waitable (every BufferedTransformation is one, and
// Redirector passes wait objects on) but only forward-declares this class;
// it is defined here, in namespace CryptoPP, so the library's own
// GetWaitObjects forwarding fills our container.
//
// A wait loop builds the set afresh for every wait: Clear(), let every
// Waitable add what it waits for, Wait(). An object that has work to do
// without waiting calls SetNoWait() instead, and the next Wait() returns at
// once. The container is used by one thread; the events in it may be set
// from any thread.

#include "ruxapilib/reruvu/socket/CallStack.h"
#include "ruxapilib/reruvu/socket/Tracer.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/misc.h>

#include <chrono>
#include <string>
#include <vector>

#include <poll.h>

class Event;

namespace CryptoPP {

class WaitObjectContainer : public NotCopyable
{
public:
    class Err : public Exception
    {
    public:
        explicit Err(const std::string& s) : Exception(IO_ERROR, s) {}
    };

    // How many wait objects one container takes; adding more throws Err.
    // Far more than one connection's worker ever waits on (a socket, a few
    // events, one or two per channel); it bounds a runaway wait set.
    static constexpr unsigned int MaxWaitObjects = 4096;

    // The tracer, when given, hears of no-wait loops; it must outlive the
    // container.
    explicit WaitObjectContainer(WaitObjectsTracer* tracer = nullptr);

    // Forgets every wait object, the no-wait request and the scheduled event.
    void Clear();

    void AddReadFd(int fd, CallStack const& callStack);
    void AddWriteFd(int fd, CallStack const& callStack);
    // Waits until the event is set. The event must outlive the wait.
    void AddEvent(const ::Event& event, CallStack const& callStack);

    // Makes the next Wait() return true at once.
    void SetNoWait(CallStack const& callStack);

    // Makes Wait() return true once this many milliseconds have passed;
    // the earliest of several scheduled events counts.
    void ScheduleEvent(double milliseconds, CallStack const& callStack);

    // Waits until a wait object is ready, a scheduled event is due or the
    // time runs out. 0 tests without waiting; INFINITE_TIME, or any value of
    // 0xFFFFFFFF or more, waits without limit. Returns whether anything is
    // ready (false: timed out). Waiting without limit on an empty container
    // could never end and throws Err instead.
    bool Wait(unsigned long milliseconds);

    // Number of descriptors and events added since the last Clear().
    size_t Count() const { return m_fds.size(); }

private:
    using Clock = std::chrono::steady_clock;

    void Add(int fd, short events);
    void DetectNoWaitLoop();

    WaitObjectsTracer* m_tracer;
    std::vector<pollfd> m_fds;
    bool m_noWait;
    bool m_eventScheduled;
    Clock::time_point m_eventTime;

    // No-wait loop detection: how many waits in a row were skipped because
    // the same caller asked not to wait.
    char const* m_noWaitInfo;
    char const* m_lastNoWaitInfo;
    unsigned long m_sameNoWaitCount;
    std::string m_noWaitText;
};

}  // namespace CryptoPP
