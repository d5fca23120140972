#pragma once

// The hub of one SSH-2 connection, as a Crypto++ filter between the packet
// decoder and the packet encoder.
//
// Each message the decoder takes out of the received bytes arrives as one
// Crypto++ message on the null channel and is handled inside its message
// end (ProcessPacket): transport messages here, key exchange, user
// authentication and the connection layer by their handlers. Everything the
// Manager sends goes to its attachment, the encoder, as one Crypto++
// message per SSH message: write the fields to Out(), then EndMessage().
//
// The Manager also owns the channel table, the queue of global requests
// awaiting an answer, the record of how the connection ended and the logic
// that tells the wait loop what to wait for. Subclasses adapt it through
// the hooks below. It is used by one thread only.

#include "ruxapilib/reruvu/socket/SocketSink.h"
#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"
#include "ruxapilib/reruvu/ssh/Authenticator.h"
#include "ruxapilib/reruvu/ssh/Channel.h"
#include "ruxapilib/reruvu/ssh/RequestResponseHandler.h"
#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "ruxapilib/reruvu/ssh/TransportState.h"
#include "ruxapilib/reruvu/ssh/VersionInfo.h"

#include <cryptopp/filters.h>
#include <cryptopp/queue.h>
#include <cryptopp/simple.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace SSH {

class Manager : public CryptoPP::Multichannel<CryptoPP::Filter>
{
public:
    // AddChannel would take the wait loop past the wait objects it can wait on.
    class TooManyWaitObjects : public Err
    {
    public:
        TooManyWaitObjects() : Err("too many wait objects") {}
    };

    enum DisconnectOrigin { DISCONNECT_NONE = 0, DISCONNECT_BY_US = 1, DISCONNECT_BY_PEER = 2 };

    // How the connection ended; origin DISCONNECT_NONE until one side sends
    // SSH_MSG_DISCONNECT.
    struct DisconnectRecord
    {
        int origin = DISCONNECT_NONE;
        CryptoPP::word32 reasonCode = 0;
        std::string description;
        std::string languageTag;
    };

    // Messages larger than this after decompression are refused.
    static constexpr CryptoPP::word32 MaxMessageSize = 262144;
    // The chunk limit while the sink's speed is unknown.
    static constexpr CryptoPP::word32 DefaultChunkLimit = 8206;
    // CanSend() is false while the sink holds this many unsent bytes.
    static constexpr size_t SendBufferThreshold = 1024;

    // Stores itself in the authenticator. The attachment may be null and
    // set later. The state and the authenticator must outlive the Manager.
    Manager(TransportState& state, Authenticator& authenticator,
            CryptoPP::BufferedTransformation* attachment);
    ~Manager() override;

    TransportState& GetTransportState() { return m_state; }
    // The "server-sig-algs" extension of the peer's last SSH_MSG_EXT_INFO
    // (RFC 8308): the signature algorithms it accepts for user
    // authentication, as a name-list; empty when it sent none.
    const std::string& ServerSignatureAlgorithms() const { return m_serverSigAlgs; }
    Authenticator& GetAuthenticator() { return m_authenticator; }
    const DisconnectRecord& GetDisconnectRecord() const { return m_disconnect; }

    // ---- Crypto++ interface ------------------------------------------------
    // A channel name shorter than 4 bytes is the null channel: received
    // message bytes, blocking only. A longer one starts with a local channel
    // number (4 bytes, big-endian); the call goes to that channel with the
    // rest of the name.
    size_t Put2(const CryptoPP::byte* inString, size_t length, int messageEnd, bool blocking) override;
    CryptoPP::byte* ChannelCreatePutSpace(const std::string& channel, size_t& size) override;
    size_t ChannelPut2(const std::string& channel, const CryptoPP::byte* inString, size_t length,
                       int messageEnd, bool blocking) override;
    size_t ChannelPutModifiable2(const std::string& channel, CryptoPP::byte* inString, size_t length,
                                 int messageEnd, bool blocking) override;
    bool ChannelFlush(const std::string& channel, bool hardFlush, int propagation = -1,
                      bool blocking = true) override;
    bool ChannelMessageSeriesEnd(const std::string& channel, int propagation = -1,
                                 bool blocking = true) override;

    unsigned int GetMaxWaitObjectCount() const override;
    void GetWaitObjects(CryptoPP::WaitObjectContainer& container,
                        CryptoPP::CallStack const& callStack) override;

