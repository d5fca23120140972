/*
 * Implements one SSH channel of the connection layer, between the Manager, which carries its
 * messages, and a data sink, which gets what the peer sends. Application data is queued by
 * ChannelPut2 as runs of one kind (plain, or extended with a data type), and SendQueuedData turns
 * those runs into DATA messages within the peer's window and packet size. Received messages come
 * in through ProcessMessage, and received data waits in its own queue until DeliverReceived hands
 * it on without blocking. ProcessOutput runs once per output round: it answers CLOSE, delivers
 * data, refills the local window, asks for output and closes automatically.
 */
#include "ruxapilib/reruvu/ssh/Channel.h"

#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/misc.h>

#include <algorithm>

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;
using CryptoPP::lword;
using CryptoPP::word32;
using CryptoPP::word64;

namespace SSH {

namespace {

// The data sink's channel name for a kind of data.
std::string SinkChannelName(bool extended, word32 dataType)
{
    // Plain data goes to the sink's default channel, which has the empty name.
    if (!extended)
        return std::string();
    byte name[4];
    // Extended data is named by its four-byte data type in big-endian order, the same form
    // ChannelPut2 decodes. Type 1, for example, gives the bytes 00 00 00 01.
    CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, name, dataType);
    return std::string(reinterpret_cast<const char*>(name), sizeof name);
}

}  // namespace

ChannelOpenFailure::ChannelOpenFailure(word32 reasonCode, const std::string& description,
                                       const std::string& languageTag)
    : Err("channel open failure: " + description),
      m_reasonCode(reasonCode),
      m_description(description),
      m_languageTag(languageTag)
{
}

// The local packet size is capped at MaxLocalPacketSize. The send limit is lowered later to the
// peer's value in TakePeerNumbers, and the window target starts at the initial window and is moved
// by AdjustWindow.
Channel::Channel(Manager& manager, const std::string& channelType, bool autoClose, word32 initialWindow,
                 word32 maxPacketSize, word32 sendMaxPacketSize, double priorityWeight)
    : m_manager(manager),
      m_channelType(channelType),
      m_windowTarget(initialWindow),
      m_localWindow(initialWindow),
      m_localMaxPacket(std::min(maxPacketSize, MaxLocalPacketSize)),
      m_sendMaxPacket(sendMaxPacketSize),
      m_autoClose(autoClose),
      m_priorityWeight(priorityWeight),
      m_sendTimerStart(std::chrono::steady_clock::now())
{
}

Channel::~Channel() = default;

// ---- Outgoing data from the application -------------------------------------------

byte* Channel::ChannelCreatePutSpace(const std::string&, size_t& size)
{
    // No put space is offered, so callers put through ChannelPut2, which copies.
    size = 0;
    return nullptr;
}

// Never blocks and always returns 0: room is offered beforehand through GetOutputRoom. An empty
// channel name means plain data, and a four-byte name means extended data of that big-endian type.
size_t Channel::ChannelPut2(const std::string& channel, const byte* inString, size_t length, int messageEnd,
                            bool)
{
    if (length) {
        if (m_closeQueued)
            throw CryptoPP::InvalidArgument("Channel put - cannot accept data after CLOSE has already been queued");
        if (m_eofQueued)
            throw CryptoPP::InvalidArgument("Channel put - cannot accept data after EOF has already been queued");
        if (!channel.empty() && channel.size() != 4)
            throw CryptoPP::InvalidArgument("Channel put - invalid channel string");
        const bool extended = !channel.empty();
        const word32 dataType = extended ? CryptoPP::GetWord<word32>(false, CryptoPP::BIG_ENDIAN_ORDER,
                                                                     reinterpret_cast<const byte*>(channel.data()))
                                         : 0;
        // The priority clock starts when the first byte is queued, so waiting time counts from
        // then.
        if (m_outgoingRecords.empty())
            RestartSendTimer();
        // The queue is bounded by the caller's output room, far below 4 GiB,
        // but a record never overflows: a full one starts the next.
        size_t left = length;
        while (left) {
            Record* last = m_outgoingRecords.empty() ? nullptr : &m_outgoingRecords.back();
            // A put of the same kind extends the last record. A change of kind, or a record at the
            // 32-bit count limit, starts a new one.
            if (!last || last->extended != extended || last->dataType != dataType || last->count == 0xFFFFFFFFu) {
                m_outgoingRecords.push_back(Record{extended, dataType, 0});
                last = &m_outgoingRecords.back();
            }
            // Suppose the last record holds 0xFFFFFFF0 bytes and 0x20 more of the same kind
            // arrive. It takes 0xF bytes, and a new record takes the remaining 0x11.
            const word32 n = static_cast<word32>(std::min<size_t>(left, 0xFFFFFFFFu - last->count));
            last->count += n;
            left -= n;
        }
        m_outgoingBytes.Put(inString, length);
    }
    // A message end queues EOF even when the put has no data; it is sent after everything queued
    // before it.
    if (messageEnd)
        m_eofQueued = true;
    return 0;
}

