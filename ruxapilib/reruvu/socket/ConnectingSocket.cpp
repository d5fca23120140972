/*
 * Drives an outgoing non-blocking TCP connection as a state machine. StartConnect() checks the
 * target and either starts a resolver thread for a host name or takes the one literal address.
 * ProcessConnect(), called after each wait, moves from resolving to connecting to connected, and
 * on a failure or a timeout it moves on to the next address. EnterPhase() starts each phase's
 * clock. GetWaitObjects() tells the caller's container what should wake it. RunToCompletion()
 * shows the required order.
 */
#include "ruxapilib/reruvu/socket/ConnectingSocket.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

using CryptoPP::CallStack;

// The sink starts without a socket. Connect() or CheckConnected() attaches one once the connection
// is up.
ConnectingSocket::ConnectingSocket() : m_sink(CryptoPP::Socket::InvalidSocket, 0, 16384) {}

ConnectingSocket::~ConnectingSocket()
{
    // Source and sink let go of the descriptor before it is closed.
    m_source.DetachSocket();
    m_sink.DetachSocket();
    m_socket.CloseSocket();
}

void ConnectingSocket::SetError(const std::string& context, std::int32_t code, const std::string& description)
{
    m_state = CS_FAILED;
    m_errorContext = context;
    m_errorCode = code;
    // An empty description becomes "<context> failed: " followed by the code's system text.
    m_errorDesc = description.empty() ? SystemError(context, code).what() : description;
}

void ConnectingSocket::EnterPhase(std::int32_t state)
{
    m_state = state;
    m_phaseStart = Clock::now();
}

bool ConnectingSocket::StartConnect()
{
    // A repeated call marks the object failed and reports it finished.
    if (m_state != CS_NOT_STARTED) {
        SetError("StartConnect()", ErrorFail, "StartConnect() cannot be called more than once on the same object");
        return true;
    }
    const std::int32_t type = m_target.GetType();
    if (type != HostAddress::IP4 && type != HostAddress::IP6 && type != HostAddress::DNSNAME) {
        SetError("StartConnect()", ErrorInvalidArgument,
                 "StartConnect() - target address type must be IP4, IP6 or DNSNAME");
        return true;
    }
    // Kept for the port, which ProcessConnect() later writes into the resolved addresses.
    m_connectTo = m_target;
    if (type == HostAddress::DNSNAME) {
        m_resolver = MakeRef<ThreadFinal<ResolveHostName>>();
        m_resolver->SetHost(m_connectTo.ToString());
        try {
            m_resolver->StartThread();
        } catch (const ThreadErr& e) {
            SetError("StartThread()", ErrorFail, e.what());
            return true;
        }
        EnterPhase(CS_RESOLVING);
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    m_connectTo.ToSocketAddress(address, length);
    // A literal address becomes a one-entry list, so the same connect loop and NextAddress() serve
    // both paths.
    m_connectToAddresses.assign(1, address);
    m_state = CS_RESOLVED;
    return ProcessConnect();
}

bool ConnectingSocket::ProcessConnect()
{
    if (m_state == CS_CONNECTED || m_state == CS_FAILED)
        return true;

    // The event is set only once the resolver thread has ended, so its results can be read.
    if (m_state == CS_RESOLVING && m_resolver->ThreadFinishedEvent().IsSet()) {
        m_connectToAddresses =
            m_resolver->Succeeded() ? m_resolver->GetAddresses() : std::vector<sockaddr_storage>();
        if (m_connectToAddresses.empty()) {
            SetError("Resolving connect-to address", m_resolver->GetErrorCode(),
                     "Error resolving connect-to address: " + m_resolver->GetErrorDesc());
            return true;
        }
        // The target's port, in network byte order, goes into each resolved address, IPv6 or IPv4
        // by family.
        const auto port = htons(static_cast<std::uint16_t>(m_connectTo.GetPort()));
        for (sockaddr_storage& address : m_connectToAddresses) {
            if (address.ss_family == AF_INET6)
                reinterpret_cast<sockaddr_in6&>(address).sin6_port = port;
            else
                reinterpret_cast<sockaddr_in&>(address).sin_port = port;
        }
        m_state = CS_RESOLVED;
    }
    if (m_state == CS_RESOLVED)
        m_state = CS_CONNECT;
    for (;;) {
        if (m_state == CS_CONNECT)
            Connect();
        if (m_state == CS_CONNECTING) {
            // A zero timeout makes poll() only check writability, never block.
            pollfd writable{m_socket.GetSocket(), POLLOUT, 0};
            if (poll(&writable, 1, 0) > 0)
                CheckConnected();
        }
        if (m_state == CS_CONNECTED)
            return true;
        if (m_state == CS_FAILED) {
            // NextAddress() clears the error and sets CS_CONNECT, so the loop connects again at
            // once.
            if (NextAddress())
                continue;
            return true;
        }
        // Still pending: fall through to the timeout check.
        break;
    }

    // Whole seconds, truncated. With a timeout of 10, 10.9 s counts as 10 and passes; 11.0 s
    // counts as 11 and times out.
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_phaseStart);
    if (elapsed.count() > m_phaseTimeout) {
        const char* phase = m_state == CS_RESOLVING    ? "resolving connect-to address"
                            : m_state == CS_CONNECTING ? "establishing TCP/IP connection"
                                                       : "in unrecognized state";
        SetError("Timeout check", ErrorFail, std::string("Connection attempt timed out while ") + phase);
        // An address that does not answer gives way to the next one.
        if (NextAddress())
            return ProcessConnect();
        return true;
    }
    return false;
}

