// The Manager's side of the connection layer (RFC 4254): global requests in
// both directions, the gate on connection-layer messages, and the channel
// output phase of the wait loop.

#include "ruxapilib/reruvu/ssh/Manager.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <algorithm>

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;
using CryptoPP::word32;

namespace SSH {

void Manager::RequireAuthenticated() const
{
    // Every connection-layer message is refused with ProtocolError before user authentication
    // succeeds.
    if (!m_authenticator.IsAuthenticated())
        ProtocolError("received packet inappropriate for current authentication state");
}

bool Manager::HandleGlobalRequest(const std::string&, bool, BufferedTransformation&, BufferedTransformation&)
{
    // By default every global request is answered with a failure.
    return false;
}

void Manager::HandleUnexpectedGlobalResponse(Manager&, bool success, BufferedTransformation& packet)
{
    OnConnectionActivity();
    OnGlobalResponse(success, packet);
}

void Manager::OnGlobalResponse(bool success, BufferedTransformation&)
{
    // By default the packet is dropped and only the success flag is passed on.
    OnGlobalResponse(success);
}

void Manager::ProcessGlobalRequest(BufferedTransformation& packet)
{
    RequireAuthenticated();
    // Skips the message number byte.
    packet.Skip(1);
    std::string name;
    ReadString(packet, name);
    const bool wantReply = ReadBoolean(packet);

    CryptoPP::ByteQueue responseData;
    bool success = true;
    // Keep-alives prove only that the peer is there, not that it is busy.
    if (name != KEEPALIVE_REQUEST_NAME && name != OPENSSH_KEEPALIVE_REQUEST_NAME) {
        OnConnectionActivity();
        success = HandleGlobalRequest(name, wantReply, packet, responseData);
    }
    // When no reply is wanted, any response data is discarded.
    if (!wantReply)
        return;
    WriteByte(Out(), success ? SSH_MSG_REQUEST_SUCCESS : SSH_MSG_REQUEST_FAILURE);
    // Any response data follows the success or failure byte within the same message.
    responseData.TransferAllTo(Out());
    EndMessage();
}

void Manager::ProcessGlobalResponse(byte number, BufferedTransformation& packet)
{
    RequireAuthenticated();
    // Any number other than SSH_MSG_REQUEST_SUCCESS counts as a failure.
    const bool success = number == SSH_MSG_REQUEST_SUCCESS;
    if (m_pendingGlobalRequests.empty()) {
        HandleUnexpectedGlobalResponse(*this, success, packet);
        return;
    }
    // Answers are matched first-in, first-out, so the oldest pending handler takes this one.
    RequestResponseHandler* handler = m_pendingGlobalRequests.front();
    if (handler->CountsAsActivity())
        OnConnectionActivity();
    handler->HandleResponse(*this, success, packet);
    // The handler is released and then popped, and it is not touched again afterwards.
    handler->Release();
    m_pendingGlobalRequests.pop_front();
}

void Manager::ProcessChannelMessage(byte number, BufferedTransformation& packet)
{
    RequireAuthenticated();
    OnConnectionActivity();
    // An open request carries the sender's number instead of a recipient, so it takes its own
    // path.
    if (number == SSH_MSG_CHANNEL_OPEN) {
        ProcessChannelOpen(packet);
        return;
    }
    packet.Skip(1);
    const word32 recipient = ReadUint32(packet);
    Channel* channel = GetChannel(recipient);
    if (!channel)
        ProtocolError("unrecognized channel number in " + MessageName(number));
    channel->ProcessMessage(number, packet);
    // A channel whose open request the peer refused is removed here.
    if (channel->GetState() == Channel::CHANNEL_OPEN_FAILED)
        RemoveChannel(recipient);
}

void Manager::ProcessChannelOpen(BufferedTransformation& packet)
{
    packet.Skip(1);
    std::string channelType;
    ReadString(packet, channelType);
    const word32 sender = ReadUint32(packet);
    const word32 initialWindow = ReadUint32(packet);
    const word32 maxPacket = ReadUint32(packet);

    // Until it is in the table the channel is ours to destroy; afterwards
    // its number is.
    std::unique_ptr<Channel> created;
    Channel* channel = nullptr;
    bool inTable = false;
    try {
        created = CreateIncomingChannel(channelType, packet);
        if (!created)
            throw ChannelOpenFailure(SSH_OPEN_UNKNOWN_CHANNEL_TYPE, "channel type not supported", "en");
        channel = created.get();
        // The peer's numbers are recorded first, so the refusals below reach a channel that knows
        // its peer.
        channel->AcceptPeerOpen(sender, initialWindow, maxPacket);
        // refuse tells the channel, then throws to the catch below, which answers the peer.
        auto refuse = [&](word32 reason, const std::string& description) {
            channel->OnChannelOpenFailure(reason, description, "");
            throw ChannelOpenFailure(reason, description, "en");
        };
        if (GetMaxWaitObjectCount() + channel->GetMaxWaitObjectCount() > GetWaitObjectLimit())
            refuse(SSH_OPEN_RESOURCE_SHORTAGE, "number of synchronization objects exceeds supported limit");
        if (!channel->AcceptMaxPacketSize(channel->SendMaxPacket()))
            refuse(SSH_OPEN_ADMINISTRATIVELY_PROHIBITED, "invalid max packet size");
        InsertChannel(std::move(created));
        inTable = true;

        CryptoPP::ByteQueue responseData;
        // A false result leaves the open unconfirmed; channels still in CHANNEL_OPEN_RECEIVED are
        // retried in ProcessChannels through AcceptPendingOpen.
        if (channel->OnOpenRequest(packet, responseData))
            channel->ConfirmOpen(responseData);
    } catch (const ChannelOpenFailure& failure) {
        if (inTable)
            RemoveChannel(channel->LocalNumber());
        created.reset();
        // The failure is addressed to the peer's sender number, because no local number is valid
        // for it.
        SendChannelOpenFailure(sender, failure);
    }
}

void Manager::SendChannelOpenFailure(word32 recipient, const ChannelOpenFailure& failure)
{
    BufferedTransformation& out = Out();
    WriteByte(out, SSH_MSG_CHANNEL_OPEN_FAILURE);
    WriteUint32(out, recipient);
    WriteUint32(out, failure.ReasonCode());
    WriteString(out, failure.Description());
    WriteString(out, failure.LanguageTag());
    EndMessage();
}

void Manager::SendChannelOpen(Channel& channel)
{
    channel.SendOpen();
}

void Manager::ProcessChannels()
{
    // Never blocks: the sink sends what the socket takes now.
    if (m_state.outState != OutState::OUT_SERVICE_STARTED || !m_authenticator.IsAuthenticated()) {
        // Until the service has started and authentication has succeeded, the only work is a
        // non-blocking flush.
        Out().Flush(false, -1, false);
        return;
    }
    OpenPendingChannels();

    // Channels opened or removed by the hooks below take effect next pass.
    const size_t count = m_channels.size();
    for (size_t i = 0; i < count && i < m_channels.size(); ++i) {
        Channel* channel = m_channels[i].get();
        if (!channel)
            continue;
        if (channel->GetState() == Channel::CHANNEL_OPEN_RECEIVED) {
            try {
                CryptoPP::ByteQueue responseData;
                if (channel->AcceptPendingOpen(responseData))
                    channel->ConfirmOpen(responseData);
            } catch (const ChannelOpenFailure& failure) {
                // The remote number is read before RemoveChannel destroys the channel.
                const word32 recipient = channel->RemoteNumber();
                RemoveChannel(static_cast<word32>(i));
                SendChannelOpenFailure(recipient, failure);
            }
        } else if (channel->IsOpen()) {
            // A true result means the channel has finished, so its slot is freed.
            if (channel->ProcessOutput(m_chunkLimit))
                RemoveChannel(static_cast<word32>(i));
        }
    }
    Out().Flush(false, -1, false);

    // Only while the sink holds fewer than SendBufferThreshold bytes does one channel get to send.
    if (CanSend())
        SendFromBestChannel();
}

void Manager::SendFromBestChannel()
{
    Channel* best = nullptr;
    // A channel needs a priority above zero to be chosen.
    double bestPriority = 0;
    for (const auto& channel : m_channels) {
        if (!channel)
            continue;
        // The first of equals wins: a later channel must do strictly better.
        const double priority = channel->GetSendPriority(m_chunkLimit);
        if (priority > bestPriority) {
            best = channel.get();
            bestPriority = priority;
        }
    }
    if (!best)
        return;
    // The amount sent is capped by both the chunk limit and the peer's window: a limit of 8206
    // with a window of 3000 sends at most 3000.
    best->SendQueuedData(std::min(m_chunkLimit, best->RemoteWindow()));
    best->AutoCloseIfDue();
    Out().Flush(false, -1, false);
    OnConnectionActivity();
}

}  // namespace SSH