size_t Channel::ChannelPutModifiable2(const std::string& channel, byte* inString, size_t length, int messageEnd,
                                      bool blocking)
{
    return ChannelPut2(channel, inString, length, messageEnd, blocking);
}

bool Channel::ChannelFlush(const std::string&, bool, int, bool)
{
    // Sends only what the peer's window allows; the rest stays queued for later rounds.
    if (IsOpen())
        SendQueuedData(m_remoteWindow);
    return false;
}

bool Channel::ChannelMessageSeriesEnd(const std::string&, int, bool)
{
    // A series end means EOF then CLOSE. Both go out once the queued data has been sent.
    m_eofQueued = true;
    m_closeQueued = true;
    return false;
}

// ---- Sending --------------------------------------------------------------------------

void Channel::SendHeader(byte number)
{
    // The peer knows the channel by the number it chose, so that number is written.
    WriteByte(m_manager.Out(), number);
    WriteUint32(m_manager.Out(), m_remoteNumber);
}

// Each message holds at most the limit, the peer's packet size and the front record. With limit
// 70000, packet size 32768 and a 50000-byte record, messages of 32768 and 17232 bytes go out,
// leaving 19999... no: leaving 20000 of the limit.
void Channel::SendQueuedData(word32 limit)
{
    BufferedTransformation& out = m_manager.Out();
    while (!m_outgoingRecords.empty() && limit > 0) {
        Record& record = m_outgoingRecords.front();
        const word32 n = std::min({limit, m_sendMaxPacket, record.count});
        // Only a zero send packet size gives 0 here, because records never hold 0 bytes; stopping
        // avoids an endless loop.
        if (n == 0)
            break;
        SendHeader(record.extended ? SSH_MSG_CHANNEL_EXTENDED_DATA : SSH_MSG_CHANNEL_DATA);
        if (record.extended)
            WriteUint32(out, record.dataType);
        WriteUint32(out, n);
        // All data shares one byte queue; the records only say how it splits into kinds.
        m_outgoingBytes.TransferTo(out, n);
        m_manager.EndMessage();
        record.count -= n;
        limit -= n;
        m_remoteWindow -= n;
        if (record.count == 0)
            m_outgoingRecords.pop_front();
    }
    // EOF and CLOSE follow only once every queued byte has been sent, and EOF always goes first.
    if (m_outgoingRecords.empty()) {
        if (m_eofQueued && !m_eofSent) {
            SendHeader(SSH_MSG_CHANNEL_EOF);
            m_manager.EndMessage();
            m_eofSent = true;
        }
        if (m_closeQueued && !m_closeSent) {
            SendHeader(SSH_MSG_CHANNEL_CLOSE);
            m_manager.EndMessage();
            m_closeSent = true;
        }
    }
    // Restarted after each round of sending, so priority grows from the last time the channel was
    // served.
    RestartSendTimer();
}

