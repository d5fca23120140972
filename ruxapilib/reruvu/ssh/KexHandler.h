#pragma once

// Key exchange method handlers. The TransportState lists the handlers in
// the order they were added; the methods they serve make up this side's
// kex_algorithms, and the first one serving the negotiated method runs
// the exchange of that round.
//
// The classes split along two lines: the role (ClientKexHandler) and the
// group-exchange parameters (GexKexHandler); DhKexHandler adds the
// Diffie-Hellman arithmetic and ClientDhKexHandler the client's messages.

#include "ruxapilib/reruvu/ssh/HostKeyHandler.h"
#include "ruxapilib/reruvu/ssh/TransportState.h"

#include <cryptopp/cryptlib.h>

#include <string>
#include <vector>

namespace SSH {

class Manager;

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
    // Host key types the handler wants first in this side's KEXINIT.
    virtual std::vector<std::string> PreferredHostKeyTypes() const { return {}; }

    // Sends the first message of the exchange; the round's KEXINITs are
    // both known and transportState is set.
    virtual void Start(Manager& manager) = 0;
    // Handles one received key exchange message (number byte first);
    // returns true when the exchange is finished: K, H and the session
    // identifier are then in the TransportState and keys can be derived.
    virtual bool Process(Manager& manager, CryptoPP::BufferedTransformation& packet) = 0;
    // The method's hash, for key derivation.
    virtual CryptoPP::HashTransformation& Hash() = 0;

    // Set when the handler is selected for an exchange.
    TransportState* transportState = nullptr;
};

// A handler of the client role; it asks the application about the
// server's host key.
class ClientKexHandler : public virtual KexHandler
{
public:
    int ProtocolSide() const override { return TransportState::CLIENT; }

    // The host key handler's preference.
    std::vector<std::string> PreferredHostKeyTypes() const override
    {
        return m_hostKeyHandler ? m_hostKeyHandler->PreferredKeyTypes() : std::vector<std::string>();
    }

    // Not owned; must outlive the connection. Without one, every host key
    // is refused.
    void SetHostKeyHandler(HostKeyHandler* handler) { m_hostKeyHandler = handler; }
    HostKeyHandler* GetHostKeyHandler() const { return m_hostKeyHandler; }

protected:
    HostKeyHandler* m_hostKeyHandler = nullptr;
};

// Group exchange (RFC 4419): whether the round uses it, and the group
// sizes in bits asked for or accepted.
class GexKexHandler : public virtual KexHandler
{
protected:
    bool m_groupExchange = false;
    CryptoPP::word32 m_min = 0;
    CryptoPP::word32 m_n = 0;
    CryptoPP::word32 m_max = 0;
};

// The sizes a client asks the server for: at least 1024 bits, preferably
// 2048, at most 8192.
class ClientGexKexHandler : public ClientKexHandler, public virtual GexKexHandler
{
protected:
    ClientGexKexHandler()
    {
        m_min = 1024;
        m_n = 2048;
        m_max = 8192;
    }
};

}  // namespace SSH
