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

const KexInitPacket& ClientKexInit(const TransportState& state)
{
    return state.side == TransportState::SERVER ? state.peerKexInit : state.ownKexInit;
}

const KexInitPacket& ServerKexInit(const TransportState& state)
{
    return state.side == TransportState::SERVER ? state.ownKexInit : state.peerKexInit;
}

std::optional<std::string> Negotiate(const TransportState& state, List list)
{
    return FirstCommonName(ClientKexInit(state).lists[list], ServerKexInit(state).lists[list]);
}

// An authenticated cipher leaves nothing to negotiate in its direction's
// MAC list (RFC 5647 section 5.1, as OpenSSH does it).
std::optional<std::string> NegotiateMac(const TransportState& state, List list, const std::optional<std::string>& cipher)
{
    if (cipher && Cipher::IsAead(*cipher))
        return std::string(NegotiatedAlgorithms::ImplicitMac);
    return Negotiate(state, list);
}

// Chooses the categories in order; the first without a common name gives
// its index in kCategories.
template <size_t N>
std::optional<size_t> NegotiateAll(const TransportState& state, std::optional<std::string> (&chosen)[N], size_t first)
{
    for (size_t i = first; i < N; ++i) {
        const List list = kCategories[i].list;
        if (list == KexInitPacket::MAC_CLIENT_TO_SERVER || list == KexInitPacket::MAC_SERVER_TO_CLIENT)
            chosen[i] = NegotiateMac(state, list, chosen[i - 2]);
        else
            chosen[i] = Negotiate(state, list);
        if (!chosen[i])
            return i;
    }
    return std::nullopt;
}

// Calls visit(item) for each comma-separated item until it returns true.
template <class Visit>
bool AnyItem(std::string_view list, Visit visit)
{
    for (size_t start = 0;;) {
        const size_t comma = list.find(',', start);
        if (visit(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)))
            return true;
        if (comma == std::string_view::npos)
            return false;
        start = comma + 1;
    }
}

}  // namespace

bool ListContains(std::string_view list, std::string_view name)
{
    return AnyItem(list, [name](std::string_view item) { return item == name; });
}

bool IsValidNameList(std::string_view list, std::string_view supported)
{
    if (list.empty())
        return false;
    return !AnyItem(list, [supported](std::string_view item) { return item.empty() || !ListContains(supported, item); });
}

std::optional<std::string> FirstCommonName(std::string_view clientList, std::string_view serverList)
{
    std::optional<std::string> common;
    AnyItem(clientList, [&](std::string_view item) {
        if (!ListContains(serverList, item))
            return false;
        common = std::string(item);
        return true;
    });
    return common;
}

NegotiatedAlgorithms NegotiateAlgorithms(const TransportState& state)
{
    std::optional<std::string> chosen[std::size(kCategories)];
    if (const std::optional<size_t> failed = NegotiateAll(state, chosen, 0))
        throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED, kCategories[*failed].failure);
    NegotiatedAlgorithms result;
    result.kex = *chosen[0];
    result.hostKey = *chosen[1];
    for (int direction : {NegotiatedAlgorithms::C2S, NegotiatedAlgorithms::S2C}) {
        result.encryption[direction] = *chosen[2 + direction];
        result.mac[direction] = *chosen[4 + direction];
        result.compression[direction] = *chosen[6 + direction];
    }
    return result;
}

bool SymmetricAlgorithmsNegotiable(const TransportState& state)
{
    std::optional<std::string> chosen[std::size(kCategories)];
    return !NegotiateAll(state, chosen, 2);
}

}  // namespace SSH