// The result is the milliseconds waited times the weight, divided by the units that could be sent
// now. For example, 50 ms at weight 1 with 1000 sendable bytes gives 0.05, so a long wait with
// little to send ranks high. The result is 0 when nothing can go.
double Channel::GetSendPriority(word32 chunkLimit) const
{
    if (!IsOpen())
        return 0;
    const lword queued = m_outgoingBytes.CurrentSize();
    const lword sendable = std::min<lword>({queued, chunkLimit, m_remoteWindow});
    lword p = sendable;
    // EOF and CLOSE count only when no data the window holds back is still
    // before them; otherwise a closed window would keep the loop spinning.
    const bool signalPending = (m_eofQueued && !m_eofSent) || (m_closeQueued && !m_closeSent);
    // sendable equals queued only when the window and chunk limit let all queued data out.
    if (signalPending && sendable == queued)
        p += 1;
    if (p == 0)
        return 0;
    const double waited = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()
                                                                     - m_sendTimerStart)
                              .count();
    // A timer restarted a moment ago still counts as 1 ms, so the priority stays above zero.
    return std::max(waited, 1.0) * m_priorityWeight / static_cast<double>(p);
}

word32 Channel::GetOutputRoom(word32 chunkLimit) const
{
    // With a chunk limit of 32768, a window of 10000 and 4000 bytes queued, the room is 6000.
    const lword room = std::min(chunkLimit, m_remoteWindow);
    const lword queued = m_outgoingBytes.CurrentSize();
    return room > queued ? static_cast<word32>(room - queued) : 0;
}

void Channel::CloseNow()
{
    if (m_closeSent)
        return;
    // Sends what the window takes now, then drops the rest. SendQueuedData(0) then skips data and
    // sends only the pending EOF and CLOSE.
    if (IsOpen())
        SendQueuedData(m_remoteWindow);
    m_outgoingRecords.clear();
    m_outgoingBytes.Clear();
    m_closeQueued = true;
    if (IsOpen())
        SendQueuedData(0);
}

void Channel::SendOpen()
{
    BufferedTransformation& out = m_manager.Out();
    WriteByte(out, SSH_MSG_CHANNEL_OPEN);
    WriteString(out, m_channelType);
    WriteUint32(out, m_localNumber);
    WriteUint32(out, m_localWindow);
    WriteUint32(out, m_localMaxPacket);
    WriteChannelOpenData(out);
    m_manager.EndMessage();
    // Marked as sent, so that ProcessMessage accepts only a confirmation or failure next.
    m_state = CHANNEL_OPEN_SENT;
}

void Channel::ConfirmOpen(BufferedTransformation& responseData)
{
    // Answers an open that the peer started; the state is open before anything is written for it.
    m_state = CHANNEL_OPEN;
    BufferedTransformation& out = m_manager.Out();
    SendHeader(SSH_MSG_CHANNEL_OPEN_CONFIRMATION);
    WriteUint32(out, m_localNumber);
    WriteUint32(out, m_localWindow);
    WriteUint32(out, m_localMaxPacket);
    responseData.TransferAllTo(out);
    m_manager.EndMessage();
}

// ---- Received messages ---------------------------------------------------------------

