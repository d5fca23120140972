#pragma once

// The exec client as the API library uses it: three blocking calls over the
// asynchronous worker of SshExecClient.
//
//     RefPtr<ThreadFinal<RuxSshExecClient>> client(new ThreadFinal<RuxSshExecClient>());
//     client->SetServer(HostAddress::FromText(address, 22));
//     client->SetUserName(user);
//     client->SetKeyFilePath(keyFile);
//     client->connect_x();                       // SshException 201
//     client->exec_x(line, response, out, err, timeoutSeconds);   // 202
//     client->disconnect_x();
//     ...
//     client->Shutdown();                        // before the last reference goes
//     client->WaitForWorkerEnd(5000);            // when the process is about to exit
//
// Failures are SshException: reason 201 ("Failure connecting: " and why)
// from connect_x, 202 from exec_x (a time-out, or the request's failure
// text). Log lines go to the library's "RuxAPI" category.
//
// The server's host key is checked against an OpenSSH known_hosts file
// (KnownHosts.h): SetKnownHostsFile, else $RUX_KNOWN_HOSTS, else
// ~/.ssh/known_hosts. A new host is recorded (info log line); a host whose
// recorded key of the same type differs ends the session with "host key
// verification failed", on the first exchange as on every re-exchange.

#include "ruxapilib/reruvu/SshExecClient.h"
#include "ruxapilib/reruvu/nocrtlib/CriticalSection.h"
#include "ruxapilib/reruvu/nocrtlib/Event.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class RuxSshExecClient : public SshExecClient
{
public:
    ~RuxSshExecClient() override;

    // Returns once the session is authenticated (at once when it already
    // is and has not been told to end); throws SshException 201 otherwise.
    void connect_x();
    // Asks the worker to end the session; does not wait. Requests still
    // queued fail.
    void disconnect_x();
    // Runs commandText and waits for it at most timeoutSeconds (0 or less:
    // only a request already done counts). stdoutText and stderrText get
    // the command's two streams; response gets standard output, or, when
    // standard error has text and standard output has no letter or digit,
    // "-1", a tab and standard error. Connects first when there is no
    // session. Throws SshException 202.
    void exec_x(std::string commandText, std::string& response, std::string& stdoutText, std::string& stderrText,
                std::int32_t timeoutSeconds);
    // Takes output chunks, in arrival order, out of a running request.
    using OutputHandler = std::function<void(std::vector<SshExecRequest::OutputChunk>& chunks)>;
    // The step under exec_x for callers that want the raw result: queues
    // the request (its command and options set) and waits for it as exec_x
    // does. On return the request has completed without failure; its
    // output chunks, exit status and exit signal are final. Throws
    // SshException 202 as exec_x. With onOutput, the output is handed over
    // while the command runs (every few milliseconds, and once more when it
    // has ended) instead of piling up in the request, which then keeps
    // none; what onOutput throws ends the wait.
    void run_x(const RefPtr<SshExecRequest>& request, std::int32_t timeoutSeconds,
               const OutputHandler& onOutput = nullptr);

    // The known_hosts file for later sessions; empty: the default.
    void SetKnownHostsFile(const std::string& path);

protected:
    // Only as ThreadFinal<RuxSshExecClient> (or a class derived from it).
    RuxSshExecClient();

    void TraceOutput(const std::string& text) override;
    void OnStateChange(std::int32_t oldState, std::int32_t newState) override;
    void OnSessionTerminated(const std::string& text) override;
    void OnFatalError(const std::string& text) override;
    bool VerifyHostKey(const CryptoPP::SecByteBlock& hostKeyBlob, const std::string& keyType,
                       bool isReExchange) override;
    // The key types on record for the host, so a known host is met with
    // the key we hold for it, as OpenSSH does.
    std::vector<std::string> PreferredHostKeyTypes() override;
    void OnExecStarted(RefPtr<SshExecRequest> request) override;

private:
    // The platform has no socket library to start; kept for the shape of
    // the construction (Socket::StartSockets is empty here).
    struct SocketsGuard
    {
        SocketsGuard();
        ~SocketsGuard();
    };

    // Returns once the state has left CONNECTED, or after one state-change
    // wait at most.
    void WaitWhileConnected();
    // Throws SshException 202 "Timed out waiting for response".
    void QueueAndWait(const RefPtr<SshExecRequest>& request, std::int32_t timeoutSeconds,
                      const OutputHandler& onOutput = nullptr);
    // Moves the output received so far out of the request into onOutput.
    static void HandOverOutput(SshExecRequest& request, const OutputHandler& onOutput);
    // Throws SshException 202 with the failure text of a failed request.
    static void ThrowIfFailed(SshExecRequest& request);

    void SetLastError(const std::string& text);
    std::string KnownHostsPath() const;
    std::string LastError() const;

    SocketsGuard m_sockets;
    // Guarded by the client's lock: the worker writes it, connect_x reads it.
    std::string m_lastError;
    Event m_stateChange;
    std::string m_knownHostsPath;
};
