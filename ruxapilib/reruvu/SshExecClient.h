#pragma once

// The engine of the exec client: one worker thread that owns the TCP
// connection and the whole SSH session, driven by other threads through
// instructions and queued requests.
//
// Application threads only post: an instruction (Connect, Disconnect,
// Shutdown; a new one replaces one not yet consumed) or a request
// (QueueRequest), each under the client's lock, and then signal the
// trigger event. The worker wakes, reads what was posted and acts. Results
// come back through the request (its fields under its own lock, its done
// event) and through the notification hooks below, which the facade
// implements.
//
// Worker life: NOTRUNNING until a Connect or QueueRequest starts it, then
// DISCONNECTED (idle) -> CONNECTING (name resolution, TCP) -> HANDSHAKE
// (SSH version and key exchange, user authentication) -> CONNECTED, and
// back to DISCONNECTED when the session ends for whatever reason. It does
// not reconnect by itself: the next Connect or queued request does. A
// Shutdown ends the thread (NOTRUNNING); a later Connect starts a new one.
//
// Create objects only as ThreadFinal<MostDerived>, held by RefPtr. The
// owner calls Shutdown() before dropping its reference; the worker holds a
// reference of its own and the last one to let go destroys the client.
//
// Lock order: the client's lock, then a request's lock; never the reverse.

#include "ruxapilib/reruvu/SshExecRequest.h"
#include "ruxapilib/reruvu/nocrtlib/CriticalSection.h"
#include "ruxapilib/reruvu/nocrtlib/CryptBlock.h"
#include "ruxapilib/reruvu/nocrtlib/Event.h"
#include "ruxapilib/reruvu/nocrtlib/NoCopy.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"
#include "ruxapilib/reruvu/nocrtlib/ThreadObject.h"
#include "ruxapilib/reruvu/socket/HostAddress.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/secblock.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace SSH {
class TransportState;
}

class ConnectingSocket;
class SshExecAuthenticator;
class SshExecChannel;
class SshExecManager;
class SshExecTracer;

class SshExecClient : public ThreadObject, public NoCopy
{
public:
    enum State : std::int32_t {
        NOTRUNNING = 0,
        DISCONNECTED = 1,
        CONNECTING = 2,
        HANDSHAKE = 3,
        CONNECTED = 4,
    };

    enum Instruction : std::int32_t {
        INSTRUCTION_NONE = 0,
        INSTRUCTION_CONNECT = 1,
        INSTRUCTION_DISCONNECT = 2,
        INSTRUCTION_SHUTDOWN = 3,
    };

    // "NOTRUNNING" ... "CONNECTED"; "(unknown)" for any other value.
    static std::string StateName(std::int32_t state);

    // name becomes the application part of the SSH identification line.
    // Throws AException when the trigger event cannot be created or, for
    // the first live client of the process, the random source of the
    // foundation cannot be started.
    explicit SshExecClient(const std::string& name);
    ~SshExecClient() override;

    // ---- Settings (read when a session starts) -------------------------------
    void SetServer(const HostAddress& address);
    void SetUserName(const std::string& userName);
    // Not empty: public-key authentication with this key file; empty:
    // password authentication.
    void SetKeyFilePath(const std::string& path);
    void SetTraceLevel(std::int32_t level);
    // Kept sealed (RandomCryptBlock). Throws AException when sealing fails.
    void SetPassword(const std::string& password);
    // Name-lists replacing the engine's defaults; empty keeps the default.
    void SetEncryptionAlgorithms(const std::string& list);
    void SetMacAlgorithms(const std::string& list);
    void SetCompressionAlgorithms(const std::string& list);
    // Keep-alive times of later sessions in seconds (SSH::ManagerWithLoop::
    // SetKeepAliveTimes): idle interval (0: no keep-alives) and response
    // time-out, which also bounds the wait for the server's first data.
    // Defaults 60 and 30.
    void SetKeepAliveTimes(std::uint32_t intervalSeconds, std::uint32_t responseTimeoutSeconds);

    HostAddress GetServer() const;
    std::int32_t GetState() const;

    // ---- Instructions ------------------------------------------------------------
    // Each signals the trigger. Connect and QueueRequest start the worker
    // when it is not running (ThreadErr when it cannot be started);
    // Disconnect and Shutdown never start it and never wait.
    void Connect();
    void Disconnect();
    void Shutdown();
    // Runs the request in the current session, connecting first when there
    // is none. The request's options must be set before.
    void QueueRequest(const RefPtr<SshExecRequest>& request);

