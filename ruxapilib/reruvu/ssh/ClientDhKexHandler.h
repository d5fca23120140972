#pragma once

// The client's Diffie-Hellman key exchange (RFC 4253 section 8, RFC 4419):
//   fixed group:    KEXDH_INIT(e)  ->  <- KEXDH_REPLY(K_S, f, signature)
//   group exchange: GEX_REQUEST(1024, 2048, 8192)  ->  <- GEX_GROUP(p, g)
//                   GEX_INIT(e)  ->  <- GEX_REPLY(K_S, f, signature)
// The reply is accepted only when K_S is a key of the negotiated host key
// algorithm, the host key handler accepts it, f is a valid public value
// and K_S's signature over H checks out.

#include "ruxapilib/reruvu/ssh/DhKexHandler.h"

namespace SSH {

class ClientDhKexHandler : public DhKexHandler, public ClientGexKexHandler
{
public:
    // The host key handler is not owned (see SetHostKeyHandler).
    explicit ClientDhKexHandler(HostKeyHandler* hostKeyHandler = nullptr);

    void Start(Manager& manager) override;
    // Throws CauseToDisconnect for a message out of turn or a reply that
    // fails any of the checks above, with the texts of the key exchange.
    bool Process(Manager& manager, CryptoPP::BufferedTransformation& packet) override;

private:
    bool ProcessReply(CryptoPP::BufferedTransformation& packet);
};

}  // namespace SSH
