#pragma once

// Sessions of our client against real servers (sshd, asyncssh): a client
// record with the Diffie-Hellman handler, a manager that can keep traffic
// flowing, open channels and stop on a condition, and the user
// authentication a logged-in session needs.

#include "ruxapilib/reruvu/socket/ConnectingSocket.h"
#include "ruxapilib/reruvu/ssh/ClientDhKexHandler.h"
#include "ruxapilib/reruvu/ssh/LoginAuthenticator.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/UserKey.h"
#include "ruxapilib/reruvu/sshkeys/Signing.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <cryptopp/queue.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace SshTest {

// A client's record with the engine's key exchange handler.
struct KexClient : ClientRecord<>
{
    explicit KexClient(int traceLevel = 1) : ClientRecord(ClientOptions::Traced(traceLevel, true)) {}
};

// The library's login for tests that need a logged-in session: the key
// file's public key (imported without a passphrase and signed when the
// service starts, as the exec client does) or, without a key file, the
// password. A failure ends the session with "Authentication failed" unless
// countFailures is set; then it is only counted.
class SessionTestAuthenticator : public SSH::LoginAuthenticator
{
public:
    SessionTestAuthenticator(std::string keyFile, std::string user, std::string password = "")
        : LoginAuthenticator(std::move(user)), m_keyFile(std::move(keyFile)), m_password(std::move(password))
    {
    }

    void BeginAuthentication() override
    {
        if (m_keyFile.empty()) {
            SendPassword(reinterpret_cast<const CryptoPP::byte*>(m_password.data()), m_password.size());
            return;
        }
        SshKeys::NoPassphraseInterface noPassphrase;
        SendKey(*SshKeys::UserKey::Load(m_keyFile, noPassphrase, ""));
    }
    void OnUserAuthFailure(const std::string&, bool) override
    {
        ++failures;
        if (!countFailures)
            throw std::runtime_error("Authentication failed");
    }

    bool countFailures = false;
    int failures = 0;

private:
    std::string m_keyFile;
    std::string m_password;
};

// Sends "none" requests one after another, each after the failure answer
// to the last and each with ignore messages before it, until `requests`
// failures are in: traffic both ways on a server that accepts nobody.
class NoneRequestsAuthenticator : public SSH::Authenticator
{
public:
    explicit NoneRequestsAuthenticator(int requests_) : requests(requests_) {}

    void BeginAuthentication() override { SendRequest(); }
    bool ProcessUserAuthPacket(CryptoPP::BufferedTransformation& message) override
    {
        CryptoPP::byte number = 0;
        message.Peek(number);
        message.Skip();
        if (number != SSH::SSH_MSG_USERAUTH_FAILURE)
            return number == SSH::SSH_MSG_USERAUTH_BANNER;
        if (++failures < requests)
            SendRequest();
        return true;
    }
    const int requests;
    int failures = 0;

private:
    void SendRequest()
    {
        SSH::Manager& manager = *GetManager();
        for (int i = 0; i < 2; ++i) {
            SSH::WriteByte(manager.Out(), SSH::SSH_MSG_IGNORE);
            SSH::WriteString(manager.Out(), "padding that repeats, padding that repeats, padding that repeats");
            manager.EndMessage();
        }
        SSH::WriteByte(manager.Out(), SSH::SSH_MSG_USERAUTH_REQUEST);
        SSH::WriteString(manager.Out(), "nobody");
        SSH::WriteString(manager.Out(), "ssh-connection");
        SSH::WriteString(manager.Out(), "none");
        manager.EndMessage();
    }
};

// A wait-loop manager that stops (a disconnect by application) once
// stopWhen holds, records the key exchange rounds, and, once
// authenticated, can keep global requests and padding flowing.
class SessionManager : public SSH::ManagerUntilDone
{
public:
    using ManagerUntilDone::ManagerUntilDone;
    using ManagerWithLoop::SetRekeyLimits;
    // Requests still unanswered when the session stops hold our counter.
    ~SessionManager() override { ReleasePendingGlobalRequests(); }

