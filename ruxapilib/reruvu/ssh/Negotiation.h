#pragma once

// The choice of one algorithm per category from the two SSH_MSG_KEXINITs
// of a round (RFC 4253 section 7.1): the first name of the client's list
// that the server's list also holds, compared exactly. It is made once per
// round, when both KEXINITs are known, and kept in the TransportState.

#include "ruxapilib/reruvu/ssh/KexInitPacket.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SSH {

// Names in kex_algorithms that announce an extension rather than name a
// method (RFC 8308 ext-info, OpenSSH's strict key exchange); they are never
// negotiated as a method.
constexpr const char* kExtInfoClient = "ext-info-c";
constexpr const char* kStrictKexClient = "kex-strict-c-v00@openssh.com";
constexpr const char* kStrictKexServer = "kex-strict-s-v00@openssh.com";
bool IsKexMarker(std::string_view name);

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
// The items of a comma-separated list, in order (an empty list has one
// empty item).
std::vector<std::string> SplitNameList(std::string_view list);
// Whether the comma-separated list holds name as one of its items.
bool ListContains(std::string_view list, std::string_view name);
// Whether list is a usable preference list: not empty, no empty item, and
// every item one of the comma-separated supported names.
bool IsValidNameList(std::string_view list, std::string_view supported);

// Negotiates from this side's and the peer's KEXINIT; weAreClient says
// whose list leads. Categories are taken in wire order, and the first
// without a common name throws CauseToDisconnect
// SSH_DISCONNECT_KEY_EXCHANGE_FAILED "failed to negotiate <category>: we
// offered <our list>; the server offered <its list>" ("the client" when we
// are the server).
NegotiatedAlgorithms Negotiate(const KexInitPacket& own, const KexInitPacket& peer, bool weAreClient);

}  // namespace SSH
