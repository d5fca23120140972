#pragma once

// The base of every SSH channel (RFC 4254 section 5): flow control in both
// directions, opening, requests, end of file and closing.
//
// The application writes outgoing data into a channel with the Crypto++
// channel operations: the empty channel name is data, a 4-byte name (a
// big-endian data type code, 1 for standard error) is extended data; a
// message end queues EOF, a message series end EOF and CLOSE. Nothing is
// ever held back: the bytes wait in the channel until the window lets
// them go. What the peer sends leaves through the subclass's data sink
// (GetDataSink) on the same channel names, followed by a message end at
// the peer's EOF and a message series end at its CLOSE.
//
// The Manager owns the channel from AddChannel on, gives it its local
// number, hands it the messages addressed to it and drives its output once
// per wait-loop pass; a channel is used by the loop's thread only.
// Subclasses react to events through the hooks below.

#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"
#include "ruxapilib/reruvu/ssh/SshErr.h"

#include <cryptopp/queue.h>
#include <cryptopp/simple.h>

#include <chrono>
#include <deque>
#include <exception>
#include <string>

namespace SSH {

class Manager;

// Refuses a channel open request with one of the reason codes of RFC 4254
// section 5.1. what(): "SSH: channel open failure: " + description.
class ChannelOpenFailure : public Err
{
public:
    ChannelOpenFailure(CryptoPP::word32 reasonCode, const std::string& description,
                       const std::string& languageTag);

    CryptoPP::word32 ReasonCode() const { return m_reasonCode; }
    const std::string& Description() const { return m_description; }
    const std::string& LanguageTag() const { return m_languageTag; }

private:
    CryptoPP::word32 m_reasonCode;
    std::string m_description;
    std::string m_languageTag;
};

class Channel : public CryptoPP::Multichannel<CryptoPP::Sink>
{
public:
    enum State {
        CHANNEL_NEW = 0,
        CHANNEL_OPEN_RECEIVED = 1,  // the peer asked; not confirmed yet
        CHANNEL_OPEN_SENT = 2,      // this side asked; no answer yet
        CHANNEL_OPEN_FAILED = 3,
        CHANNEL_OPEN = 4,
    };

    // The largest maximum packet size this side announces.
    static constexpr CryptoPP::word32 MaxLocalPacketSize = 130048;
    // Received bytes passed to the data sink per transfer and per delivery
    // pass, so one busy channel cannot hold up the loop.
    static constexpr CryptoPP::word32 DeliveryLimit = 16384;
    // The receive window grows no further than this.
    static constexpr CryptoPP::word64 MaxWindowTarget = 1048576;

    // initialWindow is the first receive window and the size it is
    // replenished to until the flow shows a better one; maxPacketSize is
    // announced (at most MaxLocalPacketSize); sendMaxPacketSize bounds
    // each data message sent (the peer's maximum lowers it);
    // priorityWeight scales the send priority.
    Channel(Manager& manager, const std::string& channelType, bool autoClose, CryptoPP::word32 initialWindow,
            CryptoPP::word32 maxPacketSize, CryptoPP::word32 sendMaxPacketSize, double priorityWeight);
    ~Channel() override;

    // ---- Crypto++ interface --------------------------------------------------
    // No put space: the data is copied into the outgoing queue.
    CryptoPP::byte* ChannelCreatePutSpace(const std::string& channel, size_t& size) override;
    // Queues outgoing data; returns 0. With length > 0 throws
    // CryptoPP::InvalidArgument once EOF or CLOSE is queued ("Channel put -
    // cannot accept data after EOF has already been queued", "... after
    // CLOSE ...") or for a name that is neither empty nor 4 bytes
    // ("Channel put - invalid channel string"). A message end queues EOF.
    size_t ChannelPut2(const std::string& channel, const CryptoPP::byte* inString, size_t length,
                       int messageEnd, bool blocking) override;
    size_t ChannelPutModifiable2(const std::string& channel, CryptoPP::byte* inString, size_t length,
                                 int messageEnd, bool blocking) override;
    // Sends what the remote window allows now, outside the output phase's
    // chunk limit, when the channel is open. Returns false.
    bool ChannelFlush(const std::string& channel, bool hardFlush, int propagation = -1,
                      bool blocking = true) override;
    // Queues EOF and CLOSE. Returns false.
    bool ChannelMessageSeriesEnd(const std::string& channel, int propagation = -1,
                                 bool blocking = true) override;
    // How many wait objects GetChannelWaitObjects adds at most.
    unsigned int GetMaxWaitObjectCount() const override = 0;