void Channel::ProcessMessage(byte number, BufferedTransformation& packet)
{
    const bool open = IsOpen();
    // Once the peer's CLOSE has arrived, data, EOF, CLOSE and requests are protocol errors.
    const bool openForData = open && !m_closeReceived;
    switch (number) {
    case SSH_MSG_CHANNEL_OPEN_CONFIRMATION:
        if (m_state != CHANNEL_OPEN_SENT)
            ProtocolError("unexpected channel open confirmation message");
        ProcessOpenConfirmation(packet);
        break;
    case SSH_MSG_CHANNEL_OPEN_FAILURE:
        if (m_state != CHANNEL_OPEN_SENT)
            ProtocolError("unexpected channel open failure message");
        ProcessOpenFailure(packet);
        break;
    case SSH_MSG_CHANNEL_WINDOW_ADJUST: {
        if (!open)
            ProtocolError("unexpected channel window adjust message");
        const word32 n = ReadUint32(packet);
        // RFC 4254 forbids a window beyond 2^32 - 1; it stays there.
        m_remoteWindow = n > 0xFFFFFFFFu - m_remoteWindow ? 0xFFFFFFFFu : m_remoteWindow + n;
        break;
    }
    case SSH_MSG_CHANNEL_DATA:
        if (!openForData)
            ProtocolError("unexpected channel data message");
        // Data after the peer's EOF goes to the OnDataAfterEof hook, never to the sink.
        if (m_eofReceived)
            OnDataAfterEof(packet, false, 0);
        else
            ReceiveData(packet, false, 0);
        break;
    case SSH_MSG_CHANNEL_EXTENDED_DATA: {
        if (!openForData)
            ProtocolError("unexpected channel extended data message");
        // In extended data the type comes before the length-prefixed data.
        const word32 dataType = ReadUint32(packet);
        if (m_eofReceived)
            OnDataAfterEof(packet, true, dataType);
        else
            ReceiveData(packet, true, dataType);
        break;
    }
    case SSH_MSG_CHANNEL_EOF:
        if (!openForData || m_eofReceived)
            ProtocolError("unexpected channel eof message");
        m_eofReceived = true;
        DeliverReceived();
        break;
    case SSH_MSG_CHANNEL_CLOSE:
        if (!openForData)
            ProtocolError("unexpected channel close message");
        // The answering CLOSE is sent in the next output phase by ProcessOutput.
        m_closeReceived = true;
        DeliverReceived();
        break;
    case SSH_MSG_CHANNEL_REQUEST:
        if (!openForData)
            ProtocolError("unexpected channel request");
        ProcessRequest(packet);
        break;
    default:  // SSH_MSG_CHANNEL_SUCCESS, SSH_MSG_CHANNEL_FAILURE
        if (!openForData)
            ProtocolError("unexpected channel request success/failure message");
        OnChannelRequestReply(number == SSH_MSG_CHANNEL_SUCCESS, packet);
        break;
    }
}

void Channel::AcceptPeerOpen(word32 sender, word32 window, word32 maxPacket)
{
    // Takes the peer's numbers and waits in CHANNEL_OPEN_RECEIVED until ConfirmOpen.
    TakePeerNumbers(sender, window, maxPacket);
    m_state = CHANNEL_OPEN_RECEIVED;
}

void Channel::TakePeerNumbers(word32 sender, word32 window, word32 maxPacket)
{
    m_remoteNumber = sender;
    m_remoteWindow = window;
    // Sending uses the smaller of this side's packet size and the peer's.
    m_sendMaxPacket = std::min(m_sendMaxPacket, maxPacket);
}

void Channel::ProcessOpenConfirmation(BufferedTransformation& packet)
{
    const word32 sender = ReadUint32(packet);
    const word32 window = ReadUint32(packet);
    const word32 maxPacket = ReadUint32(packet);
    TakePeerNumbers(sender, window, maxPacket);
    // Checked after taking the minimum, so the size actually used is judged. The default rejects
    // 0.
    if (!AcceptMaxPacketSize(m_sendMaxPacket))
        throw ChannelOpenFailure(SSH_OPEN_ADMINISTRATIVELY_PROHIBITED, "invalid max packet size", "en");
    m_state = CHANNEL_OPEN;
    // The hook gets the rest of the confirmation and the output, so it can send requests at once.
    OnChannelOpenConfirmation(packet, m_manager.Out());
}

void Channel::ProcessOpenFailure(BufferedTransformation& packet)
{
    const word32 reason = ReadUint32(packet);
    // Old servers end the message early; the texts are then empty.
    std::string description, languageTag;
    // The description and language tag are optional here and read only when bytes remain.
    if (packet.AnyRetrievable())
        ReadString(packet, description);
    if (packet.AnyRetrievable())
        ReadString(packet, languageTag);
    m_state = CHANNEL_OPEN_FAILED;
    OnChannelOpenFailure(reason, description, languageTag);
}

