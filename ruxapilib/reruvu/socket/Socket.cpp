/*
 * Wraps each socket system call the class offers, turning a failure into Socket::Err through
 * HandleError(), which reads errno at once. Ownership lives in m_s and m_own: AttachSocket(),
 * DetachSocket() and CloseSocket() move or drop the descriptor, and the destructor closes only an
 * owned one. Send(), Receive() and Accept() repeat the call after EINTR and report a would-block
 * as an ordinary result rather than an error.
 */
#include "ruxapilib/reruvu/socket/Socket.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace CryptoPP {

// The message comes from SystemError, as in the resolver's failures, and the descriptor is kept
// for the handler.
Socket::Err::Err(int s, const std::string& operation, int error)
    : OS_Error(IO_ERROR, SystemError(operation, error).what(), operation, error),
      m_s(s)
{
}

bool Socket::Err::IsPeerReset() const
{
    return m_errorCode == ECONNRESET || m_errorCode == EPIPE;
}

Socket::~Socket()
{
    if (m_own && m_s != InvalidSocket)
        close(m_s);
}

void Socket::AttachSocket(int s, bool own)
{
    // Attaching the descriptor already held only changes ownership; going through CloseSocket()
    // would close the very descriptor being kept.
    if (s == m_s) {
        m_own = own;
        return;
    }
    CloseSocket();
    m_s = s;
    m_own = own;
}

int Socket::DetachSocket()
{
    const int s = m_s;
    m_s = InvalidSocket;
    m_own = false;
    return s;
}

void Socket::CloseSocket()
{
    if (m_s == InvalidSocket)
        return;
    // Ownership is read before DetachSocket() clears it.
    const bool own = m_own;
    const int s = DetachSocket();
    // close() releases the descriptor even when it reports an error, and
    // nothing could be done about one here.
    if (own)
        close(s);
}

void Socket::Create(int type, int family)
{
    // On failure nothing changes: the current descriptor stays attached.
    const int s = socket(family, type | SOCK_CLOEXEC, 0);
    if (s < 0)
        throw Err(InvalidSocket, "socket()", errno);
    AttachSocket(s, true);
}

void Socket::SetNonBlocking(bool nonBlocking)
{
    const int flags = fcntl(m_s, F_GETFL);
    if (flags < 0)
        HandleError("fcntl()");
    const int wanted = nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    // F_SETFL is skipped when the flag already has the wanted value.
    if (wanted != flags && fcntl(m_s, F_SETFL, wanted) < 0)
        HandleError("fcntl()");
}

void Socket::SetOption(int level, int name, int value)
{
    if (setsockopt(m_s, level, name, &value, sizeof value) < 0)
        HandleError("setsockopt()");
}

void Socket::Bind(const sockaddr* address, socklen_t length)
{
    if (bind(m_s, address, length) < 0)
        HandleError("bind()");
}

void Socket::Listen(int backlog)
{
    if (listen(m_s, backlog) < 0)
        HandleError("listen()");
}

bool Socket::Connect(const sockaddr* address, socklen_t length)
{
    // A blocking socket returns here only once connected; a non-blocking one usually reports
    // EINPROGRESS and returns false.
    if (connect(m_s, address, length) == 0)
        return true;
    // An interrupted connect goes on in the background, as a non-blocking one does.
    if (errno == EINPROGRESS || errno == EINTR)
        return false;
    HandleError("connect()");
}

bool Socket::Accept(Socket& s, sockaddr* address, socklen_t* length)
{
    for (;;) {
        // EINTR repeats the call; EAGAIN on a non-blocking listener means no connection is
        // waiting.
        const int accepted = accept4(m_s, address, length, SOCK_CLOEXEC);
        if (accepted >= 0) {
            s.AttachSocket(accepted, true);
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return false;
        if (errno != EINTR)
            HandleError("accept()");
    }
}

void Socket::GetSockName(sockaddr* address, socklen_t* length) const
{
    if (getsockname(m_s, address, length) < 0)
        HandleError("getsockname()");
}

int Socket::GetPendingError()
{
    // After a non-blocking connect ends, this holds its outcome, such as ECONNREFUSED, or 0 when
    // connected.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(m_s, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        HandleError("getsockopt()");
    return error;
}

size_t Socket::Send(const byte* buffer, size_t length)
{
    for (;;) {
        // MSG_NOSIGNAL: a send after the peer is gone must raise an error, not SIGPIPE.
        const ssize_t sent = send(m_s, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<size_t>(sent);
        // A full send buffer is reported as 0 bytes, not an error, so callers wait for writability
        // and call again.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR)
            HandleError("send()");
    }
}

bool Socket::Receive(byte* buffer, size_t length, size_t& received)
{
    for (;;) {
        const ssize_t got = recv(m_s, buffer, length, MSG_DONTWAIT);
        // A count of 0 is the end of the stream and still returns true; only a would-block returns
        // false.
        if (got >= 0) {
            received = static_cast<size_t>(got);
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            received = 0;
            return false;
        }
        if (errno != EINTR)
            HandleError("recv()");
    }
}

void Socket::ShutDown(int how)
{
    if (shutdown(m_s, how) < 0)
        HandleError("shutdown()");
}

void Socket::HandleError(const char* operation) const
{
    // errno must still be that of the failed call, so nothing may run between that call and this.
    throw Err(m_s, operation, errno);
}

}  // namespace CryptoPP
