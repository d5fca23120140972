#include "ruxapilib/reruvu/ssh/TransportState.h"

#include "ruxapilib/reruvu/ssh/KexHandler.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"

namespace SSH {

TransportState::TransportState(CryptoPP::RandomNumberGenerator& rng_, ReruvuTracer* tracer_,
                               CryptoPP::word64 maxQueuedBytes_,
                               CryptoPP::word64 maxQueuedMessages_, int compressionLevel)
    : rng(rng_),
      tracer(tracer_),
      maxQueuedBytes(maxQueuedBytes_),
      maxQueuedMessages(maxQueuedMessages_),
      hostKeyAlgorithms("ssh-rsa,ssh-dss"),
      encryptionAlgorithms("aes256-cbc,twofish256-cbc,twofish-cbc,aes128-cbc,twofish128-cbc,"
                           "blowfish-cbc,3des-cbc,arcfour,cast128-cbc"),
      macAlgorithms("hmac-sha1,hmac-md5,hmac-sha1-96,hmac-md5-96"),
      compressionAlgorithms("zlib,none"),
      inCompressor(compressionLevel),
      outCompressor(compressionLevel)
{
}

TransportState::~TransportState() = default;

bool TransportState::KexInProgress() const
{
    const bool inSettled = inState >= WAITING_FOR_SERVICE_REQUEST && inState <= IN_SERVICE_STARTED;
    const bool outSettled = outState == NEWKEYS_SENT || outState == OUT_SERVICE_STARTED;
    return !(inSettled && outSettled);
}

namespace {

void SetValidList(std::string& target, const std::string& list, const char* supported, const char* operation)
{
    if (!IsValidNameList(list, supported))
        throw CryptoPP::InvalidArgument(std::string("KexInitPacket::") + operation + "(): invalid algorithm list");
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
    FixSide(CLIENT);
    hostKeyAlgorithms = list;
}

void TransportState::AddKexHandler(KexHandler& handler)
{
    FixSide(handler.ProtocolSide());
    kexHandlers.push_back(&handler);
}

void TransportState::FixSide(int newSide)
{
    if (side != SIDE_UNDETERMINED && side != newSide)
        throw CryptoPP::InvalidArgument(
            "Operation conflicts with previous operations determining protocol side");
    side = newSide;
}

}  // namespace SSH
