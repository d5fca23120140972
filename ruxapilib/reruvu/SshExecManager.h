#pragma once

// The exec client's session manager: turns the requests of the client's
// queue into session channels, at most a given number open at once, and
// its disconnect and shutdown instructions into the end of the wait loop;
// the host key decision goes to the client. Runs on the worker thread
// inside DoLoop; it reaches the queue only through its interface.

#include "ruxapilib/reruvu/SshExecQueue.h"
#include "ruxapilib/reruvu/SshExecSessionHost.h"
#include "ruxapilib/reruvu/ssh/HostKeyHandler.h"
#include "ruxapilib/reruvu/ssh/ManagerWithLoop.h"
#include "ruxapilib/reruvu/ssh/RequestResponseHandler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class SshExecAuthenticator;

class SshExecManager : public SSH::ManagerWithLoop, public SSH::HostKeyHandler
{
public:
    SshExecManager(SshExecSessionHost& host, SshExecQueue& queue, size_t channelLimit, SSH::TransportState& state,
                   SshExecAuthenticator& authenticator);
    ~SshExecManager() override;

    // The client decides, on every exchange of the session.
    bool VerifyHostKey(const CryptoPP::SecByteBlock& hostKey, const std::string& keyType,
                       bool reExchange) override;
    std::vector<std::string> PreferredKeyTypes() override;

    // The server refused a request's channel: at its own limit of
    // channels, or before it has freed the ones we closed (sshd frees them
    // only once it has handled all it read along with our CLOSE). The
    // request goes back to the front of the queue, and nothing starts until
    // one of our other channels has closed or, with none open, until the
    // server has answered a round trip, which it does only after that. A
    // request refused twice with no other channel open keeps its refusal
    // (false).
    bool RetryLater(const RefPtr<SshExecRequest>& request);

    // The session is ending with text: every request whose channel is
    // still open fails with it (its command did not finish in this
    // session), before the channels go with the manager.
    void FailRunningRequests(const std::string& text);

protected:
    unsigned int GetConnectionMaxWaitObjectCount() const override { return 1; }
    void GetConnectionWaitObjects(CryptoPP::WaitObjectContainer& container,
                                  CryptoPP::CallStack const& callStack) override;
    // Takes the queue's trigger: a disconnect or shutdown ends the session
    // (DisconnectInstruction, ShutdownInstruction).
    void ProcessConnection() override;
    // The server may not open channels to us.
    std::unique_ptr<SSH::Channel> CreateIncomingChannel(const std::string& channelType,
                                                        CryptoPP::BufferedTransformation& packet) override;
    // Gives queued requests channels, in queue order, while fewer than the
    // limit are open: a request that waits for idle starts only when no
    // channel is open, and nothing starts after an exclusive request until
    // its channel is gone.
    void OpenPendingChannels() override;

private:
    // Lifts the hold on starting requests once the server has answered.
    class RoundTrip : public SSH::RequestResponseHandler
    {
    public:
        explicit RoundTrip(size_t& startBelow) : m_startBelow(startBelow) {}
        bool CountsAsActivity() const override { return false; }
        void HandleResponse(SSH::Manager&, bool, CryptoPP::BufferedTransformation&) override;

    private:
        size_t& m_startBelow;
    };

    // Whether requests can start now: the service runs, the user is
    // authenticated, and no exclusive request's channel is open.
    bool CanStartRequests();

    SshExecSessionHost& m_host;
    SshExecQueue& m_queue;
    const size_t m_channelLimit;
    bool m_exclusiveRunning = false;
    // After a refusal, requests start only while fewer channels are open.
    size_t m_startBelow = SIZE_MAX;
    RoundTrip m_roundTrip{m_startBelow};
    // The last request refused with no other channel open.
    RefPtr<SshExecRequest> m_refusedAlone;
};
