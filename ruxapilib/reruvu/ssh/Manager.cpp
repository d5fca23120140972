/*
 * Manager's lifetime, the Crypto++ channel routing, the channel table, wait-object collection and
 * a few senders. A channel name of four or more bytes is routed to the table entry numbered by its
 * first four bytes; any shorter name is the null channel, whose bytes go to Put2. The table is a
 * vector of owning pointers indexed by local number, with emptied slots reused and m_channelCount
 * counting live entries. GetWaitObjects recomputes m_chunkLimit on every pass, and ProcessChannels
 * and SendFromBestChannel then use that value.
 */
#include "ruxapilib/reruvu/ssh/Manager.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/misc.h>

#include <algorithm>

using CryptoPP::byte;
using CryptoPP::CallStack;
using CryptoPP::CallStackWithNr;
using CryptoPP::word32;

namespace SSH {

namespace {

// Bytes of a Manager channel name that carry the local channel number.
const size_t ChannelNumberSize = 4;

}  // namespace

Manager::Manager(TransportState& state, Authenticator& authenticator,
                 CryptoPP::BufferedTransformation* attachment)
    : m_state(state), m_authenticator(authenticator)
{
    // Out() and EndMessage() write through this attachment, so one must be set before anything is
    // sent.
    Detach(attachment);
    m_authenticator.SetManager(this);
}

Manager::~Manager()
{
    // Pending handlers are released before the channels are destroyed.
    ReleasePendingGlobalRequests();
    m_channels.clear();
    // The authenticator is cleared only if it still points here, so a Manager registered later
    // keeps its registration.
    if (m_authenticator.GetManager() == this)
        m_authenticator.SetManager(nullptr);
}

void Manager::ReleasePendingGlobalRequests()
{
    for (RequestResponseHandler* handler : m_pendingGlobalRequests)
        handler->Release();
    // Clearing the queue means a second call, such as this destructor's after a subclass's,
    // releases nothing twice.
    m_pendingGlobalRequests.clear();
}

// ---- Crypto++ channel routing ---------------------------------------------

Channel* Manager::ChannelOfName(const std::string& channel, std::string& rest) const
{
    if (channel.size() < ChannelNumberSize)
        return nullptr;
    // The first four bytes are read as a big-endian number, so a name starting 00 00 00 03 routes
    // to channel 3.
    const word32 number = CryptoPP::GetWord<word32>(
        false, CryptoPP::BIG_ENDIAN_ORDER, reinterpret_cast<const byte*>(channel.data()));
    Channel* target = GetChannel(number);
    // A well-formed number that names no channel throws rather than falling back to the null
    // channel.
    if (!target)
        throw CryptoPP::InvalidArgument("Manager: no channel " + std::to_string(number));
    rest = channel.substr(ChannelNumberSize);
    return target;
}

byte* Manager::ChannelCreatePutSpace(const std::string&, size_t& size)
{
    // No put space is offered, so callers must pass their own bytes through ChannelPut2.
    size = 0;
    return nullptr;
}

size_t Manager::ChannelPut2(const std::string& channel, const byte* inString, size_t length,
                            int messageEnd, bool blocking)
{
    std::string rest;
    if (Channel* target = ChannelOfName(channel, rest))
        return target->ChannelPut2(rest, inString, length, messageEnd, blocking);
    // The null channel only accepts blocking input.
    if (!blocking)
        throw BlockingInputOnly("Manager");
    return Put2(inString, length, messageEnd, blocking);
}

size_t Manager::ChannelPutModifiable2(const std::string& channel, byte* inString, size_t length,
                                      int messageEnd, bool blocking)
{
    // The bytes are never modified, so this is handled as a plain put.
    return ChannelPut2(channel, inString, length, messageEnd, blocking);
}

bool Manager::ChannelFlush(const std::string& channel, bool hardFlush, int, bool blocking)
{
    std::string rest;
    if (Channel* target = ChannelOfName(channel, rest)) {
        // A channel is always flushed blocking with full propagation, and false reports that
        // nothing is left pending.
        target->Flush(hardFlush, -1, true);
        return false;
    }
    if (!blocking)
        throw BlockingInputOnly("Manager");
    // A hard flush is refused while a received message is only partly assembled.
    if (hardFlush && m_firstByteSeen)
        throw CryptoPP::CannotFlush(
            "Manager::ChannelFlush: the null channel has partial input and it cannot be flushed");
    return false;
}

bool Manager::ChannelMessageSeriesEnd(const std::string& channel, int, bool blocking)
{
    std::string rest;
    if (Channel* target = ChannelOfName(channel, rest)) {
        target->MessageSeriesEnd(-1, true);
        return false;
    }
    if (!blocking)
        throw BlockingInputOnly("Manager");
    return false;
}

// ---- Channel table ------------------------------------------------------------

word32 Manager::AddChannel(std::unique_ptr<Channel> channel)
{
    // The capacity check runs before insertion; if it throws, the unique_ptr destroys the channel
    // during unwinding.
    if (GetMaxWaitObjectCount() + channel->GetMaxWaitObjectCount() > GetWaitObjectLimit())
        throw TooManyWaitObjects();
    return InsertChannel(std::move(channel));
}

word32 Manager::InsertChannel(std::unique_ptr<Channel> channel)
{
    // The lowest empty slot is reused, else one is appended: with slots [A, empty, B] the new
    // channel gets 1, and with [A, B] it gets 2.
    auto slot = std::find(m_channels.begin(), m_channels.end(), nullptr);
    if (slot == m_channels.end())
        slot = m_channels.insert(slot, nullptr);
    const word32 number = static_cast<word32>(slot - m_channels.begin());
    channel->SetLocalNumber(number);
    *slot = std::move(channel);
    ++m_channelCount;
    return number;
}

void Manager::RemoveChannel(word32 localNumber)
{
    // Out-of-range and already empty numbers are ignored, so m_channelCount is decremented only
    // for a live channel.
    if (localNumber >= m_channels.size() || !m_channels[localNumber])
        return;
    m_channels[localNumber].reset();
    --m_channelCount;
}

Channel* Manager::GetChannel(word32 localNumber) const
{
    return localNumber < m_channels.size() ? m_channels[localNumber].get() : nullptr;
}

void Manager::ProcessEachChannel()
{
    // The size is reread each iteration, so a channel added by a ProcessChannel call is reached in
    // this same loop.
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (Channel* channel = m_channels[i].get())
            channel->ProcessChannel();
}

// ---- Wait objects ------------------------------------------------------------

unsigned int Manager::GetMaxWaitObjectCount() const
{
    // The total is the subclass's own count, plus the attachment's and each live channel's.
    unsigned int count = GetConnectionMaxWaitObjectCount();
    if (const CryptoPP::BufferedTransformation* attachment = AttachedTransformation())
        count += attachment->GetMaxWaitObjectCount();
    for (const auto& channel : m_channels)
        if (channel)
            count += channel->GetMaxWaitObjectCount();
    return count;
}

word32 Manager::ComputeChunkLimit() const
{
    if (!m_rateSource)
        return DefaultChunkLimit;
    // One channel may use a second's worth of the measured speed; several
    // share a tenth of a second each, so none waits long behind another.
    const double factor = m_channelCount == 1 ? 1.0 : 0.1;
    // Speed 5000 with one channel gives 5000, which rounds up to 5120 and stays inside the clamp,
    // giving 5134. With several channels the same speed gives 500, which rounds to 1024 and is
    // raised to 2048, giving 2062. The result always lies between 2062 and 16142.
    CryptoPP::word64 x = static_cast<CryptoPP::word64>(m_rateSource->GetMaxObservedSpeed() * factor);
    x = (x + 1023) / 1024 * 1024;
    x = std::min<CryptoPP::word64>(x, 16128);
    x = std::max<CryptoPP::word64>(x, 2048);
    return static_cast<word32>(x + 14);
}

void Manager::GetWaitObjects(CryptoPP::WaitObjectContainer& container, CallStack const& callStack)
{
    GetConnectionWaitObjects(container, CallStack("Manager::GetWaitObjects() - connection", &callStack));
    AttachedTransformation()->GetWaitObjects(
        container, CallStack("Manager::GetWaitObjects() - attachment", &callStack));
    // Channel wait objects are collected only once the service has started.
    if (m_state.outState != OutState::OUT_SERVICE_STARTED)
        return;

    m_chunkLimit = ComputeChunkLimit();
    const bool canSend = CanSend();
    for (word32 i = 0; i < m_channels.size(); ++i) {
        Channel* channel = m_channels[i].get();
        if (!channel)
            continue;
        // A channel with data still to deliver makes the wait return at once, and collection stops
        // because the next pass runs without blocking.
        if (channel->DeliveryPending()) {
            container.SetNoWait(CallStackWithNr("Manager::GetWaitObjects() - channel no wait", i, &callStack));
            return;
        }
        // A channel that could send now, while the sink has room, also ends the wait at once.
        if (canSend && channel->GetSendPriority(m_chunkLimit) > 0) {
            container.SetNoWait(CallStackWithNr("Manager::GetWaitObjects() - channel priority", i, &callStack));
            return;
        }
        // A queued EOF or close, or an empty output window, tells the channel that its output side
        // cannot take more data.
        const bool outputBlocked = channel->EofQueued() || channel->CloseQueued()
                                   || channel->GetOutputRoom(m_chunkLimit) == 0;
        channel->GetChannelWaitObjects(
            container, outputBlocked, CallStackWithNr("Manager::GetWaitObjects() - channel collect", i, &callStack));
    }
}

// ---- Sending ---------------------------------------------------------------

void Manager::SendGlobalRequest(const std::string& name, const byte* data, size_t size,
                                RequestResponseHandler* handler)
{
    CryptoPP::BufferedTransformation& out = Out();
    WriteByte(out, SSH_MSG_GLOBAL_REQUEST);
    WriteString(out, name);
    // The request is sent with want_reply set exactly when a handler is given.
    WriteBoolean(out, handler != nullptr);
    // The request-specific data is appended as-is, so the caller supplies it already encoded.
    out.Put(data, size);
    EndMessage();
    if (handler)
        m_pendingGlobalRequests.push_back(handler);
}

void Manager::SendIgnore()
{
    WriteByte(Out(), SSH_MSG_IGNORE);
    // The empty string goes out as a zero length with no bytes.
    WriteString(Out(), std::string_view());
    EndMessage();
}

bool Manager::CanSend() const
{
    // With no rate source, sending is always allowed.
    return !m_rateSource || m_rateSource->GetCurrentBufferSize() < SendBufferThreshold;
}

void Manager::SetInTransportState(InState newState)
{
    // Setting the state it already has calls no hook.
    if (m_state.inState == newState)
        return;
    m_state.inState = newState;
    OnInTransportStateChange(newState);
}

void Manager::SetOutTransportState(OutState newState)
{
    if (m_state.outState == newState)
        return;
    m_state.outState = newState;
    OnOutTransportStateChange(newState);
}

}  // namespace SSH
