#include "ruxapilib/reruvu/ssh/ClientDhKexHandler.h"

#include "ruxapilib/reruvu/ssh/HostKeyHandler.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"
#include "ruxapilib/reruvu/sshkeys/Signing.h"

#include <cryptopp/filters.h>

using CryptoPP::BufferedTransformation;
using CryptoPP::SecByteBlock;

namespace SSH {

namespace {

// The key type a public key blob starts with.
std::string KeyType(const SecByteBlock& hostKey)
{
    CryptoPP::StringStore blob(hostKey, hostKey.size());
    std::string name;
    ReadString(blob, name);
    return name;
}

[[noreturn]] void GroupInvalid()
{
    throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED,
                            "server-proposed DH group parameters did not validate");
}

}  // namespace

ClientDhKexHandler::ClientDhKexHandler(HostKeyHandler* hostKeyHandler)
{
    SetHostKeyHandler(hostKeyHandler);
}

void ClientDhKexHandler::Start(Manager& manager)
{
    ChooseMethod(transportState->negotiated.kex);
    BufferedTransformation& out = manager.Out();
    if (m_groupExchange) {
        WriteByte(out, SSH_MSG_KEX_DH_GEX_REQUEST);
        WriteUint32(out, m_min);
        WriteUint32(out, m_n);
        WriteUint32(out, m_max);
    } else {
        WriteByte(out, SSH_MSG_KEXDH_INIT);
        Agreement().WriteOwnPublic(out);
    }
    manager.EndMessage();
}

bool ClientDhKexHandler::Process(Manager& manager, BufferedTransformation& packet)
{
    if (!m_groupExchange || HasGroup())
        return ProcessReply(packet);

    ExpectMessageNumber(packet, SSH_MSG_KEX_DH_GEX_GROUP);
    const CryptoPP::Integer p = ReadMpint(packet);
    const CryptoPP::Integer g = ReadMpint(packet);
    // The group must have a size we asked for (RFC 4419 lets the client
    // refuse others): a smaller one is weaker than we agreed to, and key
    // generation and agreement in a larger one would cost time without
    // bound. The size is checked before validation, which costs as much.
    const unsigned int bits = p.BitCount();
    if (bits < m_min || bits > m_max || !SetGroup(p, g))
        GroupInvalid();
    WriteByte(manager.Out(), SSH_MSG_KEX_DH_GEX_INIT);
    Agreement().WriteOwnPublic(manager.Out());
    manager.EndMessage();
    return false;
}

bool ClientDhKexHandler::ProcessReply(BufferedTransformation& packet)
{
    TransportState& state = *transportState;
    ExpectMessageNumber(packet, m_groupExchange ? SSH_MSG_KEX_DH_GEX_REPLY : SSH_MSG_KEXDH_REPLY);
    SecByteBlock hostKey, signature;
    ReadString(packet, hostKey);
    Agreement().ReadPeerPublic(packet);
    ReadString(packet, signature);

    const std::string& algorithm = state.negotiated.hostKey;
    const std::string keyType = KeyType(hostKey);
    if (keyType != SshKeys::KeyTypeOf(algorithm))
        ProtocolError("invalid host key algorithm");

    const CryptoPP::Integer K = Agreement().Agree();
    const SecByteBlock H = ExchangeHash(state, hostKey, K);
    if (!SshKeys::VerifySignature(hostKey, algorithm, signature, H, H.size()))
        throw CauseToDisconnect(SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, "signature check failed");
    // Only now is K_S known to be the server's: before, a server (or anyone
    // on the path) could have sent a key it does not hold and had it
    // recorded as the host's.
    if (!m_hostKeyHandler || !m_hostKeyHandler->VerifyHostKey(hostKey, keyType, state.kexCount > 1))
        throw CauseToDisconnect(SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, "host key verification failed");

    state.serverHostKey = hostKey;
    state.serverHostKeyAlgorithm = algorithm;
    state.K = K;
    state.H = H;
    if (state.sessionId.empty())
        state.sessionId = H;
    return true;
}

}  // namespace SSH
