/*
 * Connects the exec client's queue to an SSH session on the worker thread. Each round of the loop,
 * GetConnectionWaitObjects either skips the wait, when a queued request can start, or waits on the
 * queue's trigger; ProcessConnection turns a posted end into an instruction exception.
 * OpenPendingChannels opens channels for queued requests while fewer than min(m_channelLimit,
 * m_startBelow) are open. RetryLater puts a refused request back and lowers m_startBelow; the hold
 * lifts when a request next starts or when the keep-alive round trip is answered.
 */
#include "ruxapilib/reruvu/SshExecManager.h"

#include "ruxapilib/reruvu/ExecInstruction.h"
#include "ruxapilib/reruvu/SshExecAuthenticator.h"
#include "ruxapilib/reruvu/SshExecChannel.h"

#include <algorithm>

SshExecManager::SshExecManager(SshExecSessionHost& host, SshExecQueue& queue, size_t channelLimit,
                               SSH::TransportState& state, SshExecAuthenticator& authenticator)
    : ManagerWithLoop(state, authenticator), m_host(host), m_queue(queue), m_channelLimit(channelLimit)
{
}

SshExecManager::~SshExecManager()
{
    // The round trip's handler may still be queued; it is our member.
    ReleasePendingGlobalRequests();
}

void SshExecManager::RoundTrip::HandleResponse(SSH::Manager&, bool, CryptoPP::BufferedTransformation&)
{
    // Any answer, success or failure, lifts the hold that RetryLater set; the reply's content is
    // not read.
    m_startBelow = SIZE_MAX;
}

bool SshExecManager::VerifyHostKey(const CryptoPP::SecByteBlock& hostKey, const std::string& keyType,
                                   bool reExchange)
{
    return m_host.HostKeyOffered(hostKey, keyType, reExchange);
}

std::vector<std::string> SshExecManager::PreferredKeyTypes()
{
    return m_host.HostKeyTypesWanted();
}

bool SshExecManager::CanStartRequests()
{
    // The exclusive hold is cleared lazily here, at the first check after the exclusive channel
    // and every other channel have gone.
    if (m_exclusiveRunning && GetChannelCount() == 0)
        m_exclusiveRunning = false;
    return !m_exclusiveRunning && GetTransportState().outState == SSH::OutState::OUT_SERVICE_STARTED &&
           GetAuthenticator().IsAuthenticated();
}

void SshExecManager::GetConnectionWaitObjects(CryptoPP::WaitObjectContainer& container,
                                              CryptoPP::CallStack const& callStack)
{
    // A request that can start makes the loop go on to its output phase at
    // once. Otherwise (before authentication, at the channel limit) the
    // loop waits for the session's messages and the queue's trigger
    // instead of spinning.
    if (CanStartRequests() && m_queue.HasStartable(GetChannelCount(), std::min(m_channelLimit, m_startBelow))) {
        container.SetNoWait(
            CryptoPP::CallStack("SshExecManager::GetConnectionWaitObjects() - have reqs that can start", &callStack));
        return;
    }
    container.AddEvent(m_queue.Trigger(),
                       CryptoPP::CallStack("SshExecManager::GetConnectionWaitObjects() - trigger", &callStack));
}

void SshExecManager::ProcessConnection()
{
    // TakeEnd is only consulted when the trigger is set; any result other than a disconnect or a
    // shutdown leaves the session running.
    if (!m_queue.Trigger().IsSet())
        return;
    switch (m_queue.TakeEnd()) {
    case SshExecQueue::END_DISCONNECT: throw DisconnectInstruction();
    case SshExecQueue::END_SHUTDOWN: throw ShutdownInstruction();
    default: break;
    }
}

std::unique_ptr<SSH::Channel> SshExecManager::CreateIncomingChannel(const std::string&,
                                                                    CryptoPP::BufferedTransformation&)
{
    return nullptr;
}

void SshExecManager::OpenPendingChannels()
{
    if (!CanStartRequests())
        return;
    while (const RefPtr<SshExecRequest> request =
               m_queue.PopStartable(GetChannelCount(), std::min(m_channelLimit, m_startBelow))) {
        // A request could start, so the count is below the lowered limit: some channel has closed
        // since the refusal, and the hold is lifted.
        m_startBelow = SIZE_MAX;
        // When the manager cannot take another channel (TooManyWaitObjects), the request finishes
        // with a message and the loop goes on with the next one.
        try {
            auto channel = std::make_unique<SshExecChannel>(request, *this);
            SshExecChannel& added = *channel;
            AddChannel(std::move(channel));
            added.SetAdded();
            SendChannelOpen(added);
            // This is set by each request that starts. An exclusive one ends this loop below and
            // keeps CanStartRequests false until no channel is open.
            m_exclusiveRunning = request->exclusive;
            m_host.RequestStarted(request);
        } catch (const SSH::Manager::TooManyWaitObjects&) {
            request->Finish("Cannot execute at this time, too many exec requests already being processed");
        }
        if (m_exclusiveRunning)
            return;
    }
}

bool SshExecManager::RetryLater(const RefPtr<SshExecRequest>& request)
{
    // The refused channel still counts.
    const size_t others = GetChannelCount() - 1;
    if (others == 0) {
        // Remembers the request refused alone, so that the same request refused alone again is not
        // retried.
        if (m_refusedAlone.get() == request.get())
            return false;
        m_refusedAlone = request;
        SendGlobalRequest(SSH::OPENSSH_KEEPALIVE_REQUEST_NAME, nullptr, 0, &m_roundTrip);
    }
    m_startBelow = others;
    m_queue.PutBack(request);
    return true;
}

void SshExecManager::FailRunningRequests(const std::string& text)
{
    size_t found = 0;
    // Channel numbers can have gaps, so the scan counts the channels it finds and stops once it
    // has seen as many as are open.
    for (CryptoPP::word32 number = 0; found < GetChannelCount(); ++number) {
        SSH::Channel* any = GetChannel(number);
        if (!any)
            continue;
        ++found;
        auto* channel = dynamic_cast<SshExecChannel*>(any);
        // A channel the server has closed has everything its command wrote.
        if (channel && !channel->CloseReceived())
            channel->Request()->Fail(text);
    }
}