void Channel::ReceiveData(BufferedTransformation& packet, bool extended, word32 dataType)
{
    const word32 length = ReadUint32(packet);
    // The whole length must be present and fit the window before anything is copied.
    if (packet.MaxRetrievable() < length)
        ProtocolError("unexpected end of packet");
    if (length > m_localWindow)
        ProtocolError("data exceeds window size");
    if (length == 0)
        return;
    if (!m_receivedRecords.empty() && m_receivedRecords.back().extended == extended
        && m_receivedRecords.back().dataType == dataType)
        m_receivedRecords.back().count += length;
    else
        m_receivedRecords.push_back(Record{extended, dataType, length});
    // The bulk path: when nothing waits and the data is the rest of the
    // message, the message's own buffer becomes the received bytes.
    auto* queue = dynamic_cast<CryptoPP::ByteQueue*>(&packet);
    // When the sink queue is empty and the packet holds exactly this data, the buffers are swapped
    // instead of copied.
    if (queue && m_receivedBytes.IsEmpty() && queue->CurrentSize() == length)
        m_receivedBytes.swap(*queue);
    else
        packet.TransferTo(m_receivedBytes, length);
    // The window shrinks here and AdjustWindow raises it again.
    m_localWindow -= length;
    DeliverReceived();
}

void Channel::ProcessRequest(BufferedTransformation& packet)
{
    std::string requestType;
    ReadString(packet, requestType);
    const bool wantReply = ReadBoolean(packet);
    const bool success = HandleChannelRequest(requestType, wantReply, packet, m_manager.Out());
    if (!wantReply || m_closeSent)
        return;
    SendHeader(success ? SSH_MSG_CHANNEL_SUCCESS : SSH_MSG_CHANNEL_FAILURE);
    m_manager.EndMessage();
}

// ---- Towards the data sink -----------------------------------------------------------

void Channel::FailDelivery(const std::exception* error)
{
    // From now on DeliverReceived discards received data instead of delivering it.
    m_closing = true;
    OnChannelError(error);
}

void Channel::DeliverReceived()
{
    word32 delivered = 0;
    while (!m_receivedRecords.empty()) {
        if (m_closing) {
            m_receivedRecords.clear();
            m_receivedBytes.Clear();
            break;
        }
        // At most about DeliveryLimit bytes are delivered per call. The pending flag records that
        // more remains for the next round.
        if (delivered >= DeliveryLimit) {
            m_deliveryPending = true;
            return;
        }
        m_deliveryPending = false;
        Record& record = m_receivedRecords.front();
        lword moved = std::min(record.count, DeliveryLimit);
        size_t blocked = 0;
        try {
            // Non-blocking: moved comes back as the bytes actually taken, so a blocked sink
            // resumes at the right byte.
            blocked = m_receivedBytes.TransferTo2(GetDataSink(), moved, SinkChannelName(record.extended, record.dataType),
                                                  false);
        } catch (const std::exception& e) {
            FailDelivery(&e);
            // The loop goes on, but m_closing now makes it discard the rest.
            continue;
        } catch (...) {
            FailDelivery(nullptr);
            continue;
        }
        record.count -= static_cast<word32>(moved);
        if (blocked)
            return;
        if (record.count == 0)
            m_receivedRecords.pop_front();
        delivered += static_cast<word32>(moved);
    }

    if (!m_eofReceived && !m_closeReceived)
        return;
    try {
        if (!m_eofDelivered) {
            // The peer's EOF becomes a message end to the sink. A blocked sink makes it retried on
            // the next call, and a closing channel skips it.
            if (!m_closing && GetDataSink().Put2(nullptr, 0, -1, false))
                return;
            m_eofDelivered = true;
        }
        if (m_closeReceived && !m_closeDelivered) {
            if (!m_closing && GetDataSink().MessageSeriesEnd(-1, false))
                return;
            m_closeDelivered = true;
        }
    } catch (const std::exception& e) {
        FailDelivery(&e);
        // After a failure EOF and CLOSE count as delivered, so they are never offered again.
        m_eofDelivered = true;
        m_closeDelivered = m_closeReceived;
    } catch (...) {
        FailDelivery(nullptr);
        m_eofDelivered = true;
        m_closeDelivered = m_closeReceived;
    }
}

