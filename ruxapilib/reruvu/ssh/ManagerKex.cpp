// The Manager's side of key exchange rounds: this side's SSH_MSG_KEXINIT,
// the peer's, and the checks on key exchange messages (RFC 4253 section 7).

#include "ruxapilib/reruvu/ssh/Manager.h"

#include "ruxapilib/reruvu/ssh/KexHandler.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"

#include <sstream>

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;

namespace SSH {

namespace {

[[noreturn]] void ProtocolError(const std::string& description)
{
    throw CauseToDisconnect(SSH_DISCONNECT_PROTOCOL_ERROR, description);
}

bool ListContains(const std::string& list, const std::string& name)
{
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ','))
        if (item == name)
            return true;
    return false;
}

}  // namespace

void Manager::BuildOwnKexInit()
{
    KexInitPacket& own = m_state.ownKexInit;
    m_state.rng.GenerateBlock(own.cookie.data(), own.cookie.size());

    std::string kex;
    bool withoutHostKey = false;
    for (KexHandler* handler : m_state.kexHandlers) {
        if (m_state.kexCount != 0 && !handler->TakesPartInReExchange())
            continue;
        withoutHostKey = withoutHostKey || handler->WorksWithoutHostKey();
        std::istringstream names(handler->MethodList());
        std::string name;
        while (std::getline(names, name, ','))
            if (!name.empty() && !ListContains(kex, name))
                kex += (kex.empty() ? "" : ",") + name;
    }

    own.lists[KexInitPacket::KEX_ALGORITHMS] = kex;
    own.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS] =
        m_state.hostKeyAlgorithms + (withoutHostKey ? ",null" : "");
    own.lists[KexInitPacket::ENCRYPTION_CLIENT_TO_SERVER] = m_state.encryptionAlgorithms;
    own.lists[KexInitPacket::ENCRYPTION_SERVER_TO_CLIENT] = m_state.encryptionAlgorithms;
    own.lists[KexInitPacket::MAC_CLIENT_TO_SERVER] = m_state.macAlgorithms;
    own.lists[KexInitPacket::MAC_SERVER_TO_CLIENT] = m_state.macAlgorithms;
    own.lists[KexInitPacket::COMPRESSION_CLIENT_TO_SERVER] = m_state.compressionAlgorithms;
    own.lists[KexInitPacket::COMPRESSION_SERVER_TO_CLIENT] = m_state.compressionAlgorithms;
    own.lists[KexInitPacket::LANGUAGES_CLIENT_TO_SERVER].clear();
    own.lists[KexInitPacket::LANGUAGES_SERVER_TO_CLIENT].clear();
    own.firstKexPacketFollows = false;
}

void Manager::StartKex(bool peerStarted)
{
    BuildOwnKexInit();
    m_state.ownKexInit.Encode(Out());
    EndMessage();
    m_state.ownKexInitSent = true;
    SetOutTransportState(TransportState::DOING_OUT_KEX);

    if (m_state.kexCount == 0)
        m_state.kexKind = TransportState::FIRST_KEX;
    else
        m_state.kexKind = peerStarted ? TransportState::REKEY_BY_PEER : TransportState::REKEY_BY_US;
    ++m_state.kexCount;
    OnKexStart(m_state.kexCount, m_state.kexKind);

    if (m_state.peerKexInitReceived)
        StartNegotiatedExchange();
}

void Manager::StartNegotiatedExchange()
{
    // Both KEXINITs of the round are known: the negotiation and the
    // selected method's exchange begin here once key exchange handlers run
    // them.
}

void Manager::ProcessKexInit(BufferedTransformation& packet)
{
    const int in = m_state.inState;
    if (in != TransportState::VERSION_RECEIVED && in < TransportState::WAITING_FOR_SERVICE_REQUEST)
        ProtocolError("received KexInit packet inappropriate for current transport state");
    m_state.peerKexInit.Decode(packet);
    m_state.peerKexInitReceived = true;
    SetInTransportState(TransportState::DOING_IN_KEX);

    const int out = m_state.outState;
    if (out == TransportState::VERSION_SENT || out > TransportState::DOING_OUT_KEX)
        StartKex(true);
    else
        StartNegotiatedExchange();
}

void Manager::ProcessKexMessage(byte number, BufferedTransformation& packet)
{
    if (number == SSH_MSG_KEXINIT) {
        ProcessKexInit(packet);
        return;
    }
    if (number == SSH_MSG_NEWKEYS) {
        if (m_state.inState != TransportState::WAITING_FOR_NEWKEYS)
            ProtocolError("unexpected SSH_MSG_NEWKEYS");
        return;
    }
    if (m_state.inState != TransportState::DOING_IN_KEX)
        ProtocolError("unexpected key exchange packet");
    if (m_ignoreNextKexPacket) {
        m_ignoreNextKexPacket = false;
        packet.Skip();
        return;
    }
    if (m_state.outState != TransportState::DOING_OUT_KEX)
        ProtocolError("unexpected out transport state while handling received key exchange packet - "
                      "should be DOING_OUT_KEX");
    if (!m_state.selectedKexHandler)
        ProtocolError("unexpected key exchange packet");
    m_state.selectedKexHandler->Process(*this, packet);
}

}  // namespace SSH
