#pragma once

// The exec client's session manager: turns the client's queued requests
// into session channels and its disconnect and shutdown instructions into
// the end of the wait loop, and hands the host key decision to the client.
// Runs on the worker thread inside DoLoop; it reaches the client's
// instruction and queue only under the client's lock.

#include "ruxapilib/reruvu/ssh/HostKeyHandler.h"
#include "ruxapilib/reruvu/ssh/ManagerWithLoop.h"

#include <memory>
#include <string>

class SshExecAuthenticator;
class SshExecClient;

class SshExecManager : public SSH::ManagerWithLoop, public SSH::HostKeyHandler
{
public:
    SshExecManager(SshExecClient& client, SSH::TransportState& state, SshExecAuthenticator& authenticator);

    // The client decides, on every exchange of the session.
    bool VerifyHostKey(const CryptoPP::SecByteBlock& hostKey, const std::string& keyType,
                       bool reExchange) override;
    std::vector<std::string> PreferredKeyTypes() override;

    // The session is ending with text: every request whose channel is
    // still open fails with it (its command did not finish in this
    // session), before the channels go with the manager.
    void FailRunningRequests(const std::string& text);

protected:
    unsigned int GetConnectionMaxWaitObjectCount() const override { return 1; }
    void GetConnectionWaitObjects(CryptoPP::WaitObjectContainer& container,
                                  CryptoPP::CallStack const& callStack) override;
    // Consumes the client's trigger: a connect instruction is done by now,
    // disconnect and shutdown end the session (DisconnectInstruction,
    // ShutdownInstruction).
    void ProcessConnection() override;
    // The server may not open channels to us.
    std::unique_ptr<SSH::Channel> CreateIncomingChannel(const std::string& channelType,
                                                        CryptoPP::BufferedTransformation& packet) override;
    // Gives queued requests channels, in queue order: a request that waits
    // for idle starts only when no channel is open, and nothing starts
    // after an exclusive request until its channel is gone.
    void OpenPendingChannels() override;

private:
    // Whether the output phase can start requests now: the service runs
    // and the user is authenticated.
    bool CanOpenChannels();
    // An exclusive request's channel is still open.
    bool ExclusiveRunning();

    SshExecClient& m_client;
    bool m_exclusiveRunning = false;
};
