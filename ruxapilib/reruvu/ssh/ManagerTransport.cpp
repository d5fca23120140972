// The transport layer of the Manager: received messages from the decoder,
// their dispatch, and the transport messages (RFC 4253 sections 4.2, 10
// and 11).

#include "ruxapilib/reruvu/ssh/Manager.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <algorithm>

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;
using CryptoPP::word32;
using CryptoPP::word64;

namespace SSH {

namespace {

// Runs before every authentication, global request and channel message. It rejects any that arrive
// while the incoming state is anything but IN_SERVICE_STARTED, which StartService sets. Messages
// held during a re-exchange reach here only after HandleQueuedMessages finds no exchange in
// progress.
void RequireServiceStarted(const TransportState& state, const char* description)
{
    if (state.inState != InState::IN_SERVICE_STARTED)
        ProtocolError(description);
}

}  // namespace

// ---- Messages from the decoder -------------------------------------------------

size_t Manager::Put2(const byte* inString, size_t length, int messageEnd, bool blocking)
{
    // Only blocking puts are served; a non-blocking one throws BlockingInputOnly before any byte
    // is taken.
    if (!blocking)
        throw BlockingInputOnly("Manager");
    // A whole message in one put, as the decoder hands on an uncompressed
    // payload, is handled where it lies.
    if (messageEnd && length && !m_firstByteSeen) {
        // The size is checked before anything is handled, so an oversized message is refused
        // whole.
        if (length > MaxMessageSize)
            ProtocolError("decompressed packet length too large");
        // The store reads the caller's buffer in place. HandleMessage must process or transfer it
        // before Put2 returns.
        CryptoPP::StringStore message(inString, length);
        // The first byte is the message number; the length goes into the queue's byte count if the
        // message is held.
        HandleMessage(message, inString[0], length);
        // Returning 0 tells the caller every byte was taken.
        return 0;
    }
    if (length) {
        // Only the first piece of a message carries its number, so later pieces leave
        // m_messageNumber alone.
        if (!m_firstByteSeen) {
            m_firstByteSeen = true;
            m_messageNumber = inString[0];
        }
        m_messageSize += length;
        // The running total is checked after each piece, so a message that passes MaxMessageSize
        // is refused as soon as the piece that crosses the limit arrives.
        if (m_messageSize > MaxMessageSize)
            ProtocolError("decompressed packet length too large");
        m_message.Put(inString, length);
    }
    if (messageEnd) {
        // The accumulator is emptied before HandleMessage runs. A throw from it then leaves no
        // half message behind for the next put.
        const bool empty = !m_firstByteSeen;
        const word64 size = m_messageSize;
        m_firstByteSeen = false;
        m_messageSize = 0;
        CryptoPP::ByteQueue message;
        // The swap moves the gathered bytes out and leaves m_message empty for the next message.
        message.swap(m_message);
        // A message end with no bytes at all has no number, so it is only traced.
        if (empty) {
            if (m_state.tracer)
                m_state.tracer->TraceEmptyPacket("Empty packet received, ignoring");
        } else {
            HandleMessage(message, m_messageNumber, size);
        }
    }
    return 0;
}

void Manager::HandleMessage(BufferedTransformation& message, byte number, word64 size)
{
    ReruvuTracer* tracer = m_state.tracer;

    // During a re-exchange the service and connection layers wait until both
    // directions use the new keys; the first exchange has nothing to hold.
    const bool held = number > 49 || number == SSH_MSG_SERVICE_REQUEST || number == SSH_MSG_SERVICE_ACCEPT;
    // The held set is everything above 49, plus the service request and accept. Transport and key
    // exchange messages always pass, since the exchange itself needs them.
    if (held && m_state.kexCount > 1 && m_state.KexInProgress()) {
        // Both limits are checked before appending. The totals can therefore pass them by one
        // message, and the next held message is then refused.
        if (m_queuedBytes > m_state.maxQueuedBytes)
            ProtocolError("incoming message queue overflowed while waiting response to our key "
                          "re-exchange request (too many bytes)");
        if (m_queue.size() > m_state.maxQueuedMessages)
            ProtocolError("incoming message queue overflowed while waiting response to our key "
                          "re-exchange request (too many messages)");
        m_queue.emplace_back();
        QueuedMessage& queued = m_queue.back();
        queued.number = number;
        // The sequence number is taken now because receivedSequence moves on before the message is
        // processed. SendUnimplemented must report the number the peer used.
        queued.sequenceNumber = m_state.receivedSequence;
        // Moving the bytes into the queue's own buffer matters because the source may be the
        // caller's buffer from Put2.
        message.TransferAllTo(queued.bytes);
        m_queuedBytes += size;
        if (tracer)
            tracer->TraceMessageQueue("Message queued for later processing - queued messages: "
                                      + std::to_string(m_queue.size()) + ", bytes: "
                                      + std::to_string(m_queuedBytes));
        return;
    }

    ProcessPacket(message, m_state.receivedSequence);
    // The current message may have been the one that ended the exchange (its NEWKEYS), so the
    // queue is tried after each processed message.
    HandleQueuedMessages();
}

void Manager::HandleQueuedMessages()
{
    ReruvuTracer* tracer = m_state.tracer;
    // KexInProgress is tested on each pass, so draining stops as soon as an exchange is running
    // again. What remains waits for a later call.
    while (!m_queue.empty() && !m_state.KexInProgress()) {
        QueuedMessage& front = m_queue.front();
        CryptoPP::ByteQueue message;
        // The bytes are taken out before pop_front, since front refers into the deque and is
        // invalid afterwards.
        message.swap(front.bytes);
        const byte number = front.number;
        const word32 sequenceNumber = front.sequenceNumber;
        const word64 size = message.CurrentSize();
        m_queue.pop_front();
        // The size subtracted equals what HandleMessage added for this message, so m_queuedBytes
        // returns to 0 when the queue empties.
        m_queuedBytes -= size;

        if (tracer)
            tracer->TraceMessageQueue(size ? "Processing queued message of type " + MessageName(number)
                                                 + ", size " + std::to_string(size)
                                           : std::string("Processing queued message (empty)"));
        ProcessPacket(message, sequenceNumber);
        if (tracer)
            tracer->TraceMessageQueue("Remaining queued messages: " + std::to_string(m_queue.size())
                                      + ", bytes: " + std::to_string(m_queuedBytes));
    }
}

void Manager::ProcessPacket(BufferedTransformation& packet, word32 sequenceNumber)
{
    byte number = 0;
    // Peek leaves the number byte in the packet; each handler skips it itself.
    packet.Peek(number);
    // CheckStrictKex runs before dispatch, so a forbidden message during a strict first exchange
    // is refused before it has any effect.
    CheckStrictKex(number);
    if (number == SSH_MSG_DISCONNECT) {
        packet.Skip(1);
        // Both states are set to disconnected first. Run sees IN_DISCONNECTED after its pump and
        // throws RemoteDisconnect, and SendDisconnect then sends nothing back.
        SetInTransportState(InState::IN_DISCONNECTED);
        SetOutTransportState(OutState::OUT_DISCONNECTED);
        DisconnectRecord record;
        record.origin = DISCONNECT_BY_PEER;
        record.reasonCode = ReadUint32(packet);
        ReadString(packet, record.description);
        ReadString(packet, record.languageTag);
        m_disconnect = record;
    } else if (number == SSH_MSG_IGNORE) {
        // The size given includes the number byte, because the packet has not been skipped yet.
        OnIgnore(packet.MaxRetrievable());
        packet.Skip();
    } else if (number == SSH_MSG_UNIMPLEMENTED) {
        packet.Skip(1);
        OnUnimplemented(ReadUint32(packet));
    } else if (number == SSH_MSG_DEBUG) {
        packet.Skip(1);
        const bool alwaysDisplay = ReadBoolean(packet);
        std::string message, languageTag;
        ReadString(packet, message);
        ReadString(packet, languageTag);
        OnDebug(alwaysDisplay, message, languageTag);
    } else if (number == SSH_MSG_SERVICE_REQUEST) {
        ProcessServiceRequest(packet);
    } else if (number == SSH_MSG_SERVICE_ACCEPT) {
        ProcessServiceAccept(packet);
    } else if (number == SSH_MSG_EXT_INFO) {
        ProcessExtInfo(packet);
    } else if (number == SSH_MSG_KEXINIT || number == SSH_MSG_NEWKEYS || (number >= 30 && number <= 49)) {
        // This range matches IsKexMessage, which CheckStrictKex uses.
        ProcessKexMessage(number, packet);
    } else if (number >= 50 && number <= 79) {
        RequireServiceStarted(m_state, "unexpected user auth packet: service not started");
        ProcessUserAuthMessage(number, packet, sequenceNumber);
    } else if (number == SSH_MSG_GLOBAL_REQUEST) {
        RequireServiceStarted(m_state, "unexpected global request: service not started");
        ProcessGlobalRequest(packet);
    } else if (number == SSH_MSG_REQUEST_SUCCESS || number == SSH_MSG_REQUEST_FAILURE) {
        RequireServiceStarted(m_state, "unexpected global request response: service not started");
        ProcessGlobalResponse(number, packet);
    } else if (number == SSH_MSG_CHANNEL_OPEN) {
        RequireServiceStarted(m_state, "unexpected channel open request: service not started");
        ProcessChannelMessage(number, packet);
    } else if (number >= SSH_MSG_CHANNEL_OPEN_CONFIRMATION && number <= SSH_MSG_CHANNEL_FAILURE) {
        RequireServiceStarted(m_state, "unexpected channel packet: service not started");
        ProcessChannelMessage(number, packet);
    } else if (number == SSH_MSG_VERSION_LINE) {
        ProcessVersionLine(packet);
    } else {
        // An unknown number is discarded and answered with SSH_MSG_UNIMPLEMENTED. For a queued
        // message this carries the sequence number recorded when it arrived.
        packet.Skip();
        SendUnimplemented(sequenceNumber);
    }

    // Bytes a handler left unread are only traced, not treated as an error.
    if (packet.AnyRetrievable() && m_state.tracer)
        m_state.tracer->TraceUnprocessedData("Packet not completely processed");
}

void Manager::SendUnimplemented(word32 sequenceNumber)
{
    WriteByte(Out(), SSH_MSG_UNIMPLEMENTED);
    WriteUint32(Out(), sequenceNumber);
    EndMessage();
}

// ---- Identification lines ------------------------------------------------------

void Manager::SendVersion(const VersionInfo& version)
{
    // The line can go out only once, and only before any packet, since the state then moves on to
    // VERSION_SENT.
    if (m_state.outState != OutState::READY_TO_SEND_VERSION)
        ProtocolError("unexpected out transport state while sending version - should be READY_TO_SEND_VERSION");
    const std::string line = version.fullLine + "\r\n";
    Out().Put(reinterpret_cast<const byte*>(line.data()), line.size());
    EndMessage();
    m_state.ownVersion = version;
    SetOutTransportState(OutState::VERSION_SENT);
}

void Manager::ProcessVersionLine(BufferedTransformation& packet)
{
    if (m_state.inState != InState::WAITING_FOR_VERSION)
        ProtocolError("unexpected version prolog: not waiting for version string");
    packet.Skip(1);
    // Everything after the number byte is taken as the line.
    std::string line(static_cast<size_t>(packet.MaxRetrievable()), '\0');
    packet.Get(reinterpret_cast<byte*>(&line[0]), line.size());

    // Servers may send other lines before theirs (RFC 4253 section 4.2).
    if (line.compare(0, 4, "SSH-") != 0)
        return;
    // Trailing CR and LF are stripped, so "SSH-2.0-x\r\n" is stored as "SSH-2.0-x".
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();

    VersionInfo peer;
    peer.fullLine = line;
    // Example: "SSH-2.0-Soft_1.0 note" gives rest "2.0-Soft_1.0 note" with dash 3 and space 12.
    // That yields protoVersion "2.0", softwareVersion "Soft_1.0" (from 4, length 12-3-1=8) and
    // comments "note".
    const std::string rest = line.substr(4);
    const size_t dash = rest.find('-');
    peer.protoVersion = rest.substr(0, dash);
    if (dash != std::string::npos) {
        const size_t space = rest.find(' ', dash + 1);
        peer.softwareVersion = rest.substr(dash + 1, space == std::string::npos ? std::string::npos : space - dash - 1);
        if (space != std::string::npos)
            peer.comments = rest.substr(space + 1);
    }
    const std::string& proto = peer.protoVersion;
    // A version starting with 2 to 9 is accepted, as is exactly "1.99". "1.5" is refused, and so
    // is "SSH--x", whose version is empty.
    if (proto.empty() || ((proto[0] < '2' || proto[0] > '9') && proto != "1.99"))
        ProtocolError("protocol version not supported");

    m_state.peerVersion = peer;
    SetInTransportState(InState::VERSION_RECEIVED);
    // The client starts its exchange right after sending its line, so its state is no longer
    // VERSION_SENT. Only the server starts its KEXINIT here, once the client's line has come.
    if (m_state.outState == OutState::VERSION_SENT)
        StartKex(false);
}

// ---- Services --------------------------------------------------------------------

void Manager::ProcessServiceRequest(BufferedTransformation& packet)
{
    if (m_state.side != TransportState::SERVER)
        ProtocolError("received packet meant for server");
    // WAITING_FOR_SERVICE_REQUEST is set by SwitchIncomingKeys after the first NEWKEYS, so a
    // request before the first keys are in use is refused.
    if (m_state.inState != InState::WAITING_FOR_SERVICE_REQUEST)
        ProtocolError("unexpected service request");
    packet.Skip(1);
    std::string name;
    ReadString(packet, name);
    if (m_state.tracer)
        m_state.tracer->TraceServiceRequest("Handling SSH_MSG_SERVICE_REQUEST for '" + name + "'");
    // Only "ssh-userauth" is offered; any other name ends the connection with
    // SSH_DISCONNECT_SERVICE_NOT_AVAILABLE.
    if (name != "ssh-userauth")
        throw CauseToDisconnect(SSH_DISCONNECT_SERVICE_NOT_AVAILABLE, "");
    WriteByte(Out(), SSH_MSG_SERVICE_ACCEPT);
    WriteString(Out(), name);
    // The accept goes out before StartService, so it precedes anything the authenticator sends.
    EndMessage();
    StartService();
}

void Manager::ProcessServiceAccept(BufferedTransformation& packet)
{
    if (m_state.side != TransportState::CLIENT)
        ProtocolError("received packet meant for client");
    if (m_state.inState != InState::WAITING_FOR_SERVICE_ACCEPT)
        ProtocolError("unexpected service accept packet");
    // We asked for one service only; the name it echoes tells nothing new.
    packet.Skip();
    StartService();
}

void Manager::ProcessExtInfo(BufferedTransformation& packet)
{
    // Before the first keys are in use the message could come from anyone
    // on the path; what it says is not taken then.
    if (m_state.sessionId.empty() || m_state.InFirstKex()) {
        packet.Skip();
        return;
    }
    packet.Skip(1);
    // Each extension takes at least eight bytes, so the message's own size
    // bounds the loop whatever count it claims.
    const word32 count = ReadUint32(packet);
    // Only server-sig-algs is kept; if it is named twice, the last value wins.
    for (word32 i = 0; i < count; ++i) {
        std::string name, value;
        ReadString(packet, name);
        ReadString(packet, value);
        if (name == "server-sig-algs")
            m_serverSigAlgs = value;
    }
}

void Manager::StartService()
{
    // serviceStarted makes every later key switch return both directions to the service states
    // rather than the service handshake.
    m_state.serviceStarted = true;
    SetInTransportState(InState::IN_SERVICE_STARTED);
    SetOutTransportState(OutState::OUT_SERVICE_STARTED);
    m_authenticator.BeginAuthentication();
}

void Manager::ProcessUserAuthMessage(byte number, BufferedTransformation& packet, word32 sequenceNumber)
{
    // Once authenticated, further authentication messages are passed to OnLateUserAuthMessage and
    // discarded.
    if (m_authenticator.IsAuthenticated()) {
        OnLateUserAuthMessage(number, packet);
        packet.Skip();
        return;
    }
    // A packet the authenticator does not take is answered as unimplemented.
    if (!m_authenticator.ProcessUserAuthPacket(packet)) {
        packet.Skip();
        SendUnimplemented(sequenceNumber);
    }
    // The earlier branch returns once authenticated, so this runs only on the packet that
    // completes authentication. Delayed compression therefore starts once.
    if (m_authenticator.IsAuthenticated())
        m_state.StartDelayedCompression();
}

// ---- Sending the transport messages ---------------------------------------------

void Manager::SendDisconnect(const CauseToDisconnect& cause)
{
    // At most one disconnect is sent. After the peer's disconnect or our own, inState is
    // IN_DISCONNECTED and nothing more goes out.
    if (m_state.inState == InState::IN_DISCONNECTED)
        return;
    WriteByte(Out(), SSH_MSG_DISCONNECT);
    WriteUint32(Out(), cause.ReasonCode());
    WriteString(Out(), cause.Description());
    WriteString(Out(), cause.LanguageTag());
    EndMessage();
    SetInTransportState(InState::IN_DISCONNECTED);
    SetOutTransportState(OutState::OUT_DISCONNECTED);
    m_disconnect.origin = DISCONNECT_BY_US;
    m_disconnect.reasonCode = cause.ReasonCode();
    m_disconnect.description = cause.Description();
    m_disconnect.languageTag = cause.LanguageTag();
}

void Manager::PadWithIgnore(word32 actualPayloadSize, word32 targetPayloadSize)
{
    if (actualPayloadSize >= targetPayloadSize)
        return;
    const KeySet& keys = m_state.Outgoing();
    const word64 blockSize = keys.BlockSize();
    const word64 actual = keys.PacketSize(actualPayloadSize);
    const word64 target = keys.PacketSize(targetPayloadSize);
    if (actual == target)
        return;
    // Example with block size 16, actual 48 and target 96: blocks 3, x 32, payload 24. That gives
    // 19 zero bytes, so the ignore payload is 1+4+19=24 bytes.
    const word64 blocks = (target - actual) / blockSize;
    word64 payload = 0;
    if (blocks != 0) {
        const word64 x = blockSize * (blocks - 1);
        // With blocks of 1, x is 0 and payload 0. An ignore message with an empty string (5
        // payload bytes) is still sent.
        payload = x > 8 ? x - 8 : 0;
    }
    // byte, uint32 length and the string make up the payload.
    const std::string zeros(payload >= 6 ? static_cast<size_t>(payload - 5) : 0, '\0');
    WriteByte(Out(), SSH_MSG_IGNORE);
    WriteString(Out(), zeros);
    EndMessage();
}

}  // namespace SSH
