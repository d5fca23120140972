// The Manager's side of key exchange rounds (RFC 4253 sections 7 to 9):
// this side's SSH_MSG_KEXINIT and the peer's, the negotiation, the checks
// on key exchange messages, and the switch to new keys in each direction.

#include "ruxapilib/reruvu/ssh/Manager.h"

#include "ruxapilib/reruvu/ssh/KexHandler.h"
#include "ruxapilib/reruvu/ssh/KeyDerivation.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;

namespace SSH {

namespace {

[[noreturn]] void ProtocolError(const std::string& description)
{
    throw CauseToDisconnect(SSH_DISCONNECT_PROTOCOL_ERROR, description);
}

std::string FirstName(const std::string& list)
{
    return list.substr(0, list.find(','));
}

// Puts a new key set for one direction in place, keyed with the round's
// algorithms: nothing of the old keys' chaining, MAC or compression state
// carries over.
void SwitchKeys(TransportState& state, bool outgoing)
{
    const bool clientToServer = (state.side == TransportState::CLIENT) == outgoing;
    const int index = clientToServer ? NegotiatedAlgorithms::C2S : NegotiatedAlgorithms::S2C;
    const NegotiatedAlgorithms chosen = NegotiateAlgorithms(state);
    std::unique_ptr<KeySet> keys = state.NewKeySet();
    keys->SetAlgorithms(chosen.encryption[index], chosen.mac[index], chosen.compression[index],
                        state.selectedKexHandler->Hash(), state.K, state.H, state.sessionId,
                        clientToServer ? CLIENT_TO_SERVER : SERVER_TO_CLIENT, outgoing, state.peerVersion);
    if (outgoing)
        state.ReplaceOutgoingKeys(std::move(keys));
    else
        state.ReplaceIncomingKeys(std::move(keys));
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
        const std::string methods = handler->MethodList();
        for (size_t start = 0; start <= methods.size();) {
            const size_t comma = std::min(methods.find(',', start), methods.size());
            const std::string name = methods.substr(start, comma - start);
            if (!name.empty() && !ListContains(kex, name))
                kex += (kex.empty() ? "" : ",") + name;
            start = comma + 1;
        }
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
    const NegotiatedAlgorithms chosen = NegotiateAlgorithms(m_state);
    KexHandler* selected = nullptr;
    for (KexHandler* handler : m_state.kexHandlers) {
        if (ListContains(handler->MethodList(), chosen.kex)) {
            selected = handler;
            break;
        }
    }
    if (!selected)
        throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED,
                                "a kex handler for the negotiated key exchange method could not be found");
    m_state.selectedKexHandler = selected;
    selected->transportState = &m_state;
    // The next round starts from fresh KEXINITs.
    m_state.peerKexInitReceived = false;
    m_state.ownKexInitSent = false;
    selected->Start(*this);
}

void Manager::CheckKexGuess()
{
    const KexInitPacket& peer = m_state.peerKexInit;
    const KexInitPacket& own = m_state.ownKexInit;
    m_ignoreNextKexPacket =
        peer.firstKexPacketFollows
        && (FirstName(peer.lists[KexInitPacket::KEX_ALGORITHMS]) != FirstName(own.lists[KexInitPacket::KEX_ALGORITHMS])
            || FirstName(peer.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS])
                   != FirstName(own.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS])
            || !SymmetricAlgorithmsNegotiable(m_state));
    if (m_state.tracer)
        m_state.tracer->TraceKexGuess(m_ignoreNextKexPacket ? "Will ignore first key exchange method packet"
                                                            : "Will act on first key exchange method packet");
}

void Manager::ProcessKexInit(BufferedTransformation& packet)
{
    const int in = m_state.inState;
    if (in != TransportState::VERSION_RECEIVED && in < TransportState::WAITING_FOR_SERVICE_REQUEST)
        ProtocolError("received KexInit packet inappropriate for current transport state");
    m_state.peerKexInit.Decode(packet);
    m_state.peerKexInitReceived = true;
    CheckKexGuess();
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
        packet.Skip(1);
        SwitchIncomingKeys();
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
    if (m_state.selectedKexHandler->Process(*this, packet))
        SwitchOutgoingKeys();
}

void Manager::SwitchOutgoingKeys()
{
    // NEWKEYS itself still goes out under the old keys.
    WriteByte(Out(), SSH_MSG_NEWKEYS);
    EndMessage();

    SwitchKeys(m_state, true);
    OnOutgoingKeysChanged();
    OnKexNewKeysSent(m_state.kexCount, m_state.kexKind);

    if (m_state.serviceStarted) {
        SetOutTransportState(TransportState::OUT_SERVICE_STARTED);
    } else {
        SetOutTransportState(TransportState::NEWKEYS_SENT);
        if (m_state.side == TransportState::CLIENT) {
            WriteByte(Out(), SSH_MSG_SERVICE_REQUEST);
            WriteString(Out(), "ssh-userauth");
            EndMessage();
        }
    }
    SetInTransportState(TransportState::WAITING_FOR_NEWKEYS);
}

void Manager::SwitchIncomingKeys()
{
    SwitchKeys(m_state, false);
    if (m_state.serviceStarted)
        SetInTransportState(TransportState::IN_SERVICE_STARTED);
    else
        SetInTransportState(m_state.side == TransportState::CLIENT ? TransportState::WAITING_FOR_SERVICE_ACCEPT
                                                                   : TransportState::WAITING_FOR_SERVICE_REQUEST);
}

}  // namespace SSH