    // ---- Channels ------------------------------------------------------------
    // Takes ownership and returns the channel's local number: the lowest
    // free slot of the table. Throws TooManyWaitObjects, the channel then
    // being destroyed.
    CryptoPP::word32 AddChannel(std::unique_ptr<Channel> channel);
    // Sends this side's SSH_MSG_CHANNEL_OPEN for a channel already added;
    // the peer's answer opens it or removes it.
    void SendChannelOpen(Channel& channel);
    // Destroys the channel; a number that names no channel is ignored.
    void RemoveChannel(CryptoPP::word32 localNumber);
    // Null for a number that names no channel.
    Channel* GetChannel(CryptoPP::word32 localNumber) const;
    size_t GetChannelCount() const { return m_channelCount; }
    // The largest channel data message the output phase builds.
    CryptoPP::word32 GetChunkLimit() const { return m_chunkLimit; }
    // Each channel's ProcessChannel(), in table order.
    void ProcessEachChannel();
    // The channel output phase, once per wait-loop pass: opens pending
    // channels, delivers received data, replenishes windows, removes
    // finished channels, and lets the channel with the highest send
    // priority send up to the chunk limit.
    void ProcessChannels();

    // ---- Sending ---------------------------------------------------------------
    // Where messages are written, then ended with EndMessage().
    CryptoPP::BufferedTransformation& Out() { return *AttachedTransformation(); }
    void EndMessage() { Out().MessageEnd(); }

    // SSH_MSG_GLOBAL_REQUEST; want_reply is set exactly when a handler is
    // given, which then waits in the pending queue for the answer.
    void SendGlobalRequest(const std::string& name, const CryptoPP::byte* data, size_t size,
                           RequestResponseHandler* handler);
    // SSH_MSG_IGNORE with an empty string.
    void SendIgnore();
    // Whether channel data may be sent now: false while the socket sink
    // holds SendBufferThreshold or more unsent bytes.
    bool CanSend() const;

    // Sends this side's identification line and records it. Throws
    // CauseToDisconnect unless the out-transport state is
    // READY_TO_SEND_VERSION.
    void SendVersion(const VersionInfo& version);
    // Sends SSH_MSG_DISCONNECT with the cause's reason, description and
    // language tag, marks both directions disconnected and records the
    // disconnect as ours; does nothing when the input side is already
    // disconnected.
    void SendDisconnect(const CauseToDisconnect& cause);
    // Sends an SSH_MSG_IGNORE sized from the difference between the packets
    // of a payload of actualPayloadSize and of targetPayloadSize bytes, so
    // that the two packets together do not tell the smaller size.
    void PadWithIgnore(CryptoPP::word32 actualPayloadSize, CryptoPP::word32 targetPayloadSize);
    // Sends this side's SSH_MSG_KEXINIT and starts a key exchange round.
    void StartKex(bool peerStarted);

    // Changes a transport state, calling the matching hook on a change.
    void SetInTransportState(InState newState);
    void SetOutTransportState(OutState newState);

protected:
    // ---- Hooks -------------------------------------------------------------------
    // How many wait objects the loop can wait on.
    virtual unsigned int GetWaitObjectLimit() const = 0;
    // Wait objects the subclass adds for its own purposes.
    virtual unsigned int GetConnectionMaxWaitObjectCount() const = 0;
    virtual void GetConnectionWaitObjects(CryptoPP::WaitObjectContainer&, CryptoPP::CallStack const&) {}
    // Once per loop pass, after the wait.
    virtual void ProcessConnection() {}
    // A new channel for the peer's open request, or null to refuse it.
    virtual std::unique_ptr<Channel> CreateIncomingChannel(const std::string& channelType,
                                                           CryptoPP::BufferedTransformation& packet) = 0;
    // In the output phase, when channels may be opened.
    virtual void OpenPendingChannels() {}
    // Whether a received global request succeeded; data written to
    // responseData follows a success or failure answer.
    virtual bool HandleGlobalRequest(const std::string& requestName, bool wantReply,
                                     CryptoPP::BufferedTransformation& packet,
                                     CryptoPP::BufferedTransformation& responseData);
    // An answer to a global request for which none is pending.
    virtual void HandleUnexpectedGlobalResponse(Manager& manager, bool success,
                                                CryptoPP::BufferedTransformation& packet);
    virtual void OnGlobalResponse(bool success) { (void)success; }
    virtual void OnGlobalResponse(bool success, CryptoPP::BufferedTransformation& packet);
    virtual void OnInTransportStateChange(InState newState) { (void)newState; }
    virtual void OnOutTransportStateChange(OutState newState) { (void)newState; }
    virtual void OnKexStart(CryptoPP::word32 kexCount, int kexKind) { (void)kexCount, (void)kexKind; }
    virtual void OnKexNewKeysSent(CryptoPP::word32 kexCount, int kexKind) { (void)kexCount, (void)kexKind; }
    // Right after this side has switched to new outgoing keys.
    virtual void OnOutgoingKeysChanged() {}
    // messageSize counts the whole message, number byte included.
    virtual void OnIgnore(CryptoPP::word64 messageSize) { (void)messageSize; }
    virtual void OnUnimplemented(CryptoPP::word32 sequenceNumber) { (void)sequenceNumber; }
    virtual void OnDebug(bool alwaysDisplay, const std::string& message, const std::string& languageTag)
    {
        (void)alwaysDisplay, (void)message, (void)languageTag;
    }
    // User-auth messages that arrive after authentication has succeeded.
    virtual void OnLateUserAuthMessage(CryptoPP::byte messageNumber, CryptoPP::BufferedTransformation& packet)
    {
        (void)messageNumber, (void)packet;
    }
    // Connection-layer traffic that is not a keep-alive.
    virtual void OnConnectionActivity() {}