    // ---- State -------------------------------------------------------------------
    Manager& GetManager() const { return m_manager; }
    int GetState() const { return m_state; }
    bool IsOpen() const { return m_state == CHANNEL_OPEN; }
    const std::string& GetChannelType() const { return m_channelType; }
    CryptoPP::word32 LocalNumber() const { return m_localNumber; }
    CryptoPP::word32 RemoteNumber() const { return m_remoteNumber; }
    CryptoPP::word32 LocalWindow() const { return m_localWindow; }
    CryptoPP::word32 RemoteWindow() const { return m_remoteWindow; }
    CryptoPP::word64 WindowTarget() const { return m_windowTarget; }
    CryptoPP::word32 LocalMaxPacket() const { return m_localMaxPacket; }
    CryptoPP::word32 SendMaxPacket() const { return m_sendMaxPacket; }
    bool IsClosing() const { return m_closing; }
    bool EofSent() const { return m_eofSent; }
    bool EofReceived() const { return m_eofReceived; }
    bool CloseSent() const { return m_closeSent; }
    bool CloseReceived() const { return m_closeReceived; }
    bool EofQueued() const { return m_eofQueued; }
    bool CloseQueued() const { return m_closeQueued; }
    // The last delivery stopped at its limit with received data left; the
    // loop must not wait.
    bool DeliveryPending() const { return m_deliveryPending; }
    // Received bytes the data sink has not taken yet.
    CryptoPP::lword ReceivedPending() const { return m_receivedBytes.CurrentSize(); }
    // Outgoing bytes not sent yet.
    CryptoPP::lword QueuedForSending() const { return m_outgoingBytes.CurrentSize(); }

    // ---- Output ------------------------------------------------------------------
    // How urgently the channel wants to send now: 0 when it has nothing it
    // may send; otherwise higher the longer it has waited, the more it
    // weighs and the less it has to send.
    double GetSendPriority(CryptoPP::word32 chunkLimit) const;
    // How many more bytes the application may queue now.
    CryptoPP::word32 GetOutputRoom(CryptoPP::word32 chunkLimit) const;
    // Sends queued data messages, at most limit bytes in all (which must
    // not exceed the remote window), then a queued EOF and CLOSE once no
    // data is left before them.
    void SendQueuedData(CryptoPP::word32 limit);
    // Closes the channel from this side at once: what the remote window
    // allows still goes out, the rest is dropped, then EOF (if queued) and
    // CLOSE. A channel not yet open sends its CLOSE once it opens.
    void CloseNow();

    // ---- Hooks, called by the Manager (GetManager()) ----------------------------
    // Whether the send maximum packet size, after the peer's announcement,
    // is usable; the base refuses 0.
    virtual bool AcceptMaxPacketSize(CryptoPP::word32 maxPacketSize);
    // Type-specific fields after the fixed ones of this side's
    // SSH_MSG_CHANNEL_OPEN; the base writes none.
    virtual void WriteChannelOpenData(CryptoPP::BufferedTransformation& output);
    // The peer asked to open this channel; packet is positioned after the
    // fixed fields. true confirms at once, false leaves the open pending
    // (AcceptPendingOpen is asked at every output phase); data written to
    // responseData follows the confirmation's fixed fields. Throws
    // ChannelOpenFailure to refuse: the base does, with reason 3.
    virtual bool OnOpenRequest(CryptoPP::BufferedTransformation& packet,
                               CryptoPP::BufferedTransformation& responseData);
    virtual bool AcceptPendingOpen(CryptoPP::BufferedTransformation& responseData);
    // The peer confirmed this side's open request; the channel is open.
    // output is the Manager's output for complete messages.
    virtual void OnChannelOpenConfirmation(CryptoPP::BufferedTransformation& packet,
                                           CryptoPP::BufferedTransformation& output);
    // The open request failed (or the peer's open is refused); the channel
    // is destroyed afterwards.
    virtual void OnChannelOpenFailure(CryptoPP::word32 reasonCode, const std::string& description,
                                      const std::string& languageTag);
    // A received SSH_MSG_CHANNEL_REQUEST, packet positioned after
    // want_reply; returns whether it succeeded. The base refuses.
    virtual bool HandleChannelRequest(const std::string& requestType, bool wantReply,
                                      CryptoPP::BufferedTransformation& packet,
                                      CryptoPP::BufferedTransformation& output);
    // The answer to a channel request this side sent.
    virtual void OnChannelRequestReply(bool success);
    // The same with the whole message; the base calls the one above.
    virtual void OnChannelRequestReply(bool success, CryptoPP::BufferedTransformation& packet);
    // Where received data goes.
    virtual CryptoPP::BufferedTransformation& GetDataSink() = 0;
    // The data sink threw while data or a signal was delivered: error is
    // the exception, null when it was not a std::exception. The channel is
    // already closing; further received data is dropped.
    virtual void OnChannelError(const std::exception* error) = 0;
    // Data arrived after the peer's EOF; packet is positioned at its length.
    // The base ignores it.
    virtual void OnDataAfterEof(CryptoPP::BufferedTransformation& packet, bool extended,
                                CryptoPP::word32 dataType);
    // true keeps a channel that is closed both ways from being removed.
    virtual bool IsBusy() = 0;
    // The channel may queue up to room more bytes of its own now.
    virtual void FillOutput(CryptoPP::word32 room) = 0;
    // Adds the channel's own wait objects; outputBlocked tells that it
    // cannot take more outgoing data now.
    virtual void GetChannelWaitObjects(CryptoPP::WaitObjectContainer& container, bool outputBlocked,
                                       CryptoPP::CallStack const& callStack) = 0;
    // Once per loop pass, whatever the state, before received data is pumped.
    virtual void ProcessChannel() {}

protected:
    // This side gives the channel up: received data is dropped from now on,
    // no window is replenished, the data sink gets no further signal, and
    // with autoClose the channel closes once its own EOF is out.
    void SetClosing() { m_closing = true; }

private:
    friend class Manager;

