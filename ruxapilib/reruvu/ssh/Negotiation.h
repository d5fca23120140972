#pragma once

// The choice of one algorithm per category from the two SSH_MSG_KEXINITs
// of a round (RFC 4253 section 7.1): the first name of the client's list
// that the server's list also holds, compared exactly. Nothing is stored;
// the choice is made again from the TransportState whenever it is needed.

#include "ruxapilib/reruvu/ssh/TransportState.h"

#include <optional>
#include <string>
#include <string_view>

namespace SSH {

struct NegotiatedAlgorithms
{
    // Index 0 is client to server, 1 server to client.
    enum { C2S = 0, S2C = 1 };
    // The MAC of a direction whose cipher authenticates its packets itself.
    static constexpr const char* ImplicitMac = "<implicit>";

    std::string kex;
    std::string hostKey;
    std::string encryption[2];
    std::string mac[2];
    std::string compression[2];
};

// The first item of the comma-separated clientList that serverList holds.
std::optional<std::string> FirstCommonName(std::string_view clientList, std::string_view serverList);
// Whether the comma-separated list holds name as one of its items.
bool ListContains(std::string_view list, std::string_view name);
// Whether list is a usable preference list: not empty, no empty item, and
// every item one of the comma-separated supported names.
bool IsValidNameList(std::string_view list, std::string_view supported);

// Negotiates from the own and the peer KEXINIT; this side's list is the
// client's in the client role. Categories are taken in wire order, and the
// first without a common name throws CauseToDisconnect
// SSH_DISCONNECT_KEY_EXCHANGE_FAILED "failed to negotiate <category>".
NegotiatedAlgorithms NegotiateAlgorithms(const TransportState& state);

// Whether the six cipher, MAC and compression categories all have a common
// name; the peer's guessed key exchange packet is only usable then.
bool SymmetricAlgorithmsNegotiable(const TransportState& state);

}  // namespace SSH
