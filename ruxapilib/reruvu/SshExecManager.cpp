#include "ruxapilib/reruvu/SshExecManager.h"

#include "ruxapilib/reruvu/ExecInstruction.h"
#include "ruxapilib/reruvu/SshExecAuthenticator.h"
#include "ruxapilib/reruvu/SshExecChannel.h"
#include "ruxapilib/reruvu/SshExecClient.h"

SshExecManager::SshExecManager(SshExecClient& client, SSH::TransportState& state,
                               SshExecAuthenticator& authenticator)
    : ManagerWithLoop(state, authenticator), m_client(client)
{
}

bool SshExecManager::VerifyHostKey(const CryptoPP::SecByteBlock& hostKey, const std::string& keyType,
                                   bool reExchange)
{
    return m_client.VerifyHostKey(hostKey, keyType, reExchange);
}

std::vector<std::string> SshExecManager::PreferredKeyTypes()
{
    return m_client.PreferredHostKeyTypes();
}

bool SshExecManager::CanOpenChannels()
{
    return GetTransportState().outState == SSH::OutState::OUT_SERVICE_STARTED &&
           GetAuthenticator().IsAuthenticated();
}

bool SshExecManager::ExclusiveRunning()
{
    if (m_exclusiveRunning && GetChannelCount() == 0)
        m_exclusiveRunning = false;
    return m_exclusiveRunning;
}

void SshExecManager::GetConnectionWaitObjects(CryptoPP::WaitObjectContainer& container,
                                              CryptoPP::CallStack const& callStack)
{
    // Queued requests that could start make the loop go on to its output
    // phase at once. Before authentication they cannot, and the loop
    // waits for the handshake's messages instead of spinning.
    if (!ExclusiveRunning() && CanOpenChannels()) {
        CriticalSectionLock lock(m_client.m_lock);
        if (!m_client.m_requests.empty()) {
            if (!m_client.m_requests.front()->waitForIdle) {
                container.SetNoWait(CryptoPP::CallStack(
                    "SshExecManager::GetConnectionWaitObjects() - have reqs, no need to wait for prev", &callStack));
                return;
            }
            if (GetChannelCount() == 0) {
                container.SetNoWait(CryptoPP::CallStack(
                    "SshExecManager::GetConnectionWaitObjects() - have reqs, no active channels", &callStack));
                return;
            }
        }
    }
    container.AddEvent(m_client.m_trigger,
                       CryptoPP::CallStack("SshExecManager::GetConnectionWaitObjects() - trigger", &callStack));
}

void SshExecManager::ProcessConnection()
{
    if (!m_client.m_trigger.IsSet())
        return;
    CriticalSectionLock lock(m_client.m_lock);
    m_client.m_trigger.Reset();
    switch (m_client.m_instruction) {
    case SshExecClient::INSTRUCTION_CONNECT:
        m_client.m_instruction = SshExecClient::INSTRUCTION_NONE;
        break;
    case SshExecClient::INSTRUCTION_DISCONNECT:
        throw DisconnectInstruction();
    case SshExecClient::INSTRUCTION_SHUTDOWN:
        throw ShutdownInstruction();
    default:
        break;
    }
}

std::unique_ptr<SSH::Channel> SshExecManager::CreateIncomingChannel(const std::string&,
                                                                    CryptoPP::BufferedTransformation&)
{
    return nullptr;
}

void SshExecManager::OpenPendingChannels()
{
    if (ExclusiveRunning())
        return;
    CriticalSectionLock lock(m_client.m_lock);
    while (!m_client.m_requests.empty()) {
        const RefPtr<SshExecRequest> request = m_client.m_requests.front();
        if (request->waitForIdle && GetChannelCount() > 0)
            return;
        try {
            auto channel = std::make_unique<SshExecChannel>(request, *this);
            SshExecChannel& added = *channel;
            AddChannel(std::move(channel));
            added.SetAdded();
            SendChannelOpen(added);
            m_exclusiveRunning = request->exclusive;
            m_client.OnExecStarted(request);
        } catch (const SSH::Manager::TooManyWaitObjects&) {
            CriticalSectionLock requestLock(request->lock);
            request->failed = true;
            request->failureText = "Cannot execute at this time, too many exec requests already being processed";
            request->m_doneEvent.Set();
        }
        m_client.m_requests.pop_front();
        if (m_exclusiveRunning)
            return;
    }
}

void SshExecManager::FailRunningRequests(const std::string& text)
{
    size_t found = 0;
    for (CryptoPP::word32 number = 0; found < GetChannelCount(); ++number) {
        SSH::Channel* any = GetChannel(number);
        if (!any)
            continue;
        ++found;
        auto* channel = dynamic_cast<SshExecChannel*>(any);
        if (!channel)
            continue;
        // A channel the server has closed has everything its command wrote.
        if (channel->CloseReceived())
            continue;
        CriticalSectionLock lock(channel->Request()->lock);
        if (!channel->Request()->failed) {
            channel->Request()->failed = true;
            channel->Request()->failureText = text;
        }
    }
}
