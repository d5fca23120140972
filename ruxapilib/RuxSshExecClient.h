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
// text). Log lines go to the library's "RuxAPI" category. Any number of
// threads may call connect_x and exec_x at once.
//
// The server's host key is checked against an OpenSSH known_hosts file
// (KnownHosts.h): SetKnownHostsFile, else $RUX_KNOWN_HOSTS, else
// ~/.ssh/known_hosts. A new host is recorded (info log line); any key
// KnownHosts refuses (another than the one on record, or one that cannot be
// recorded) ends the session with "host key verification failed" and the
// reason, on the first exchange as on every re-exchange.

#include "ruxapilib/reruvu/SshExecClient.h"
#include "ruxapilib/reruvu/nocrtlib/CriticalSection.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class RuxSshExecClient : public SshExecClient
{
public:
    // The most an answer may hold unless set otherwise: far beyond any
    // appliance answer, far below what would hurt the process.
    static constexpr std::uint32_t DefaultAnswerLimit = 16 * 1024 * 1024;
    // The longest connect_x waits for one attempt; the lower layers end a
    // stalled one sooner (their time-outs: 30 s per connect phase, 30 s for
    // the first data, keep-alives), this bounds one that trickles on.
    static constexpr int ConnectWaitMs = 150000;
    // The most output run_x with an output handler lets wait for the
    // handler; beyond it the server is held back by the channel's window.
    static constexpr std::uint32_t StreamedOutputHeld = 1024 * 1024;

    ~RuxSshExecClient() override;

    // Returns once the session is authenticated (at once when it already
    // is and has not been told to end); throws SshException 201 otherwise.
    // Callers on several threads share one attempt.
    void connect_x();
    // Asks the worker to end the session; does not wait. Requests still
    // queued fail; those made afterwards get a new session.
    void disconnect_x();
    // Runs commandText and waits for it at most timeoutSeconds (0 or less:
    // only a request already done counts). stdoutText and stderrText get
    // the command's two streams; response gets standard output, or, when
    // standard error has text and standard output has no letter or digit,
    // "-1", a tab and standard error. Connects first when there is no
    // session. Throws SshException 202, also when the command writes more
    // than the answer limit (its channel is then closed). A command that
    // has not started when the time-out passes never starts.
    void exec_x(std::string commandText, std::string& response, std::string& stdoutText, std::string& stderrText,
                std::int32_t timeoutSeconds);
    // Takes output chunks, in arrival order, out of a running request.
    using OutputHandler = std::function<void(std::vector<SshExecRequest::OutputChunk>& chunks)>;
    // The step under exec_x for callers that want the raw result: queues
    // the request (its command and options set) and waits for it as exec_x
    // does. On return the request has completed without failure; its
    // output chunks, exit status and exit signal are final. Throws
    // SshException 202 as exec_x. With onOutput, the output is handed over
    // while the command runs (as it arrives, and once more when it
    // has ended) instead of piling up in the request, which then keeps
    // none. A handler slower than the server holds the server back: the
    // request waits with at most StreamedOutputHeld bytes for it (its
    // maxHeld), the channel's window with at most Channel::MaxWindowTarget
    // more. What onOutput throws, and a time-out, abort the command and
    // end the wait.
    void run_x(const RefPtr<SshExecRequest>& request, std::int32_t timeoutSeconds,
               const OutputHandler& onOutput = nullptr);

    // The known_hosts file for later sessions; empty: the default.
    void SetKnownHostsFile(const std::string& path);
    // The most bytes exec_x takes from a command (both streams together).
    void SetAnswerLimit(std::uint32_t bytes);

protected:
    // Only as ThreadFinal<RuxSshExecClient> (or a class derived from it).
    RuxSshExecClient();

    void TraceOutput(const std::string& text) override;
    void OnStateChange(std::int32_t oldState, std::int32_t newState) override;
    // Throws HostKeyRefused with KnownHosts' verdict for a key it refuses.
    bool VerifyHostKey(const CryptoPP::SecByteBlock& hostKeyBlob, const std::string& algorithmName,
                       bool isReExchange) override;
    // The key types on record for the host, so a known host is met with
    // the key we hold for it, as OpenSSH does.
    std::vector<std::string> PreferredHostKeyTypes() override;
    void OnExecStarted(RefPtr<SshExecRequest> request) override;

private:
    // Throws SshException 202 "Timed out waiting for response".
    void QueueAndWait(const RefPtr<SshExecRequest>& request, std::int32_t timeoutSeconds,
                      const OutputHandler& onOutput = nullptr);
    // Moves the output received so far out of the request into onOutput.
    static void HandOverOutput(SshExecRequest& request, const OutputHandler& onOutput);
    // Throws SshException 202 with the failure text of a failed request.
    static void ThrowIfFailed(SshExecRequest& request);

    std::string KnownHostsPath() const;
    // Guarded by the client's lock.
    std::string m_knownHostsPath;
    std::uint32_t m_answerLimit = DefaultAnswerLimit;
};
