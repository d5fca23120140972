#pragma once

// The per-connection record shared by the packet decoder and encoder, the
// Manager and the key exchange. Everything here is used by the one thread
// that runs the connection's wait loop; nothing is locked.
//
// The transport states are plain fields so the packet layer can read them
// cheaply; changes go through Manager::SetInTransportState and
// SetOutTransportState, which call the Manager's hooks. What a state allows
// is asked through the named predicates below, never by comparing states by
// their order.

#include "ruxapilib/reruvu/ssh/KexInitPacket.h"
#include "ruxapilib/reruvu/ssh/KeySet.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/ssh/VersionInfo.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include <memory>
#include <string>
#include <vector>

namespace SSH {

class KexHandler;
class ReruvuTracer;

// What the receiving side expects next.
enum class InState {
    WAITING_FOR_VERSION,
    VERSION_RECEIVED,
    // The peer's KEXINIT is in; its key exchange messages follow.
    DOING_IN_KEX,
    // This side's NEWKEYS went out; the peer's comes next.
    WAITING_FOR_NEWKEYS,
    // The peer's NEWKEYS is in and the service has not started yet (the
    // server, respectively the client, waits for its service message).
    WAITING_FOR_SERVICE_REQUEST,
    WAITING_FOR_SERVICE_ACCEPT,
    IN_SERVICE_STARTED,
    IN_DISCONNECTED,
};

// What the sending side may send.
enum class OutState {
    READY_TO_SEND_VERSION,
    VERSION_SENT,
    // This side's KEXINIT of the round went out; its key exchange follows.
    DOING_OUT_KEX,
    // This side's NEWKEYS went out before the service started.
    NEWKEYS_SENT,
    OUT_SERVICE_STARTED,
    OUT_DISCONNECTED,
};

class TransportState
{
public:

    enum Side { SIDE_UNDETERMINED = 0, CLIENT = 1, SERVER = 2 };

    // Kinds of key exchange round.
    enum KexKind { FIRST_KEX = 0, REKEY_BY_US = 1, REKEY_BY_PEER = 2 };

    // maxQueuedBytes and maxQueuedMessages bound the messages held back
    // while a key re-exchange runs; compressionLevel is the outgoing
    // compressor's deflate level (negative: its default). The tracer may be
    // null; it and the generator must outlive the record.
    TransportState(CryptoPP::RandomNumberGenerator& rng, ReruvuTracer* tracer,
                   CryptoPP::word64 maxQueuedBytes, CryptoPP::word64 maxQueuedMessages,
                   int compressionLevel);
    ~TransportState();

    TransportState(const TransportState&) = delete;
    TransportState& operator=(const TransportState&) = delete;

    // A key exchange runs unless both directions have settled: the input
    // side waits for a service message or runs the service, and the output
    // side has sent its NEWKEYS or runs the service.
    bool KexInProgress() const;
    // Whether a KEXINIT may arrive now: after the peer's identification
    // line, or once the incoming side has settled after an exchange.
    bool AcceptsKexInit() const;
    // Whether the first key exchange is still running: until the peer's
    // first NEWKEYS is in, strict key exchange admits key exchange messages
    // only.
    bool InFirstKex() const;

    // Preference lists for both directions, replacing the defaults. Each
    // must be non-empty, hold no empty item and name only algorithms of
    // Cipher/Mac/Compressor::SupportedAlgorithms(); otherwise
    // CryptoPP::InvalidArgument "KexInitPacket::Set...Algorithms(): invalid
    // algorithm list" with the operation's name.
    void SetEncryptionAlgorithms(const std::string& list);
    void SetMacAlgorithms(const std::string& list);
    void SetCompressionAlgorithms(const std::string& list);
    // Replaces the host key algorithm list and fixes the side as client;
    // the list is checked as above against SshKeys::kSignatureAlgorithms.
    void SetHostKeyAlgorithms(const std::string& list);

    // Appends a key exchange handler (not owned) and fixes the protocol side
    // from it.
    void AddKexHandler(KexHandler& handler);
    // Fixes the protocol side. Throws CryptoPP::InvalidArgument "Operation
    // conflicts with previous operations determining protocol side" when a
    // different side is already fixed.
    void FixSide(int newSide);

    CryptoPP::RandomNumberGenerator& rng;
    ReruvuTracer* const tracer;

    int side = SIDE_UNDETERMINED;
    InState inState = InState::WAITING_FOR_VERSION;
    OutState outState = OutState::READY_TO_SEND_VERSION;
    VersionInfo peerVersion;
    VersionInfo ownVersion;
    // The sequence number of the received packet whose message the
    // Manager is handling; the packet decoder sets it. The numbers
    // themselves run in the key sets.
    CryptoPP::word32 receivedSequence = 0;

    CryptoPP::word32 kexCount = 0;
    int kexKind = FIRST_KEX;
    bool peerKexInitReceived = false;
    bool ownKexInitSent = false;
    KexInitPacket peerKexInit;
    KexInitPacket ownKexInit;
    // The same two KEXINITs exactly as sent and received, message number
    // first: the exchange hash covers these bytes, not a re-encoding.
    std::string peerKexInitPayload;
    std::string ownKexInitPayload;
    // The round's algorithms, chosen once both KEXINITs are known.
    NegotiatedAlgorithms negotiated;
    // Strict key exchange (OpenSSH's kex-strict): we offered it and the
    // server's first KEXINIT did too. Fixed for the whole connection.
    bool strictKex = false;

    const CryptoPP::word64 maxQueuedBytes;
    const CryptoPP::word64 maxQueuedMessages;

    CryptoPP::Integer K;
    CryptoPP::SecByteBlock H;
    CryptoPP::SecByteBlock sessionId;

    bool serviceStarted = false;

    // Key exchange configuration: preference lists and handlers.
    std::string hostKeyAlgorithms;
    std::string encryptionAlgorithms;
    std::string macAlgorithms;
    std::string compressionAlgorithms;
    std::vector<KexHandler*> kexHandlers;
    KexHandler* selectedKexHandler = nullptr;
    // K_S of the last exchange and its algorithm name.
    CryptoPP::SecByteBlock serverHostKey;
    std::string serverHostKeyAlgorithm;

    // ---- Key sets -------------------------------------------------------------
    // The protection of each direction; "none" until its first NEWKEYS.
    KeySet& Incoming() { return *m_incoming; }
    KeySet& Outgoing() { return *m_outgoing; }
    const KeySet& Incoming() const { return *m_incoming; }
    const KeySet& Outgoing() const { return *m_outgoing; }
    // A "none" key set with this connection's compression level, to be
    // keyed and put in place.
    std::unique_ptr<KeySet> NewKeySet() const;
    // At NEWKEYS: the direction's key set is replaced whole. The sequence
    // numbers run on from the old set; a delayed compression of the new
    // one starts at once when authentication has already succeeded.
    void ReplaceIncomingKeys(std::unique_ptr<KeySet> keys);
    void ReplaceOutgoingKeys(std::unique_ptr<KeySet> keys);
    // User authentication has succeeded: delayed compression
    // (zlib@openssh.com) starts in both directions, from the next packet
    // each way, and in every later key set.
    void StartDelayedCompression();

private:
    void Replace(std::unique_ptr<KeySet>& current, std::unique_ptr<KeySet> keys);

    const int m_compressionLevel;
    std::unique_ptr<KeySet> m_incoming;  // decompresses
    std::unique_ptr<KeySet> m_outgoing;  // compresses
    bool m_delayedCompressionStarted = false;
};

}  // namespace SSH
