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
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include <algorithm>

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;

namespace SSH {

namespace {

std::string FirstName(const std::string& list)
{
    return list.substr(0, list.find(','));
}

void AppendName(std::string& list, const std::string& name)
{
    if (!name.empty() && !ListContains(list, name))
        list += (list.empty() ? "" : ",") + name;
}

// The host key algorithms of list with those whose key type is in
// preferredTypes moved to the front, each part in the list's own order: a
// host whose key we hold is asked for that key rather than one we would
// have to trust anew.
std::string PreferHostKeyTypes(const std::string& list, const std::vector<std::string>& preferredTypes)
{
    std::string preferred, rest;
    for (const std::string& name : SplitNameList(list)) {
        const std::string type = SshKeys::KeyTypeOf(name);
        const bool recorded = std::find(preferredTypes.begin(), preferredTypes.end(), type) != preferredTypes.end();
        AppendName(recorded ? preferred : rest, name);
    }
    for (const std::string& name : SplitNameList(rest))
        AppendName(preferred, name);
    return preferred;
}

// Puts a new key set for one direction in place, keyed with the round's
// algorithms: nothing of the old keys' chaining, MAC or compression state
// carries over. The sequence number runs on, except under strict key
// exchange, which numbers the packets of every key set from 0.
void SwitchKeys(TransportState& state, bool outgoing)
{
    const bool clientToServer = (state.side == TransportState::CLIENT) == outgoing;
    const int index = clientToServer ? NegotiatedAlgorithms::C2S : NegotiatedAlgorithms::S2C;
    const NegotiatedAlgorithms& chosen = state.negotiated;
    std::unique_ptr<KeySet> keys = state.NewKeySet();
    keys->SetAlgorithms(chosen.encryption[index], chosen.mac[index], chosen.compression[index],
                        state.selectedKexHandler->Hash(), state.K, state.H, state.sessionId,
                        clientToServer ? CLIENT_TO_SERVER : SERVER_TO_CLIENT, outgoing, state.peerVersion);
    if (outgoing)
        state.ReplaceOutgoingKeys(std::move(keys));
    else
        state.ReplaceIncomingKeys(std::move(keys));
    if (state.strictKex)
        (outgoing ? state.Outgoing() : state.Incoming()).ResetSequence();
}

bool IsKexMessage(byte number)
{
    return number == SSH_MSG_KEXINIT || number == SSH_MSG_NEWKEYS || (number >= 30 && number <= 49);
}

}  // namespace

void Manager::BuildOwnKexInit()
{
    KexInitPacket& own = m_state.ownKexInit;
    m_state.rng.GenerateBlock(own.cookie.data(), own.cookie.size());

    std::string kex;
    std::string hostKeys = m_state.hostKeyAlgorithms;
    bool withoutHostKey = false;
    for (KexHandler* handler : m_state.kexHandlers) {
        if (m_state.kexCount != 0 && !handler->TakesPartInReExchange())
            continue;
        withoutHostKey = withoutHostKey || handler->WorksWithoutHostKey();
        for (const std::string& method : SplitNameList(handler->MethodList()))
            AppendName(kex, method);
        hostKeys = PreferHostKeyTypes(hostKeys, handler->PreferredHostKeyTypes());
    }
    // The extensions are announced in the first KEXINIT only; later rounds
    // neither repeat nor renegotiate them.
    if (m_state.kexCount == 0 && m_state.side == TransportState::CLIENT) {
        AppendName(kex, kExtInfoClient);
        AppendName(kex, kStrictKexClient);
    }

    own.lists[KexInitPacket::KEX_ALGORITHMS] = kex;
    own.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS] = hostKeys + (withoutHostKey ? ",null" : "");
    own.lists[KexInitPacket::ENCRYPTION_CLIENT_TO_SERVER] = m_state.encryptionAlgorithms;
    own.lists[KexInitPacket::ENCRYPTION_SERVER_TO_CLIENT] = m_state.encryptionAlgorithms;
    own.lists[KexInitPacket::MAC_CLIENT_TO_SERVER] = m_state.macAlgorithms;
    own.lists[KexInitPacket::MAC_SERVER_TO_CLIENT] = m_state.macAlgorithms;
    own.lists[KexInitPacket::COMPRESSION_CLIENT_TO_SERVER] = m_state.compressionAlgorithms;
    own.lists[KexInitPacket::COMPRESSION_SERVER_TO_CLIENT] = m_state.compressionAlgorithms;
    own.lists[KexInitPacket::LANGUAGES_CLIENT_TO_SERVER].clear();
    own.lists[KexInitPacket::LANGUAGES_SERVER_TO_CLIENT].clear();
    own.firstKexPacketFollows = false;

    m_state.ownKexInitPayload.clear();
    CryptoPP::StringSink payload(m_state.ownKexInitPayload);
    own.Encode(payload);
}

