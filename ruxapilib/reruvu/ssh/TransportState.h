#pragma once

// The per-connection record shared by the packet decoder and encoder, the
// Manager and the key exchange. Everything here is used by the one thread
// that runs the connection's wait loop; nothing is locked.
//
// The transport states are plain fields so the packet layer can read them
// cheaply; changes go through Manager::SetInTransportState and
// SetOutTransportState, which call the Manager's hooks.

#include "ruxapilib/reruvu/ssh/KexInitPacket.h"
#include "ruxapilib/reruvu/ssh/KeySet.h"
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

class TransportState
{
public:
    // What the receiving side expects next.
    enum InState {
        WAITING_FOR_VERSION = 0,
        VERSION_RECEIVED = 1,
        DOING_IN_KEX = 2,
        WAITING_FOR_NEWKEYS = 3,
        WAITING_FOR_SERVICE_REQUEST = 4,
        WAITING_FOR_SERVICE_ACCEPT = 5,
        IN_SERVICE_STARTED = 6,
        IN_DISCONNECTED = 7,
    };

    // What the sending side may send.
    enum OutState {
        READY_TO_SEND_VERSION = 0,
        VERSION_SENT = 1,
        DOING_OUT_KEX = 2,
        NEWKEYS_SENT = 3,
        OUT_SERVICE_STARTED = 4,
        OUT_DISCONNECTED = 5,
    };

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

    // Preference lists for both directions, replacing the defaults. Each
    // must be non-empty, hold no empty item and name only algorithms of
    // Cipher/Mac/Compressor::SupportedAlgorithms(); otherwise
    // CryptoPP::InvalidArgument "KexInitPacket::Set...Algorithms(): invalid
    // algorithm list" with the operation's name.
    void SetEncryptionAlgorithms(const std::string& list);
    void SetMacAlgorithms(const std::string& list);
    void SetCompressionAlgorithms(const std::string& list);
    // Replaces the host key algorithm list and fixes the side as client.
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
    int inState = WAITING_FOR_VERSION;
    int outState = READY_TO_SEND_VERSION;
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
