#pragma once

#include <atomic>
#include <cstdint>

// A manual-reset event that a poll()-based wait can watch next to sockets.
//
// Set() makes the event signalled until Reset(); while signalled, fd() is
// readable, so a wait container can put it into the same poll() set as the
// connection's sockets. Any thread may call any member; the descriptor is
// closed by the destructor.
class Event
{
public:
    // Creates the event non-signalled (or signalled when initiallySet).
    // Throws SystemError "eventfd() failed: ..." when the kernel refuses.
    explicit Event(bool initiallySet = false);
    ~Event();

    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();

    // Tests the state without waiting (and without a system call: wait
    // loops ask on every pass). It may report a Set() still under way,
    // a moment before fd() turns readable.
    bool IsSet() const;

    // Waits until the event is signalled or the time-out passes; a negative
    // time-out waits without limit. Returns whether the event is signalled.
    bool Wait(int timeoutMs) const;

    // Readable while the event is signalled. Do not read from or write to it.
    int fd() const { return m_fd; }

private:
    int m_fd;
    // Set() calls not yet drained by Reset(): counted before the counter
    // is written and taken off only what Reset() read from it, so a
    // readable descriptor always comes with a positive count.
    std::atomic<std::uint64_t> m_pending;
};