    struct Record
    {
        bool extended;
        CryptoPP::word32 dataType;
        CryptoPP::word32 count;
    };

    // ---- Used by the Manager -------------------------------------------------------
    // The channel's place in the Manager's table, given when it is added.
    void SetLocalNumber(CryptoPP::word32 number) { m_localNumber = number; }
    // A message numbered 91..100 for this channel, positioned after the
    // recipient channel. Throws CauseToDisconnect for a message the state
    // does not allow, ChannelOpenFailure for an unusable confirmation.
    void ProcessMessage(CryptoPP::byte number, CryptoPP::BufferedTransformation& packet);
    // This side's SSH_MSG_CHANNEL_OPEN.
    void SendOpen();
    // The peer asks to open this channel, announcing its channel number,
    // window and maximum packet size (which lowers ours to send with); the
    // open is then pending until confirmed or refused.
    void AcceptPeerOpen(CryptoPP::word32 sender, CryptoPP::word32 window, CryptoPP::word32 maxPacket);
    // The peer's open request has been accepted: SSH_MSG_CHANNEL_OPEN_CONFIRMATION.
    void ConfirmOpen(CryptoPP::BufferedTransformation& responseData);
    // Passes received data, then EOF and CLOSE signals, to the data sink.
    void DeliverReceived();
    // Replenishes the receive window once more than half of it is used.
    void AdjustWindow();
    // The channel's part of the output phase; returns whether it is finished
    // and may be removed.
    bool ProcessOutput(CryptoPP::word32 chunkLimit);
    void AutoCloseIfDue();

    // The peer's side of an open, from its request or its confirmation.
    void TakePeerNumbers(CryptoPP::word32 sender, CryptoPP::word32 window, CryptoPP::word32 maxPacket);
    void ProcessOpenConfirmation(CryptoPP::BufferedTransformation& packet);
    void ProcessOpenFailure(CryptoPP::BufferedTransformation& packet);
    void ReceiveData(CryptoPP::BufferedTransformation& packet, bool extended, CryptoPP::word32 dataType);
    void ProcessRequest(CryptoPP::BufferedTransformation& packet);
    // The sink threw: give the channel up.
    void FailDelivery(const std::exception* error);
    void RestartSendTimer() { m_sendTimerStart = std::chrono::steady_clock::now(); }
    void SendHeader(CryptoPP::byte number);

    Manager& m_manager;
    int m_state = CHANNEL_NEW;
    std::string m_channelType;
    bool m_closing = false;
    bool m_eofSent = false;
    bool m_eofReceived = false;
    bool m_closeSent = false;
    bool m_closeReceived = false;
    CryptoPP::word32 m_localNumber = 0;
    CryptoPP::word32 m_remoteNumber = 0;
    CryptoPP::word64 m_windowTarget;
    CryptoPP::word32 m_localWindow;
    CryptoPP::word32 m_remoteWindow = 0;
    CryptoPP::word32 m_localMaxPacket;
    CryptoPP::word32 m_sendMaxPacket;
    bool m_autoClose;

    std::deque<Record> m_receivedRecords;
    CryptoPP::ByteQueue m_receivedBytes;
    bool m_eofDelivered = false;
    bool m_closeDelivered = false;
    bool m_deliveryPending = false;

    std::deque<Record> m_outgoingRecords;
    CryptoPP::ByteQueue m_outgoingBytes;
    bool m_eofQueued = false;
    bool m_closeQueued = false;

    double m_priorityWeight;
    // When the channel began to wait for its turn to send.
    std::chrono::steady_clock::time_point m_sendTimerStart;
};

}  // namespace SSH