bool ConnectingSocket::NextAddress()
{
    // False when no address is left to try.
    if (m_connectToAddresses.empty() || m_current + 1 >= m_connectToAddresses.size())
        return false;
    ++m_current;
    m_source.DetachSocket();
    m_sink.DetachSocket();
    m_socket.CloseSocket();
    m_errorContext.clear();
    m_errorCode = 0;
    m_errorDesc.clear();
    m_state = CS_CONNECT;
    return true;
}

bool ConnectingSocket::RunToCompletion()
{
    bool finished = StartConnect();
    CryptoPP::WaitObjectContainer container;
    while (!finished) {
        container.Clear();
        GetWaitObjects(container, CallStack("ConnectingSocket::RunToCompletion()", nullptr));
        // Waits until the resolver, the socket or the phase deadline wakes the loop.
        container.Wait(CryptoPP::INFINITE_TIME);
        finished = ProcessConnect();
    }
    return m_state == CS_CONNECTED;
}

void ConnectingSocket::Connect()
{
    try {
        // The socket's family follows the current address.
        m_socket.Create(SOCK_STREAM, m_connectToAddresses[m_current].ss_family);
        // Makes the connect below return at once; its completion is the
        // socket becoming writable.
        m_socket.SetNonBlocking(true);
    } catch (const CryptoPP::Socket::Err& e) {
        SetError(e.GetOperation(), e.GetErrorCode(), "");
        return;
    }
    bool connected = false;
    try {
        const sockaddr_storage& address = m_connectToAddresses[m_current];
        // The length must match the family, or the connect would read the wrong structure size.
        const socklen_t length = address.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        connected = m_socket.Connect(reinterpret_cast<const sockaddr*>(&address), length);
    } catch (const CryptoPP::Socket::Err& e) {
        // A non-blocking connect may also report its outcome at once
        // (a refusal on the loopback does); it is the same outcome.
        SetError("Connect()", e.GetErrorCode(), "");
        return;
    }
    // The connect completed at once, so no wait for writability is needed.
    if (connected) {
        m_source.AttachSocket(m_socket.GetSocket());
        m_sink.AttachSocket(m_socket.GetSocket());
        m_state = CS_CONNECTED;
        return;
    }
    EnterPhase(CS_CONNECTING);
}

void ConnectingSocket::CheckConnected()
{
    int error = 0;
    try {
        error = m_socket.GetPendingError();
    } catch (const CryptoPP::Socket::Err& e) {
        SetError(e.GetOperation(), e.GetErrorCode(), "");
        return;
    }
    if (error != 0) {
        SetError("Connect()", error, "");
        return;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Writability with no pending error is confirmed by asking for the peer, which succeeds only
    // on a connected socket.
    if (getpeername(m_socket.GetSocket(), reinterpret_cast<sockaddr*>(&peer), &length) < 0) {
        SetError("Checking connect state", ErrorUnexpected,
                 "Connect event signaled but getpeername() did not report a connection");
        return;
    }
    m_source.AttachSocket(m_socket.GetSocket());
    m_sink.AttachSocket(m_socket.GetSocket());
    m_state = CS_CONNECTED;
}

void ConnectingSocket::GetWaitObjects(CryptoPP::WaitObjectContainer& container, CallStack const& callStack)
{
    // Wakes the caller when the phase's budget is used up (a second past
    // it, since whole seconds over the budget count).
    const auto budgetEnd = [this] {
        // Milliseconds from now until the phase start plus timeout plus one second, matching the
        // truncating check in ProcessConnect().
        const auto end = m_phaseStart + std::chrono::seconds(m_phaseTimeout + 1);
        return std::chrono::duration<double, std::milli>(end - Clock::now()).count();
    };
    switch (m_state) {
    case CS_RESOLVING:
        container.AddEvent(m_resolver->ThreadFinishedEvent(),
                           CallStack("ConnectingSocket::GetWaitObjects() - resolving", &callStack));
        container.ScheduleEvent(budgetEnd(), CallStack("ConnectingSocket::GetWaitObjects() - resolving", &callStack));
        break;
    case CS_CONNECTING:
        container.AddWriteFd(m_socket.GetSocket(), CallStack("ConnectingSocket::GetWaitObjects() - connecting", &callStack));
        container.ScheduleEvent(budgetEnd(), CallStack("ConnectingSocket::GetWaitObjects() - connecting", &callStack));
        break;
    case CS_CONNECTED:
        m_sink.GetWaitObjects(container, CallStack("ConnectingSocket::GetWaitObjects() - connection sink", &callStack));
        m_source.GetWaitObjects(container, CallStack("ConnectingSocket::GetWaitObjects() - connection source", &callStack));
        break;
    case CS_NOT_STARTED:
    case CS_FAILED:
        break;
    // Any other state makes the wait return at once, so ProcessConnect() runs again without
    // waiting.
    default:
        container.SetNoWait(CallStack("ConnectingSocket::GetWaitObjects() - other", &callStack));
        break;
    }
}
