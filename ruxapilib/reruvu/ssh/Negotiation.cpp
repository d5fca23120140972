/*
 * Parses comma-separated SSH name lists and picks the negotiated algorithms from two KEXINITs.
 * Every list walk goes through AnyItem, which visits items in order and stops at the first visitor
 * that returns true. FirstCommon builds the client-first choice on it, and Negotiate applies it to
 * the eight categories of kCategories in order. A direction's MAC is taken from its cipher when
 * that cipher is authenticated, and the first category with no common name throws.
 */
#include "ruxapilib/reruvu/ssh/Negotiation.h"

#include "ruxapilib/reruvu/ssh/Cipher.h"
#include "ruxapilib/reruvu/ssh/SshErr.h"

#include <iterator>

namespace SSH {

namespace {

using List = KexInitPacket::NameList;

// The eight negotiated categories in the order they are checked.
struct Category
{
    List list;
    const char* failure;
};

// Order matters: Negotiate reads a direction's encryption two entries before its MAC and maps the
// results as 2 + direction, 4 + direction and 6 + direction, so each pair must list client to
// server first.
const Category kCategories[] = {
    {KexInitPacket::KEX_ALGORITHMS, "failed to negotiate key exchange algorithm"},
    {KexInitPacket::SERVER_HOST_KEY_ALGORITHMS, "failed to negotiate host key algorithm"},
    {KexInitPacket::ENCRYPTION_CLIENT_TO_SERVER, "failed to negotiate client to server encryption algorithm"},
    {KexInitPacket::ENCRYPTION_SERVER_TO_CLIENT, "failed to negotiate server to client encryption algorithm"},
    {KexInitPacket::MAC_CLIENT_TO_SERVER, "failed to negotiate client to server MAC algorithm"},
    {KexInitPacket::MAC_SERVER_TO_CLIENT, "failed to negotiate server to client MAC algorithm"},
    {KexInitPacket::COMPRESSION_CLIENT_TO_SERVER, "failed to negotiate client to server compression algorithm"},
    {KexInitPacket::COMPRESSION_SERVER_TO_CLIENT, "failed to negotiate server to client compression algorithm"},
};

// Calls visit(item) for each comma-separated item until it returns true.
template <class Visit>
bool AnyItem(std::string_view list, Visit visit)
{
    for (size_t start = 0;;) {
        const size_t comma = list.find(',', start);
        // An item runs to the next comma or to the end: "a,,b" is visited as "a", "" and "b", and
        // an empty list gets one visit with an empty item.
        if (visit(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)))
            return true;
        if (comma == std::string_view::npos)
            return false;
        start = comma + 1;
    }
}

// With skipMarkers, names that are kex markers never match.
std::optional<std::string> FirstCommon(std::string_view clientList, std::string_view serverList, bool skipMarkers)
{
    std::optional<std::string> common;
    AnyItem(clientList, [&](std::string_view item) {
        // The client's order decides: with client "a,b" and server "b,a" the result is "a".
        // Markers are skipped only for kex_algorithms, so "ext-info-c" is never chosen as the
        // method even when both lists hold it.
        if ((skipMarkers && IsKexMarker(item)) || !ListContains(serverList, item))
            return false;
        common = std::string(item);
        return true;
    });
    return common;
}

}  // namespace

bool IsKexMarker(std::string_view name)
{
    return name == kExtInfoClient || name == "ext-info-s" || name == kStrictKexClient || name == kStrictKexServer;
}

std::vector<std::string> SplitNameList(std::string_view list)
{
    std::vector<std::string> items;
    AnyItem(list, [&items](std::string_view item) {
        items.emplace_back(item);
        return false;
    });
    return items;
}

bool ListContains(std::string_view list, std::string_view name)
{
    return AnyItem(list, [name](std::string_view item) { return item == name; });
}

bool IsValidNameList(std::string_view list, std::string_view supported)
{
    if (list.empty())
        return false;
    // Stops at the first empty or unsupported item, so "a,,b" is invalid because of its empty
    // middle item even when a and b are both supported.
    return !AnyItem(list, [supported](std::string_view item) { return item.empty() || !ListContains(supported, item); });
}

std::optional<std::string> FirstCommonName(std::string_view clientList, std::string_view serverList)
{
    return FirstCommon(clientList, serverList, false);
}

NegotiatedAlgorithms Negotiate(const KexInitPacket& own, const KexInitPacket& peer, bool weAreClient)
{
    const KexInitPacket& client = weAreClient ? own : peer;
    const KexInitPacket& server = weAreClient ? peer : own;
    // One slot per category; each is filled before any later category reads it.
    std::optional<std::string> chosen[std::size(kCategories)];
    for (size_t i = 0; i < std::size(kCategories); ++i) {
        const List list = kCategories[i].list;
        const bool mac = list == KexInitPacket::MAC_CLIENT_TO_SERVER || list == KexInitPacket::MAC_SERVER_TO_CLIENT;
        // An authenticated cipher leaves nothing to negotiate in its
        // direction's MAC list (RFC 5647 section 5.1, as OpenSSH does it);
        // the cipher of the same direction is two categories before.
        if (mac && Cipher::IsAead(*chosen[i - 2]))
            chosen[i] = NegotiatedAlgorithms::ImplicitMac;
        else
            chosen[i] = FirstCommon(client.lists[list], server.lists[list], list == KexInitPacket::KEX_ALGORITHMS);
        // Any category with no common name ends the negotiation; the text quotes both offered
        // lists for that category.
        if (!chosen[i])
            throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED,
                                    std::string(kCategories[i].failure) + ": we offered " + own.lists[list]
                                        + "; the " + (weAreClient ? "server" : "client") + " offered "
                                        + peer.lists[list]);
    }
    NegotiatedAlgorithms result;
    result.kex = *chosen[0];
    result.hostKey = *chosen[1];
    for (int direction : {NegotiatedAlgorithms::C2S, NegotiatedAlgorithms::S2C}) {
        // direction is 0 for client to server and 1 for server to client, so S2C takes its
        // encryption from entry 3, its MAC from 5 and its compression from 7.
        result.encryption[direction] = *chosen[2 + direction];
        result.mac[direction] = *chosen[4 + direction];
        result.compression[direction] = *chosen[6 + direction];
    }
    return result;
}

}  // namespace SSH
