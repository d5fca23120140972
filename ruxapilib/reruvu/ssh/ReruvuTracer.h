#pragma once

// The SSH engine's tracer: its ten events and the level each is on from.
//
// The application derives from it and implements Trace(); the engine reaches
// it through the TransportState, where it may be null. Event numbers are
// fixed so that an application that filters by number keeps working across
// versions.

#include "ruxapilib/reruvu/socket/Tracer.h"

#include <cryptopp/config.h>

#include <cstddef>
#include <string>

namespace SSH {

class ReruvuTracer : public virtual CryptoPP::WaitObjectsTracer
{
public:
    explicit ReruvuTracer(int level) : Tracer(level), WaitObjectsTracer(level) {}

    RUX_TRACER_EVENT(PacketsSent, 0x78AB74C9u, 1)
    RUX_TRACER_EVENT(PacketDataSent, 0x78AB74CAu, 2)
    RUX_TRACER_EVENT(RawReceived, 0x78AB74CBu, 3)
    RUX_TRACER_EVENT(PacketsReceived, 0x78AB74CCu, 1)
    RUX_TRACER_EVENT(PacketDataReceived, 0x78AB74CDu, 2)
    RUX_TRACER_EVENT(EmptyPacket, 0x78AB74CEu, 2)
    RUX_TRACER_EVENT(MessageQueue, 0x78AB74CFu, 1)
    RUX_TRACER_EVENT(KexGuess, 0x78AB74D0u, 1)
    RUX_TRACER_EVENT(UnprocessedData, 0x78AB74D1u, 2)
    RUX_TRACER_EVENT(ServiceRequest, 0x78AB74D2u, 2)
};

// Upper-case hex without separators, as trace texts show bytes.
std::string TraceHex(const CryptoPP::byte* data, size_t size);

}  // namespace SSH
