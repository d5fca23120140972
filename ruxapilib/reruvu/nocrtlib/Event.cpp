#include "ruxapilib/reruvu/nocrtlib/Event.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

// The eventfd counter is the state: non-zero means signalled. poll() only
// observes it, so the event stays set for every waiter until Reset() drains it.

Event::Event(bool initiallySet)
    : m_fd(eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)), m_pending(initiallySet ? 1 : 0)
{
    if (m_fd < 0)
        throw SystemError("eventfd()", errno);
}

Event::~Event()
{
    close(m_fd);
}

void Event::Set()
{
    m_pending.fetch_add(1);
    const std::uint64_t one = 1;
    // EAGAIN means the counter is at its maximum: the event is set anyway.
    // The write is the last thing done here: a waiter it wakes may end the
    // event's owner at once.
    while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Reset()
{
    std::uint64_t count = 0;
    ssize_t n;
    while ((n = read(m_fd, &count, sizeof count)) < 0 && errno == EINTR) {
    }
    if (n == sizeof count)
        m_pending.fetch_sub(count);
}

bool Event::IsSet() const
{
    return m_pending.load() > 0;
}

bool Event::Wait(int timeoutMs) const
{
    pollfd p{m_fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, timeoutMs);
        if (n >= 0)
            return n > 0;
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "poll()");
    }
}
