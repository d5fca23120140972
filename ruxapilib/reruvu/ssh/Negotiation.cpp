#include "ruxapilib/reruvu/ssh/Negotiation.h"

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
    std::string chosen[std::size(kCategories)];
    for (size_t i = 0; i < std::size(kCategories); ++i) {
        std::optional<std::string> name = Negotiate(state, kCategories[i].list);
        if (!name)
            throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED, kCategories[i].failure);
        chosen[i] = std::move(*name);
    }
    NegotiatedAlgorithms result;
    result.kex = chosen[0];
    result.hostKey = chosen[1];
    for (int direction : {NegotiatedAlgorithms::C2S, NegotiatedAlgorithms::S2C}) {
        result.encryption[direction] = chosen[2 + direction];
        result.mac[direction] = chosen[4 + direction];
        result.compression[direction] = chosen[6 + direction];
    }
    return result;
}

bool SymmetricAlgorithmsNegotiable(const TransportState& state)
{
    for (size_t i = 2; i < std::size(kCategories); ++i)
        if (!Negotiate(state, kCategories[i].list))
            return false;
    return true;
}

}  // namespace SSH
