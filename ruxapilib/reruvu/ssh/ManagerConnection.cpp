// The Manager's side of the connection layer (RFC 4254): global requests in
// both directions, the gate on connection-layer messages, and the channel
// output phase of the wait loop.

#include "ruxapilib/reruvu/ssh/Manager.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;
using CryptoPP::word32;

namespace SSH {

void Manager::RequireAuthenticated() const
{
    if (!m_authenticator.IsAuthenticated())
        throw CauseToDisconnect(SSH_DISCONNECT_PROTOCOL_ERROR,
                                "received packet inappropriate for current authentication state");
}

bool Manager::HandleGlobalRequest(const std::string&, bool, BufferedTransformation&, BufferedTransformation&)
{
    return false;
}

void Manager::HandleUnexpectedGlobalResponse(Manager&, bool success, BufferedTransformation& packet)
{
    OnConnectionActivity();
    OnGlobalResponse(success, packet);
}

void Manager::OnGlobalResponse(bool success, BufferedTransformation&)
{
    OnGlobalResponse(success);
}

void Manager::ProcessGlobalRequest(BufferedTransformation& packet)
{
    RequireAuthenticated();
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
    if (!wantReply)
        return;
    WriteByte(Out(), success ? SSH_MSG_REQUEST_SUCCESS : SSH_MSG_REQUEST_FAILURE);
    responseData.TransferAllTo(Out());
    EndMessage();
}

void Manager::ProcessGlobalResponse(byte number, BufferedTransformation& packet)
{
    RequireAuthenticated();
    const bool success = number == SSH_MSG_REQUEST_SUCCESS;
    if (m_pendingGlobalRequests.empty()) {
        HandleUnexpectedGlobalResponse(*this, success, packet);
        return;
    }
    RequestResponseHandler* handler = m_pendingGlobalRequests.front();
    if (handler->CountsAsActivity())
        OnConnectionActivity();
    handler->HandleResponse(*this, success, packet);
    handler->Release();
    m_pendingGlobalRequests.pop_front();
}

void Manager::ProcessChannelMessage(byte, BufferedTransformation& packet, word32 sequenceNumber)
{
    RequireAuthenticated();
    OnConnectionActivity();
    // No channel type is served yet, so every channel message is one this
    // side does not implement.
    packet.Skip();
    SendUnimplemented(sequenceNumber);
}

void Manager::ProcessChannels()
{
    // Never blocks: the sink sends what the socket takes now.
    if (m_state.outState != TransportState::OUT_SERVICE_STARTED || !m_authenticator.IsAuthenticated()) {
        Out().Flush(false, -1, false);
        return;
    }
    OpenPendingChannels();
    Out().Flush(false, -1, false);
}

}  // namespace SSH
