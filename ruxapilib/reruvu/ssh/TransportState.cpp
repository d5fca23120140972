/*
 * Holds the per-connection transport record: the generator, tracer, queue limits, default
 * preference lists and one key set per direction. The predicates derive key exchange progress from
 * the input and output states. Key sets are swapped whole at NEWKEYS with their sequence numbers
 * carried over, and delayed compression, once started, is applied to every later set. The setters
 * check preference lists against what is supported and fix the protocol side, which may not change
 * once set.
 */
#include "ruxapilib/reruvu/ssh/TransportState.h"

#include "ruxapilib/reruvu/ssh/KexHandler.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

namespace SSH {

// m_incoming and m_outgoing are declared after m_compressionLevel, so the level is already set
// when NewKeySet builds them in this list.
TransportState::TransportState(CryptoPP::RandomNumberGenerator& rng_, ReruvuTracer* tracer_,
                               CryptoPP::word64 maxQueuedBytes_,
                               CryptoPP::word64 maxQueuedMessages_, int compressionLevel)
    : rng(rng_),
      tracer(tracer_),
      maxQueuedBytes(maxQueuedBytes_),
      maxQueuedMessages(maxQueuedMessages_),
      hostKeyAlgorithms(SshKeys::kSignatureAlgorithms),
      encryptionAlgorithms("chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,"
                           "aes128-ctr,aes192-ctr,aes256-ctr,"
                           "aes256-cbc,twofish256-cbc,twofish-cbc,aes128-cbc,twofish128-cbc,"
                           "blowfish-cbc,3des-cbc,arcfour,cast128-cbc"),
      macAlgorithms("hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,hmac-sha1-etm@openssh.com,"
                    "hmac-sha2-256,hmac-sha2-512,"
                    "hmac-sha1,hmac-md5,hmac-sha1-96,hmac-md5-96"),
      // As OpenSSH's client: compression only where it is asked for or the
      // server will not do without. A deflate window would also keep the
      // last commands sent, passwords and all, in memory.
      compressionAlgorithms("none,zlib@openssh.com,zlib"),
      m_compressionLevel(compressionLevel),
      m_incoming(NewKeySet()),
      m_outgoing(NewKeySet())
{
}

TransportState::~TransportState() = default;

namespace {

bool InSettled(InState state)
{
    return state == InState::WAITING_FOR_SERVICE_REQUEST || state == InState::WAITING_FOR_SERVICE_ACCEPT
           || state == InState::IN_SERVICE_STARTED;
}

bool OutSettled(OutState state)
{
    return state == OutState::NEWKEYS_SENT || state == OutState::OUT_SERVICE_STARTED;
}

}  // namespace

bool TransportState::KexInProgress() const
{
    // For example, inState IN_SERVICE_STARTED with outState DOING_OUT_KEX still counts as in
    // progress, since only the input side has settled.
    return !(InSettled(inState) && OutSettled(outState));
}

bool TransportState::AcceptsKexInit() const
{
    return inState == InState::VERSION_RECEIVED || InSettled(inState);
}

bool TransportState::InFirstKex() const
{
    const bool beforeNewKeys = inState == InState::VERSION_RECEIVED || inState == InState::DOING_IN_KEX
                               || inState == InState::WAITING_FOR_NEWKEYS;
    // A kexCount of 0 or 1 limits this to the first round; a re-exchange passes through the same
    // input states but with a higher count.
    return beforeNewKeys && kexCount <= 1;
}

std::unique_ptr<KeySet> TransportState::NewKeySet() const
{
    return std::make_unique<KeySet>(m_compressionLevel);
}

void TransportState::ReplaceIncomingKeys(std::unique_ptr<KeySet> keys)
{
    Replace(m_incoming, std::move(keys));
}

void TransportState::ReplaceOutgoingKeys(std::unique_ptr<KeySet> keys)
{
    Replace(m_outgoing, std::move(keys));
}

void TransportState::Replace(std::unique_ptr<KeySet>& current, std::unique_ptr<KeySet> keys)
{
    // Sequence numbers never restart on rekeying: the new set continues from the old set's number.
    keys->SetSequence(current->Sequence());
    // The flag makes a set keyed after authentication compress at once, as the sets in place did
    // when StartDelayedCompression ran.
    if (m_delayedCompressionStarted)
        keys->compressor.StartDelayed();
    current = std::move(keys);
}

void TransportState::StartDelayedCompression()
{
    m_delayedCompressionStarted = true;
    m_incoming->compressor.StartDelayed();
    m_outgoing->compressor.StartDelayed();
}

namespace {

void SetValidList(std::string& target, const std::string& list, const char* supported, const char* operation)
{
    if (!IsValidNameList(list, supported))
        throw CryptoPP::InvalidArgument(std::string("KexInitPacket::") + operation + "(): invalid algorithm list");
    // The target is assigned only once the list is valid, so a rejected list leaves the previous
    // one in place.
    target = list;
}

}  // namespace

void TransportState::SetEncryptionAlgorithms(const std::string& list)
{
    SetValidList(encryptionAlgorithms, list, Cipher::SupportedAlgorithms(), "SetEncryptionAlgorithms");
}

void TransportState::SetMacAlgorithms(const std::string& list)
{
    SetValidList(macAlgorithms, list, Mac::SupportedAlgorithms(), "SetMacAlgorithms");
}

void TransportState::SetCompressionAlgorithms(const std::string& list)
{
    SetValidList(compressionAlgorithms, list, Compressor::SupportedAlgorithms(), "SetCompressionAlgorithms");
}

void TransportState::SetHostKeyAlgorithms(const std::string& list)
{
    // The side is fixed before the list is checked, so it stays client even when the list is then
    // rejected.
    FixSide(CLIENT);
    SetValidList(hostKeyAlgorithms, list, SshKeys::kSignatureAlgorithms, "SetHostKeyAlgorithms");
}

void TransportState::AddKexHandler(KexHandler& handler)
{
    FixSide(handler.ProtocolSide());
    kexHandlers.push_back(&handler);
}

void TransportState::FixSide(int newSide)
{
    // Repeating the side already fixed is allowed; only a different side throws.
    if (side != SIDE_UNDETERMINED && side != newSide)
        throw CryptoPP::InvalidArgument(
            "Operation conflicts with previous operations determining protocol side");
    side = newSide;
}

}  // namespace SSH
