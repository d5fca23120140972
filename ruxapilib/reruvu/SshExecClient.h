#pragma once

// The engine of the exec client: one worker thread that owns the TCP
// connection and the whole SSH session, driven by other threads through
// its queue (SshExecQueue): requests, waits for the session, and the
// instructions to end it.
//
// Application threads only post; the worker wakes on the queue's trigger,
// takes what was posted and acts. Results come back through the jobs (a
// request's fields under its own lock, its done event) and through the
// notification hooks below, which the facade implements.
//
// Worker life: NOTRUNNING until a Connect or QueueRequest starts it, then
// DISCONNECTED (idle) -> CONNECTING (name resolution, TCP) -> HANDSHAKE
// (SSH version and key exchange, user authentication) -> CONNECTED, and
// back to DISCONNECTED when the session ends for whatever reason. It does
// not reconnect by itself: a request or a Connect posted after the end
// does. A Shutdown ends the thread (NOTRUNNING); a later Connect starts a
// new one.
//
// Create objects only as ThreadFinal<MostDerived>, held by RefPtr. The
// owner calls Shutdown() before dropping its reference; the worker holds a
// reference of its own and the last one to let go destroys the client.
//
// Lock order: the client's lock, the queue's lock, then a job's lock;
// never the reverse.

#include "ruxapilib/reruvu/SshExecQueue.h"
#include "ruxapilib/reruvu/SshExecRequest.h"
#include "ruxapilib/reruvu/SshExecSessionHost.h"
#include "ruxapilib/reruvu/nocrtlib/CriticalSection.h"
#include "ruxapilib/reruvu/nocrtlib/CryptBlock.h"
#include "ruxapilib/reruvu/nocrtlib/NoCopy.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"
#include "ruxapilib/reruvu/nocrtlib/ThreadObject.h"
#include "ruxapilib/reruvu/socket/HostAddress.h"
#include "ruxapilib/reruvu/ssh/Manager.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/secblock.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace SSH {
class TransportState;
}

class ConnectingSocket;
class SshExecManager;

class SshExecClient : public ThreadObject, public NoCopy, private SshExecSessionHost
{
public:
    enum State : std::int32_t {
        NOTRUNNING = 0,
        DISCONNECTED = 1,
        CONNECTING = 2,
        HANDSHAKE = 3,
        CONNECTED = 4,
    };

    // Channels a session keeps open at most unless told otherwise; below
    // OpenSSH's default MaxSessions (10), so a second client of the same
    // user still gets a channel or two.
    static constexpr size_t DefaultChannelLimit = 8;
    // Keep-alive times unless set otherwise (SetKeepAliveTimes), seconds.
    static constexpr std::uint32_t DefaultKeepAliveInterval = 60;
    static constexpr std::uint32_t DefaultKeepAliveResponseTimeout = 30;

    // "NOTRUNNING" ... "CONNECTED"; "(unknown)" for any other value.
    static std::string StateName(std::int32_t state);

    // How an attempt or session ended.
    struct SessionEnd
    {
        std::string text;
        // The end instruction that ended it; END_NONE: it ended by itself,
        // and text is reported.
        SshExecQueue::End instruction = SshExecQueue::END_NONE;
    };
    // The words for a session's end by the exception error (what DoLoop
    // threw, or anything before); record, the session's disconnect record,
    // tells who closed it, when there was a session.
    static SessionEnd DescribeEnd(const std::exception_ptr& error, const SSH::Manager::DisconnectRecord* record);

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
    void SetKeepAliveTimes(std::uint32_t intervalSeconds, std::uint32_t responseTimeoutSeconds);
    // Most channels open at once (at least 1); further requests wait in
    // the queue for one to close. Servers refuse channels past their own
    // limit (OpenSSH: MaxSessions).
    void SetChannelLimit(size_t channels);

    HostAddress GetServer() const;
    std::int32_t GetState() const;

    // ---- Posting to the worker --------------------------------------------------
    // Connect and QueueRequest start the worker when it is not running
    // (ThreadErr when it cannot be started); Disconnect and Shutdown never
    // start it and never wait.
    //
    // Brings the session up unless it is. The job returned finishes once
    // the user is authenticated (at once when the session is up and not
    // told to end), or fails with the end of the attempt: its report, or an
    // empty text when an application's Disconnect or Shutdown ended it.
    RefPtr<SshExecJob> Connect();
    // End the session; requests and Connect jobs posted before fail with
    // the instruction's text, later ones are served by a new session.
    void Disconnect();
    void Shutdown();
    // Runs the request in the current session, connecting first when there
    // is none. The request's options must be set before.
    void QueueRequest(const RefPtr<SshExecRequest>& request);
    // Takes back a request that has not started yet; it finishes failed
    // with text. false when it has started (or finished) already.
    bool WithdrawRequest(const RefPtr<SshExecRequest>& request, const std::string& text);