void Channel::AdjustWindow()
{
    const word64 b = m_receivedBytes.CurrentSize();
    const word64 w = m_localWindow;
    // b is received data not yet delivered and w is the window left. Nothing is done until b + w
    // falls below half the target.
    if (2 * (b + w) >= m_windowTarget)
        return;
    // Say the target is 65536, b is 0 and w is 30000. The target doubles to 131072, and an adjust
    // of 101072 raises the window to 131072.
    if (b == 0 && m_windowTarget < MaxWindowTarget)
        m_windowTarget *= 2;
    else if (!m_deliveryPending && b > 32768 && m_windowTarget > 16384)
        m_windowTarget /= 2;
    if (m_windowTarget <= b + w)
        return;
    // The amount is capped so that the window stays within 2^32 - 1.
    const word32 n = static_cast<word32>(std::min<word64>(m_windowTarget - (b + w), 0xFFFFFFFFu - w));
    SendHeader(SSH_MSG_CHANNEL_WINDOW_ADJUST);
    WriteUint32(m_manager.Out(), n);
    m_manager.EndMessage();
    m_localWindow += n;
}

// ---- The output phase ----------------------------------------------------------------

void Channel::AutoCloseIfDue()
{
    // Closes once this side's EOF has gone and the peer has sent EOF or delivery has failed.
    if (m_autoClose && !m_closeSent && m_eofSent && (m_eofReceived || m_closing))
        CloseNow();
}

bool Channel::ProcessOutput(word32 chunkLimit)
{
    // The peer's CLOSE is answered first, after sending what the window allows.
    if (m_closeReceived && !m_closeSent)
        CloseNow();
    DeliverReceived();
    // Busy is taken before the later steps and decides the result together with both CLOSEs and an
    // empty receive queue.
    const bool busy = IsBusy();
    // The window is refilled only while the peer may still send data.
    if (!m_eofReceived && !m_closing && !m_closeReceived && !m_closeSent)
        AdjustWindow();
    if (!m_eofQueued && !m_closeQueued)
        FillOutput(GetOutputRoom(chunkLimit));
    AutoCloseIfDue();
    return m_closeSent && m_closeReceived && m_receivedRecords.empty() && !busy;
}

// ---- Hooks' defaults -------------------------------------------------------------------

bool Channel::AcceptMaxPacketSize(word32 maxPacketSize)
{
    // A zero packet size would stop SendQueuedData from ever sending.
    return maxPacketSize != 0;
}

void Channel::WriteChannelOpenData(BufferedTransformation&)
{
}

bool Channel::OnOpenRequest(BufferedTransformation&, BufferedTransformation&)
{
    // By default a channel type refuses to be opened by the peer.
    throw ChannelOpenFailure(SSH_OPEN_UNKNOWN_CHANNEL_TYPE, "", "en");
}

bool Channel::AcceptPendingOpen(BufferedTransformation&)
{
    throw ChannelOpenFailure(SSH_OPEN_UNKNOWN_CHANNEL_TYPE, "", "en");
}

void Channel::OnChannelOpenConfirmation(BufferedTransformation&, BufferedTransformation&)
{
}

void Channel::OnChannelOpenFailure(word32, const std::string&, const std::string&)
{
}

bool Channel::HandleChannelRequest(const std::string&, bool, BufferedTransformation&,
                                   BufferedTransformation&)
{
    // Unknown requests fail, which answers SSH_MSG_CHANNEL_FAILURE when a reply is wanted.
    return false;
}

void Channel::OnChannelRequestReply(bool)
{
}

void Channel::OnChannelRequestReply(bool success, BufferedTransformation&)
{
    OnChannelRequestReply(success);
}

void Channel::OnDataAfterEof(BufferedTransformation&, bool, word32)
{
}

}  // namespace SSH