    std::function<bool()> stopWhen;
    // Runs once, when channels may first be opened (authenticated).
    std::function<void(SessionManager&)> openChannels;
    // Channel open requests of the peer (all refused).
    int incomingOpens = 0;
    // Global requests kept outstanding while authenticated and not in a key
    // exchange, each after an ignore message of `padding` bytes; 0: none.
    int outstandingRequests = 0;
    size_t padding = 0;
    int requestsSent = 0;
    int responsesReceived = 0;
    // "start <count> kind <kind>" per round.
    std::vector<std::string> kexRounds;

protected:
    bool Done() override { return stopWhen && stopWhen(); }
    void GetConnectionWaitObjects(CryptoPP::WaitObjectContainer& container,
                                  CryptoPP::CallStack const& callStack) override
    {
        ManagerUntilDone::GetConnectionWaitObjects(container, callStack);
        if (MaySendTraffic())
            container.SetNoWait(CryptoPP::CallStack("SessionManager - traffic", &callStack));
    }
    void ProcessConnection() override
    {
        ManagerUntilDone::ProcessConnection();
        if (!MaySendTraffic())
            return;
        if (padding) {
            SSH::WriteByte(Out(), SSH::SSH_MSG_IGNORE);
            SSH::WriteString(Out(), std::string(padding, 'p'));
            EndMessage();
        }
        SendGlobalRequest("no-such-request@rux.test", nullptr, 0, &m_counter);
        ++requestsSent;
    }
    std::unique_ptr<SSH::Channel> CreateIncomingChannel(const std::string&,
                                                        CryptoPP::BufferedTransformation&) override
    {
        ++incomingOpens;
        return nullptr;
    }
    void OpenPendingChannels() override
    {
        if (!openChannels)
            return;
        auto open = std::move(openChannels);
        openChannels = nullptr;
        open(*this);
    }
    void OnKexStart(CryptoPP::word32 count, int kind) override
    {
        kexRounds.push_back("start " + std::to_string(count) + " kind " + std::to_string(kind));
    }

private:
    struct Counter : SSH::RequestResponseHandler
    {
        explicit Counter(SessionManager& m) : manager(m) {}
        void HandleResponse(SSH::Manager&, bool, CryptoPP::BufferedTransformation&) override
        {
            ++manager.responsesReceived;
        }
        SessionManager& manager;
    };

    // Connection-layer messages may go out only while no key exchange runs.
    bool MaySendTraffic()
    {
        return outstandingRequests > 0 && GetAuthenticator().IsAuthenticated()
               && GetTransportState().outState == SSH::OutState::OUT_SERVICE_STARTED
               && requestsSent - responsesReceived < outstandingRequests;
    }

    Counter m_counter{*this};
};

struct SessionOutcome
{
    // "stopped" (stopWhen held), "cause", "remote disconnect", "not responding"
    std::string kind;
    std::string description;
};

// Connects to address:22 and runs the session until DoLoop ends.
inline SessionOutcome RunSession(SSH::ManagerWithLoop& manager, const std::string& address)
{
    SessionOutcome outcome;
    ConnectingSocket socket;
    socket.SetTarget(HostAddress::FromText(address, 22));
    if (!socket.RunToCompletion())
        return {"cause", "connect: " + socket.GetErrorDesc()};
    try {
        manager.DoLoop(socket.GetSocket(), socket.GetSource(), socket.GetSink(),
                       SSH::BuildVersionInfo("rux test", false));
    } catch (const SSH::RemoteNotResponding&) {
        outcome.kind = "not responding";
    } catch (const SSH::RemoteDisconnect&) {
        outcome.kind = "remote disconnect";
        outcome.description = manager.GetDisconnectRecord().description;
    } catch (const SSH::CauseToDisconnect& e) {
        const bool ours = e.ReasonCode() == SSH::SSH_DISCONNECT_BY_APPLICATION && e.Description().empty();
        outcome.kind = ours ? "stopped" : "cause";
        outcome.description = e.Description();
    } catch (const std::exception& e) {
        outcome.kind = "cause";
        outcome.description = e.what();
    }
    return outcome;
}

}  // namespace SshTest