    // Waits at most timeoutMs until the worker thread has ended and let go
    // of the client; true when it has (or never ran). A program that is
    // about to exit calls it after Shutdown(): the worker may still be
    // saying goodbye to the server (a second at most), and must not meet
    // the process's teardown.
    bool WaitForWorkerEnd(int timeoutMs) const;

protected:
    // ---- Notification hooks (worker thread) ----------------------------------
    // One trace line of the session.
    virtual void TraceOutput(const std::string& text) = 0;
    // Called with the client's lock held, once per real change.
    virtual void OnStateChange(std::int32_t oldState, std::int32_t newState) = 0;
    // A connection attempt or session ended with this text (not called for
    // an application's disconnect or shutdown), after the jobs it ended
    // have finished. Lock not held. Nothing by default.
    virtual void OnSessionTerminated(const std::string& text) { (void)text; }
    // The worker's outer loop failed; every job posted has failed with the
    // text, and the worker ends after this. Lock not held. Nothing by
    // default.
    virtual void OnFatalError(const std::string& text) { (void)text; }
    // The server's host key on the first exchange and on every re-exchange,
    // once it has signed the exchange; keyType is the blob's own type
    // ("ssh-rsa" also when it signed as rsa-sha2-512). True accepts it,
    // false refuses it, as does throwing HostKeyRefused with the reason the
    // report of the session's end gives. GetSessionServer() names the host.
    // Lock not held.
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

    // The lock that guards settings and state.
    CriticalSection& ClientLock() const { return m_lock; }

    void ThreadMain() override;

private:
    // Lock held.
    void SetState(std::int32_t newState);
    void SetStateLocked(std::int32_t newState);
    // Starts the worker unless it runs; lock held.
    void EnsureWorker();

    // Worker steps.
    // Waits for work, acting on end instructions while idle; false when
    // told to shut down. Leaves the state CONNECTING when there is work.
    bool WaitForWork();
    // One connection attempt and its session; false when the worker ends.
    bool RunConnection(CryptoPP::RandomNumberGenerator& rng);
    SessionEnd ConnectAndRun(CryptoPP::RandomNumberGenerator& rng);
    // Drives the socket until it has connected or failed; an application
    // instruction abandons the attempt (filled into end, result false).
    bool DriveConnect(ConnectingSocket& socket, SessionEnd& end);
    SessionEnd RunSession(ConnectingSocket& socket, CryptoPP::RandomNumberGenerator& rng);
    // The attempt or session is over: the state, the jobs it ends, the report.
    void EndSession(const SessionEnd& end);
    // Sets NOTRUNNING and commits the worker to ending; with mayResume it
    // declines (false) when work arrived after a shutdown was acted upon.
    bool FinishWorker(bool mayResume);

    // SshExecSessionHost
    void TraceLine(const std::string& text) override { TraceOutput(text); }
    bool HostKeyOffered(const CryptoPP::SecByteBlock& hostKeyBlob, const std::string& keyType,
                        bool isReExchange) override
    {
        return VerifyHostKey(hostKeyBlob, keyType, isReExchange);
    }
    std::vector<std::string> HostKeyTypesWanted() override { return PreferredHostKeyTypes(); }
    void UsePassword(const std::function<void(const unsigned char*, size_t)>& use) override;
    void SessionAuthenticated(const SSH::TransportState& state) override;
    void RequestStarted(const RefPtr<SshExecRequest>& request) override { OnExecStarted(request); }

    const std::string m_name;
    SshExecQueue m_queue;

    mutable CriticalSection m_lock;
    std::int32_t m_traceLevel = 0;
    HostAddress m_server;
    std::string m_userName;
    std::string m_keyFilePath;
    RandomCryptBlock m_password;
    std::string m_encryptionAlgorithms;
    std::string m_macAlgorithms;
    std::string m_compressionAlgorithms;
    std::uint32_t m_keepAliveInterval = DefaultKeepAliveInterval;
    std::uint32_t m_keepAliveResponseTimeout = DefaultKeepAliveResponseTimeout;
    size_t m_channelLimit = DefaultChannelLimit;
    std::int32_t m_state = NOTRUNNING;
    HostAddress m_sessionServer;
    // The worker has passed its last use of the lock and is about to end.
    bool m_workerLeaving = false;
};