    // ---- Received messages ------------------------------------------------------
    // Handles one complete message (number byte first) received in the
    // packet with the given sequence number.
    void ProcessPacket(CryptoPP::BufferedTransformation& packet, CryptoPP::word32 sequenceNumber);

    bool HasPendingGlobalRequests() const { return !m_pendingGlobalRequests.empty(); }
    // Gives every pending handler its release, oldest first, and forgets
    // them. A subclass that owns handlers as members calls it from its own
    // destructor, while those members still exist.
    void ReleasePendingGlobalRequests();

    // The socket sink's speed and buffer, once the wait loop runs.
    void SetRateSource(CryptoPP::NonblockingSinkInfo* rateSource) { m_rateSource = rateSource; }

private:
    struct QueuedMessage
    {
        CryptoPP::byte number = 0;
        CryptoPP::word32 sequenceNumber = 0;
        CryptoPP::ByteQueue bytes;
    };

    // A channel name's local number, or null when it names the null channel.
    Channel* ChannelOfName(const std::string& channel, std::string& rest) const;
    CryptoPP::word32 ComputeChunkLimit() const;

    // A complete, non-empty message from the decoder: handled now, or held
    // while a key re-exchange runs.
    void HandleMessage(CryptoPP::BufferedTransformation& message, CryptoPP::byte number, CryptoPP::word64 size);
    void HandleQueuedMessages();
    void ProcessVersionLine(CryptoPP::BufferedTransformation& packet);
    void ProcessServiceRequest(CryptoPP::BufferedTransformation& packet);
    void ProcessServiceAccept(CryptoPP::BufferedTransformation& packet);
    void ProcessExtInfo(CryptoPP::BufferedTransformation& packet);
    void ProcessUserAuthMessage(CryptoPP::byte number, CryptoPP::BufferedTransformation& packet,
                                CryptoPP::word32 sequenceNumber);
    void ProcessKexMessage(CryptoPP::byte number, CryptoPP::BufferedTransformation& packet);
    void ProcessKexInit(CryptoPP::BufferedTransformation& packet);
    // Both KEXINITs of a round are known: negotiate, select the handler and
    // let it send its first message.
    void StartNegotiatedExchange();
    // Whether the key exchange packet the peer sends along with its KEXINIT
    // is one this side can use; sets m_ignoreNextKexPacket.
    void CheckKexGuess();
    // At the first round's negotiation: whether both sides offered strict
    // key exchange, and if so that the peer's KEXINIT was its first packet.
    void DecideStrictKex();
    // Under strict key exchange, throws CauseToDisconnect for any message
    // but a key exchange message (or a disconnect) before the peer's first
    // NEWKEYS.
    void CheckStrictKex(CryptoPP::byte number);
    // This side's NEWKEYS and the switch of the outgoing filters.
    void SwitchOutgoingKeys();
    // The peer's NEWKEYS: the switch of the incoming filters.
    void SwitchIncomingKeys();
    void ProcessGlobalRequest(CryptoPP::BufferedTransformation& packet);
    void ProcessGlobalResponse(CryptoPP::byte number, CryptoPP::BufferedTransformation& packet);
    void ProcessChannelMessage(CryptoPP::byte number, CryptoPP::BufferedTransformation& packet);
    void ProcessChannelOpen(CryptoPP::BufferedTransformation& packet);
    // Puts the channel into the lowest free slot and numbers it.
    CryptoPP::word32 InsertChannel(std::unique_ptr<Channel> channel);
    void SendChannelOpenFailure(CryptoPP::word32 recipient, const ChannelOpenFailure& failure);
    // Lets the channel with the highest send priority send.
    void SendFromBestChannel();
    void RequireAuthenticated() const;
    void SendUnimplemented(CryptoPP::word32 sequenceNumber);
    void StartService();
    void BuildOwnKexInit();

    TransportState& m_state;
    Authenticator& m_authenticator;

    // The message being assembled.
    bool m_firstByteSeen = false;
    CryptoPP::byte m_messageNumber = 0;
    CryptoPP::word64 m_messageSize = 0;
    CryptoPP::ByteQueue m_message;

    // Messages held back while a key re-exchange runs.
    std::deque<QueuedMessage> m_queue;
    CryptoPP::word64 m_queuedBytes = 0;

    bool m_ignoreNextKexPacket = false;
    std::string m_serverSigAlgs;

    std::vector<std::unique_ptr<Channel>> m_channels;
    size_t m_channelCount = 0;

    std::deque<RequestResponseHandler*> m_pendingGlobalRequests;

    DisconnectRecord m_disconnect;

    CryptoPP::NonblockingSinkInfo* m_rateSource = nullptr;
    CryptoPP::word32 m_chunkLimit = DefaultChunkLimit;
};

}  // namespace SSH