void Manager::StartKex(bool peerStarted)
{
    BuildOwnKexInit();
    const std::string& payload = m_state.ownKexInitPayload;
    Out().Put(reinterpret_cast<const byte*>(payload.data()), payload.size());
    EndMessage();
    m_state.ownKexInitSent = true;
    SetOutTransportState(OutState::DOING_OUT_KEX);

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
    const bool weAreClient = m_state.side == TransportState::CLIENT;
    m_state.negotiated = Negotiate(m_state.ownKexInit, m_state.peerKexInit, weAreClient);
    if (m_state.kexCount == 1)
        DecideStrictKex();
    CheckKexGuess();

    KexHandler* selected = nullptr;
    for (KexHandler* handler : m_state.kexHandlers) {
        if (ListContains(handler->MethodList(), m_state.negotiated.kex)) {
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

void Manager::DecideStrictKex()
{
    const bool weAreClient = m_state.side == TransportState::CLIENT;
    m_state.strictKex =
        ListContains(m_state.ownKexInit.lists[KexInitPacket::KEX_ALGORITHMS],
                     weAreClient ? kStrictKexClient : kStrictKexServer)
        && ListContains(m_state.peerKexInit.lists[KexInitPacket::KEX_ALGORITHMS],
                        weAreClient ? kStrictKexServer : kStrictKexClient);
    // The first round is negotiated while the peer's KEXINIT is handled, so
    // the incoming sequence number is that KEXINIT's: under strict key
    // exchange nothing may have come before it.
    if (m_state.strictKex && m_state.receivedSequence != 0)
        ProtocolError("strict key exchange violation: KEXINIT was not the first packet");
}

void Manager::CheckStrictKex(byte number)
{
    if (m_state.strictKex && m_state.InFirstKex() && !IsKexMessage(number) && number != SSH_MSG_DISCONNECT)
        ProtocolError("strict key exchange violation: unexpected " + MessageName(number)
                      + " during the first key exchange");
}

void Manager::CheckKexGuess()
{
    const KexInitPacket& peer = m_state.peerKexInit;
    const KexInitPacket& own = m_state.ownKexInit;
    // The peer guessed with the first names of its lists; the guess holds
    // only when both sides put the same names first.
    m_ignoreNextKexPacket =
        peer.firstKexPacketFollows
        && (FirstName(peer.lists[KexInitPacket::KEX_ALGORITHMS]) != FirstName(own.lists[KexInitPacket::KEX_ALGORITHMS])
            || FirstName(peer.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS])
                   != FirstName(own.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS]));
    if (m_state.tracer)
        m_state.tracer->TraceKexGuess(m_ignoreNextKexPacket ? "Will ignore first key exchange method packet"
                                                            : "Will act on first key exchange method packet");
}

void Manager::ProcessKexInit(BufferedTransformation& packet)
{
    if (!m_state.AcceptsKexInit())
        ProtocolError("received KexInit packet inappropriate for current transport state");
    m_state.peerKexInitPayload.clear();
    CryptoPP::StringSink payload(m_state.peerKexInitPayload);
    packet.CopyTo(payload);
    m_state.peerKexInit.Decode(packet);
    m_state.peerKexInitReceived = true;
    SetInTransportState(InState::DOING_IN_KEX);

    if (m_state.ownKexInitSent)
        StartNegotiatedExchange();
    else
        StartKex(true);
}

void Manager::ProcessKexMessage(byte number, BufferedTransformation& packet)
{
    if (number == SSH_MSG_KEXINIT) {
        ProcessKexInit(packet);
        return;
    }
    if (number == SSH_MSG_NEWKEYS) {
        if (m_state.inState != InState::WAITING_FOR_NEWKEYS)
            ProtocolError("unexpected SSH_MSG_NEWKEYS");
        packet.Skip(1);
        SwitchIncomingKeys();
        return;
    }
    if (m_state.inState != InState::DOING_IN_KEX)
        ProtocolError("unexpected key exchange packet");
    if (m_ignoreNextKexPacket) {
        m_ignoreNextKexPacket = false;
        packet.Skip();
        return;
    }
    if (m_state.outState != OutState::DOING_OUT_KEX)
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
        SetOutTransportState(OutState::OUT_SERVICE_STARTED);
    } else {
        SetOutTransportState(OutState::NEWKEYS_SENT);
        // Asked for once: a round the server starts before it accepts
        // leaves the request of the first round standing.
        if (m_state.side == TransportState::CLIENT && m_state.kexKind == TransportState::FIRST_KEX) {
            WriteByte(Out(), SSH_MSG_SERVICE_REQUEST);
            WriteString(Out(), "ssh-userauth");
            EndMessage();
        }
    }
    SetInTransportState(InState::WAITING_FOR_NEWKEYS);
}

void Manager::SwitchIncomingKeys()
{
    SwitchKeys(m_state, false);
    if (m_state.serviceStarted)
        SetInTransportState(InState::IN_SERVICE_STARTED);
    else
        SetInTransportState(m_state.side == TransportState::CLIENT ? InState::WAITING_FOR_SERVICE_ACCEPT
                                                                   : InState::WAITING_FOR_SERVICE_REQUEST);
}

}  // namespace SSH
