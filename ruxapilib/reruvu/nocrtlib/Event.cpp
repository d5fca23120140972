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
    : m_fd(eventfd(initiallySet ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK)), m_set(initiallySet)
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
    std::lock_guard<std::mutex> guard(m_change);
    m_set = true;
    const std::uint64_t one = 1;
    // EAGAIN means the counter is at its maximum: the event is set anyway.
    while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Reset()
{
    std::lock_guard<std::mutex> guard(m_change);
    m_set = false;
    std::uint64_t count;
    while (read(m_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool Event::IsSet() const
{
    return m_set;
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
