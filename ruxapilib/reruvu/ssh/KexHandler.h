#pragma once

// The interface of a key exchange method handler. The TransportState lists
// the handlers in the order they were added; the methods they serve make
// up this side's kex_algorithms, and the one serving the negotiated method
// runs the exchange.

#include <cryptopp/cryptlib.h>

#include <string>

namespace SSH {

class Manager;
class TransportState;

class KexHandler
{
public:
    virtual ~KexHandler() {}

    // Comma-separated method names, most preferred first.
    virtual std::string MethodList() const = 0;
    // TransportState::CLIENT or TransportState::SERVER.
    virtual int ProtocolSide() const = 0;
    virtual bool TakesPartInReExchange() const { return true; }
    virtual bool WorksWithoutHostKey() const { return false; }

    // Sends the first message of the exchange.
    virtual void Start(Manager& manager) = 0;
    // Handles one received key exchange message (number byte first);
    // returns true when the exchange is finished and keys can be derived.
    virtual bool Process(Manager& manager, CryptoPP::BufferedTransformation& packet) = 0;
    // The method's hash, for key derivation.
    virtual CryptoPP::HashTransformation& Hash() = 0;

    // Set when the handler is selected for an exchange.
    TransportState* transportState = nullptr;
};

}  // namespace SSH
