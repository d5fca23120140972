#include "ruxapilib/reruvu/ssh/ClientDhKexHandler.h"

#include "ruxapilib/reruvu/ssh/HostKeyHandler.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/Signing.h"

#include <cryptopp/filters.h>

using CryptoPP::BufferedTransformation;
using CryptoPP::SecByteBlock;

namespace SSH {

namespace {

// The algorithm name a public key blob starts with.
std::string KeyAlgorithm(const SecByteBlock& hostKey)
{
    CryptoPP::StringStore blob(hostKey, hostKey.size());
    std::string name;
    ReadString(blob, name);
    return name;
}

}  // namespace

ClientDhKexHandler::ClientDhKexHandler(HostKeyHandler* hostKeyHandler)
{
    SetHostKeyHandler(hostKeyHandler);
}

void ClientDhKexHandler::Start(Manager& manager)
{
    ChooseGroup(NegotiateAlgorithms(*transportState).kex);
    BufferedTransformation& out = manager.Out();
    if (m_groupExchange) {
        WriteByte(out, SSH_MSG_KEX_DH_GEX_REQUEST);
        WriteUint32(out, m_min);
        WriteUint32(out, m_n);
        WriteUint32(out, m_max);
    } else {
        GenerateKeyPair();
        WriteByte(out, SSH_MSG_KEXDH_INIT);
        WriteMpint(out, m_e);
    }
    manager.EndMessage();
}

bool ClientDhKexHandler::Process(Manager& manager, BufferedTransformation& packet)
{
    if (!m_groupExchange || HasGroup())
        return ProcessReply(packet);

    ExpectMessageNumber(packet, SSH_MSG_KEX_DH_GEX_GROUP);
    m_p = ReadMpint(packet);
    m_g = ReadMpint(packet);
    // A group above the maximum asked for is refused (RFC 4419 lets the
    // client do so): key generation and agreement in it would cost time
    // without bound, and the check must come before validation, which costs
    // as much. Below the minimum the size stays the server's choice.
    if (m_p.BitCount() > m_max || !SetGroup(m_p, m_g))
        throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED,
                                "server-proposed DH group parameters did not validate");
    GenerateKeyPair();
    WriteByte(manager.Out(), SSH_MSG_KEX_DH_GEX_INIT);
    WriteMpint(manager.Out(), m_e);
    manager.EndMessage();
    return false;
}

bool ClientDhKexHandler::ProcessReply(BufferedTransformation& packet)
{
    TransportState& state = *transportState;
    ExpectMessageNumber(packet, m_groupExchange ? SSH_MSG_KEX_DH_GEX_REPLY : SSH_MSG_KEXDH_REPLY);
    SecByteBlock hostKey, signature;
    ReadString(packet, hostKey);
    m_f = ReadMpint(packet);
    ReadString(packet, signature);

    const std::string algorithm = KeyAlgorithm(hostKey);
    if (algorithm != NegotiateAlgorithms(state).hostKey)
        throw CauseToDisconnect(SSH_DISCONNECT_PROTOCOL_ERROR, "invalid host key algorithm");
    state.serverHostKey = hostKey;
    state.serverHostKeyAlgorithm = algorithm;
    if (!m_hostKeyHandler || !m_hostKeyHandler->VerifyHostKey(hostKey, algorithm, state.kexCount > 1))
        throw CauseToDisconnect(SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, "host key verification failed");

    state.K = Agree(m_f);
    state.H = ExchangeHash(state.ownVersion, state.peerVersion, state.ownKexInit, state.peerKexInit, hostKey,
                           m_e, m_f, state.K);
    if (state.sessionId.empty())
        state.sessionId = state.H;
    if (!SshKeys::VerifySignature(hostKey, signature, state.H, state.H.size()))
        throw CauseToDisconnect(SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, "signature check failed");
    return true;
}

}  // namespace SSH
