#pragma once

// The outgoing TCP connection of an SSH session, made without ever blocking
// the thread that drives it.
//
// A DNS name is resolved on a ResolveHostName thread, to IPv6 and IPv4
// addresses; each is tried in the resolver's order until one connects (a
// refused, unreachable or timed-out address passes on to the next; the
// last one's failure is the attempt's). The connect is non-blocking and its
// completion is the socket becoming writable. Each waiting phase
// (resolving, connecting to one address) has its own time budget, 30
// seconds from the moment it was entered. The object takes part in the caller's
// wait loop as a Waitable:
//
//     socket.SetTarget(address);
//     bool finished = socket.StartConnect();
//     while (!finished) {
//         container.Clear();
//         socket.GetWaitObjects(container, CallStack("caller", nullptr));
//         container.Wait(INFINITE_TIME);
//         finished = socket.ProcessConnect();
//     }
//
// The wait objects include a wake-up when the current phase's budget runs
// out, so such a loop always ends. Afterwards the state is CS_CONNECTED,
// with the socket and its source and sink ready for the SSH wait loop, or
// CS_FAILED with a context, a code and a description; nothing is thrown
// for connection failures. One object makes one attempt.

#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"
#include "ruxapilib/reruvu/nocrtlib/ThreadObject.h"
#include "ruxapilib/reruvu/socket/HostAddress.h"
#include "ruxapilib/reruvu/socket/ResolveHostName.h"
#include "ruxapilib/reruvu/socket/Socket.h"
#include "ruxapilib/reruvu/socket/SocketSink.h"
#include "ruxapilib/reruvu/socket/SocketSource.h"
#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/misc.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>

class ConnectingSocket : public CryptoPP::Waitable, public CryptoPP::NotCopyable
{
public:
    enum State : std::int32_t {
        CS_NOT_STARTED = 0,
        CS_RESOLVING = 1,
        CS_RESOLVED = 2,  // passing state
        CS_CONNECT = 3,   // passing state
        CS_CONNECTING = 4,
        CS_CONNECTED = 5,
        CS_FAILED = 6,
    };

    // Error codes of this layer's own failures.
    static constexpr std::int32_t ErrorFail = static_cast<std::int32_t>(0x80004005u);
    static constexpr std::int32_t ErrorInvalidArgument = static_cast<std::int32_t>(0x80070057u);
    static constexpr std::int32_t ErrorUnexpected = static_cast<std::int32_t>(0x8000FFFFu);

    ConnectingSocket();
    // Closes the socket; a resolver still running finishes on its own.
    ~ConnectingSocket() override;

    // The SSH server; must be IP4, IP6 or DNSNAME.
    void SetTarget(const HostAddress& address) { m_target = address; }

    // Returns true when the attempt has already finished (connected or
    // failed), false when the caller must wait and call ProcessConnect().
    bool StartConnect();
    // Goes on as far as possible without blocking; true when finished.
    bool ProcessConnect();

    // StartConnect() and the loop above on the calling thread, for callers
    // with nothing else to wait for. True when connected.
    bool RunToCompletion();

    unsigned int GetMaxWaitObjectCount() const override { return 2; }
    void GetWaitObjects(CryptoPP::WaitObjectContainer& container, CryptoPP::CallStack const& callStack) override;

    std::int32_t GetState() const { return m_state; }
    const std::string& GetErrorContext() const { return m_errorContext; }
    std::int32_t GetErrorCode() const { return m_errorCode; }
    const std::string& GetErrorDesc() const { return m_errorDesc; }

    // For the SSH wait loop, once connected.
    CryptoPP::Socket& GetSocket() { return m_socket; }
    CryptoPP::SocketSource& GetSource() { return m_source; }
    CryptoPP::SocketSink& GetSink() { return m_sink; }

    // The budget of each waiting phase, 30 seconds unless a test shortens it.
    void SetPhaseTimeout(int seconds) { m_phaseTimeout = seconds; }

private:
    using Clock = std::chrono::steady_clock;

    // Records the failure; an empty description becomes the context,
    // " failed: " and the system's text of the code.
    void SetError(const std::string& context, std::int32_t code, const std::string& description);
    void EnterPhase(std::int32_t state);
    // Creates the socket and starts the connect to the current address.
    void Connect();
    // The connect has completed one way or the other.
    void CheckConnected();
    // After a failed address: true (state CS_CONNECT, the error cleared)
    // when another is left to try.
    bool NextAddress();

    std::int32_t m_state = CS_NOT_STARTED;
    HostAddress m_target;
    HostAddress m_connectTo;
    // The addresses to try, in order, and the one being tried.
    std::vector<sockaddr_storage> m_connectToAddresses;
    std::size_t m_current = 0;
    Clock::time_point m_phaseStart;
    int m_phaseTimeout = 30;
    RefPtr<ThreadFinal<ResolveHostName>> m_resolver;
    CryptoPP::Socket m_socket;
    CryptoPP::SocketSource m_source;
    CryptoPP::SocketSink m_sink;
    std::string m_errorContext;
    std::int32_t m_errorCode = 0;
    std::string m_errorDesc;
};
