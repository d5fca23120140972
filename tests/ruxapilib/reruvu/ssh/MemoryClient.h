#pragma once

// Our client engine with a scripted server at the other end of memory, for
// the engine's tests and the fuzz targets alike (no test framework here).
//
// The server's side comes in either as messages, handed to the Manager as
// the packet decoder hands them on (Receive), or as raw bytes through the
// real decoder (Feed). What the client sends is kept message by message in
// `sent`, or, with the packet layer in the path, encoded in `wire`.
//
// Receive numbers the messages as the decoder does: by the incoming key
// set, moved on before the Manager sees the message, so a strict key
// exchange's restart from 0 holds here too. The identification line is no
// binary packet and takes no number.

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/PacketDecoder.h"
#include "ruxapilib/reruvu/ssh/PacketEncoder.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <cryptopp/filters.h>
#include <cryptopp/osrng.h>

#include <string>
#include <vector>

namespace SshTest {

enum class ClientOutput { MESSAGES, PACKETS };

template <class ManagerType, class AuthenticatorType, class Rng = CryptoPP::AutoSeededRandomPool,
          class Tracer = RecordingTracer>
class MemoryClient : public ClientRecord<Rng, Tracer>
{
public:
    explicit MemoryClient(const ClientOptions& options = {}, ClientOutput output = ClientOutput::MESSAGES)
        : ClientRecord<Rng, Tracer>(options),
          manager(this->state, auth),
          decoder(this->state, new CryptoPP::Redirector(manager))
    {
        if (output == ClientOutput::PACKETS)
            manager.Detach(new SSH::PacketEncoder(this->state, new CryptoPP::StringSink(wire)));
        else
            manager.Detach(sent = new MessageCapture);
    }

    // One message of the server's: a payload, or the byte 255 and a line.
    void Receive(const std::string& message)
    {
        if (message.empty() || CryptoPP::byte(message[0]) != SSH::SSH_MSG_VERSION_LINE) {
            SSH::KeySet& keys = this->state.Incoming();
            this->state.receivedSequence = keys.Sequence();
            keys.AdvanceSequence();
        }
        manager.Put(reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size());
        manager.MessageEnd();
    }
    // Bytes the server sends, in any chunking.
    void Feed(const std::string& bytes)
    {
        decoder.Put(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    }
    std::vector<std::string>& Sent() { return sent->messages; }

    AuthenticatorType auth;
    std::string wire;
    ManagerType manager;
    // Null when the output is packets; owned by the manager.
    MessageCapture* sent = nullptr;
    SSH::PacketDecoder decoder;
};

}  // namespace SshTest
