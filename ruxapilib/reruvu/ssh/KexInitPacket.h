#pragma once

// The fields of SSH_MSG_KEXINIT (RFC 4253 section 7.1), kept so the
// negotiation and the exchange hash can be computed from them again.

#include <cryptopp/cryptlib.h>

#include <array>
#include <string>

namespace SSH {

struct KexInitPacket
{
    // The ten name-lists in wire order.
    enum NameList {
        KEX_ALGORITHMS,
        SERVER_HOST_KEY_ALGORITHMS,
        ENCRYPTION_CLIENT_TO_SERVER,
        ENCRYPTION_SERVER_TO_CLIENT,
        MAC_CLIENT_TO_SERVER,
        MAC_SERVER_TO_CLIENT,
        COMPRESSION_CLIENT_TO_SERVER,
        COMPRESSION_SERVER_TO_CLIENT,
        LANGUAGES_CLIENT_TO_SERVER,
        LANGUAGES_SERVER_TO_CLIENT,
        NAME_LIST_COUNT
    };

    std::array<CryptoPP::byte, 16> cookie{};
    std::array<std::string, NAME_LIST_COUNT> lists;
    bool firstKexPacketFollows = false;

    // Writes the whole message, number byte included, with reserved 0.
    void Encode(CryptoPP::BufferedTransformation& out) const;
    // Reads a whole message, number byte included; the reserved field is
    // read and dropped. Throws CauseToDisconnect for another message number
    // or a message that ends early.
    void Decode(CryptoPP::BufferedTransformation& in);
};

}  // namespace SSH
