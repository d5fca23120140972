#pragma once

// The client's side of every key exchange method of DhKexHandler
// (RFC 4253 section 8, RFC 4419, RFC 5656, RFC 8731):
//   fixed group or curve: KEXDH_INIT(e or Q_C)  ->
//                         <- KEXDH_REPLY(K_S, f or Q_S, signature)
//   group exchange: GEX_REQUEST(1024, 2048, 8192)  ->  <- GEX_GROUP(p, g)
//                   GEX_INIT(e)  ->  <- GEX_REPLY(K_S, f, signature)
// The reply is accepted only when K_S is a key of the negotiated host key
// algorithm's type, the server's value is valid, K_S's signature over H
// checks out and then the host key handler accepts K_S: a key is looked up
// (and recorded) only once the server has proven it holds it.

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