    // Waits at most timeoutMs until the worker thread has ended; true when
    // it has (or never ran). A program that is about to exit calls it after
    // Shutdown(): the worker may still be saying goodbye to the server (a
    // second at most), and must not meet the process's teardown.
    bool WaitForWorkerEnd(int timeoutMs) const;

protected:
    // ---- Notification hooks (worker thread) ----------------------------------
    // One trace line of the session.
    virtual void TraceOutput(const std::string& text) = 0;
    // Called with the client's lock held, once per real change.
    virtual void OnStateChange(std::int32_t oldState, std::int32_t newState) = 0;
    // A connection attempt or session ended with this text (not called for
    // an application's disconnect or shutdown). Lock not held.
    virtual void OnSessionTerminated(const std::string& text) = 0;
    // The worker's outer loop failed; the worker ends after this. Lock not
    // held.
    virtual void OnFatalError(const std::string& text) = 0;
    // The server's host key on the first exchange and on every re-exchange,
    // once it has signed the exchange; keyType is the blob's own type
    // ("ssh-rsa" also when it signed as rsa-sha2-512). True accepts it.
    // GetSessionServer() names the host. Lock not held.
    virtual bool VerifyHostKey(const CryptoPP::SecByteBlock& hostKeyBlob, const std::string& keyType,
                               bool isReExchange) = 0;
    // Host key types to ask the server for first, e.g. those on record for
    // GetSessionServer(); asked for every KEXINIT. None by default. Lock not
    // held.
    virtual std::vector<std::string> PreferredHostKeyTypes() { return {}; }
    // A queued request was given a channel; the reference is the
    // implementation's to keep or drop.
    virtual void OnExecStarted(RefPtr<SshExecRequest> request) = 0;
    // The user is authenticated; state shows what the session negotiated.
    // Runs just before the state becomes CONNECTED, lock not held; nothing
    // by default.
    virtual void OnSessionEstablished(const SSH::TransportState& state) { (void)state; }

    // The server the current (or last) connection attempt dialled.
    HostAddress GetSessionServer() const;

    // Whether a Connect is still waiting to be acted upon: its instruction
    // has been neither consumed by a session nor replaced.
    bool ConnectInstructionPending() const;
    // Whether a Disconnect or Shutdown is still waiting to be acted upon.
    bool EndInstructionPending() const;

    // The lock that guards settings, state, instruction and queue.
    CriticalSection& ClientLock() const { return m_lock; }

    void ThreadMain() override;

private:
    friend class SshExecAuthenticator;
    friend class SshExecManager;
    friend class SshExecTracer;

    // How an attempt or session ended, and where the worker goes next.
    struct SessionEnd
    {
        std::string text;
        bool report = true;      // a session end report, not an instruction
        bool endWorker = false;  // shutdown: the worker ends
    };

    // Lock held.
    void SetState(std::int32_t newState);
    void SetStateLocked(std::int32_t newState);
    // Fails and removes every queued request with text.
    void FailQueuedRequests(const std::string& text);
    // Starts the worker unless it runs; lock held.
    void EnsureWorker();

    // Worker steps.
    void GoIdle();
    // Waits for an instruction or a request; false when told to shut down.
    bool WaitForWork();
    // One connection attempt and its session; false when the worker ends.
    bool RunConnection(CryptoPP::RandomNumberGenerator& rng);
    SessionEnd ConnectAndRun(CryptoPP::RandomNumberGenerator& rng);
    // Drives the socket until it has connected or failed; an application
    // instruction abandons the attempt (filled into end, result false).
    bool DriveConnect(ConnectingSocket& socket, SessionEnd& end);
    SessionEnd RunSession(ConnectingSocket& socket, CryptoPP::RandomNumberGenerator& rng);
    // DoLoop, and how it ended; the manager still holds the session.
    SessionEnd RunLoop(SshExecManager& manager, ConnectingSocket& socket);
    void EndSession(const SessionEnd& end);
    // Sets NOTRUNNING and commits the worker to ending; with mayResume it
    // declines (false) when work arrived after a shutdown was consumed.
    bool FinishWorker(bool mayResume);

    const std::string m_name;
    Event m_trigger;

    mutable CriticalSection m_lock;
    std::int32_t m_traceLevel = 0;
    HostAddress m_server;
    std::string m_userName;
    std::string m_keyFilePath;
    RandomCryptBlock m_password;
    std::string m_encryptionAlgorithms;
    std::string m_macAlgorithms;
    std::string m_compressionAlgorithms;
    std::uint32_t m_keepAliveInterval = 60;
    std::uint32_t m_keepAliveResponseTimeout = 30;
    std::int32_t m_state = NOTRUNNING;
    std::int32_t m_instruction = INSTRUCTION_NONE;
    std::deque<RefPtr<SshExecRequest>> m_requests;
    HostAddress m_sessionServer;
    // The worker has passed its last use of the lock and is about to end.
    bool m_workerLeaving = false;
};
