/*
 * Builds and sends the client's user-authentication requests and turns the server's replies into
 * calls of a concrete client's hooks. Every request goes through BeginRequest, which records the
 * outstanding method kind and sets m_requestSent. Before a hook runs, the receiving side clears
 * m_requestSent, and afterwards it resets m_currentMethod to 0 unless the hook sent another
 * request. CurrentMethod() therefore names the method that messages 60 and 61 belong to. By
 * default the method handlers throw MethodUnimpl, while the two GSS-API error handlers do nothing.
 */
#include "ruxapilib/reruvu/ssh/ClientAuthenticator.h"

#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"
#include "ruxapilib/reruvu/sshkeys/UserKey.h"

#include <cryptopp/filters.h>
#include <cryptopp/queue.h>

using CryptoPP::BufferedTransformation;
using CryptoPP::byte;
using CryptoPP::SecByteBlock;
using CryptoPP::word32;

namespace SSH {

namespace {

// Named both in every request and in the data a public key signature covers, so the two must stay
// the same string.
const char ServiceName[] = "ssh-connection";

// 60 and 61 each have several meanings, so each gets one constant and ProcessMethodMessage picks
// the meaning by m_currentMethod.
enum : byte {
    SSH_MSG_USERAUTH_60 = 60,  // PASSWD_CHANGEREQ, PK_OK, INFO_REQUEST, GSSAPI_RESPONSE
    SSH_MSG_USERAUTH_61 = 61,  // INFO_RESPONSE, GSSAPI_TOKEN
    SSH_MSG_USERAUTH_GSSAPI_ERROR = 64,
    SSH_MSG_USERAUTH_GSSAPI_ERRTOK = 65,
};

// The queue's bytes in a block that is wiped when released.
SecByteBlock TakeBlock(CryptoPP::ByteQueue& queue)
{
    // Takes everything the queue holds, which leaves the queue empty.
    SecByteBlock block(static_cast<size_t>(queue.MaxRetrievable()));
    queue.Get(block, block.size());
    return block;
}

}  // namespace

std::string ClientAuthenticator::MethodName(int kind)
{
    // Only exact single values map to names: a combined value such as 3 gives "", and BeginRequest
    // would then write an empty method name.
    switch (kind) {
    case METHOD_NONE: return "none";
    case METHOD_PASSWORD: return "password";
    case METHOD_PUBLICKEY: return "publickey";
    case METHOD_KEYBOARD_INTERACTIVE: return "keyboard-interactive";
    case METHOD_GSSAPI_WITH_MIC: return "gssapi-with-mic";
    case METHOD_GSSAPI_KEYEX: return "gssapi-keyex";
    default: return std::string();
    }
}

ClientAuthenticator::MethodUnimpl::MethodUnimpl(const std::string& handlerName)
    : Err("Authentication requests sent require method " + handlerName + "() to be implemented")
{
}

// ---- Requests -------------------------------------------------------------------------

void ClientAuthenticator::BeginRequest(BufferedTransformation& out, int kind, const std::string& user)
{
    // The state is set before anything is written. m_tried starts over with the bare method name,
    // and SendUserAuth_PublicKeySig later appends the algorithm and fingerprint.
    m_currentMethod = kind;
    m_requestSent = true;
    m_tried = MethodName(kind);
    WriteByte(out, SSH_MSG_USERAUTH_REQUEST);
    WriteString(out, user);
    WriteString(out, ServiceName);
    WriteString(out, MethodName(kind));
}

SecByteBlock ClientAuthenticator::BuildUserAuthSignData(const SecByteBlock& sessionId, const std::string& user,
                                                        const std::string& algorithm,
                                                        const SecByteBlock& publicKeyBlob)
{
    CryptoPP::ByteQueue data;
    WriteString(data, sessionId);
    WriteByte(data, SSH_MSG_USERAUTH_REQUEST);
    WriteString(data, user);
    WriteString(data, ServiceName);
    WriteString(data, MethodName(METHOD_PUBLICKEY));
    // TRUE marks the request as one that carries a signature, the same flag
    // SendUserAuth_PublicKeySig writes.
    WriteBoolean(data, true);
    WriteString(data, algorithm);
    WriteString(data, publicKeyBlob);
    return TakeBlock(data);
}

void ClientAuthenticator::SendUserAuth_PublicKeySig(const std::string& user, const std::string& algorithm,
                                                    const SecByteBlock& publicKeyBlob,
                                                    const SecByteBlock& signatureBlob)
{
    Manager& manager = *GetManager();
    BufferedTransformation& out = manager.Out();
    BeginRequest(out, METHOD_PUBLICKEY, user);
    WriteBoolean(out, true);
    WriteString(out, algorithm);
    WriteString(out, publicKeyBlob);
    WriteString(out, signatureBlob);
    manager.EndMessage();
    // Recorded only after the message has been ended. If the blob does not parse, the fingerprint
    // is left out, m_tried stays "publickey <algorithm>", and the request has already gone out.
    m_tried += " " + algorithm;
    try {
        m_tried += " " + std::string(SshKeys::ParsePublicKeyBlob(publicKeyBlob).sha256Fingerprint);
    } catch (const CryptoPP::Exception&) {
    }
}

void ClientAuthenticator::SendUserAuth_PublicKey(const std::string& user, const SshKeys::UserKey& key)
{
    // The algorithm comes from the key's type and the list the server advertised.
    const std::string& serverSigAlgs = GetManager()->ServerSignatureAlgorithms();
    SendUserAuth_PublicKey(user, key, SshKeys::ChooseSignatureAlgorithm(key.KeyType(), serverSigAlgs));
}

void ClientAuthenticator::SendUserAuth_PublicKey(const std::string& user, const SshKeys::UserKey& key,
                                                 const std::string& signatureAlgorithm)
{
    TransportState& state = GetManager()->GetTransportState();
    // Signing over the session identifier ties the signature to this connection alone.
    const SecByteBlock signData =
        BuildUserAuthSignData(state.sessionId, user, signatureAlgorithm, key.PublicKeyBlob());
    const SecByteBlock signature = key.Sign(signatureAlgorithm, state.rng, signData, signData.size());
    SendUserAuth_PublicKeySig(user, signatureAlgorithm, key.PublicKeyBlob(), signature);
}

std::string ClientAuthenticator::RefusalText(const std::string& methods, bool partialSuccess) const
{
    if (partialSuccess)
        return "Authentication failed: server indicates only partial success after " + m_tried +
               " (it continues with: " + methods + ")";
    return "Authentication failed: the server refused " + m_tried + " (it accepts: " + methods + ")";
}

void ClientAuthenticator::SendUserAuth_Password(const std::string& user, const byte* password,
                                                size_t passwordLength, bool flushCompressionHistory)
{
    Manager& manager = *GetManager();
    // The meter counts every byte of the request as the Redirector passes it on to manager.Out(),
    // which stays owned by the manager.
    CryptoPP::MeterFilter counted(new CryptoPP::Redirector(manager.Out()));
    BeginRequest(counted, METHOD_PASSWORD, user);
    WriteBoolean(counted, false);
    WriteString(counted, password, passwordLength);
    counted.MessageEnd();
    // The count covers the whole payload, from byte 50 to the end of the password string.
    const CryptoPP::lword payloadSize = counted.GetTotalBytes();
    // Sizes above the target are passed as the target itself, which also keeps the value within
    // word32. For example, a 120-byte payload passes 120, and a 450-byte one passes 300.
    manager.PadWithIgnore(payloadSize > PasswordRequestPadTarget ? PasswordRequestPadTarget
                                                                 : static_cast<word32>(payloadSize),
                          PasswordRequestPadTarget);
    // The flush comes after the padding, so it follows the password request on the wire.
    if (flushCompressionHistory)
        FlushCompressionHistory();
}

void ClientAuthenticator::FlushCompressionHistory()
{
    Manager& manager = *GetManager();
    // Without an active compressor there is no history that could hold the password.
    if (!manager.GetTransportState().Outgoing().compressor.Active())
        return;
    const std::string zeros(CompressionFlushSize, '\0');
    // Two separate messages of CompressionFlushSize zero bytes, 65000 bytes in all, each ended on
    // its own.
    for (int i = 0; i < 2; ++i) {
        WriteByte(manager.Out(), SSH_MSG_IGNORE);
        WriteString(manager.Out(), zeros);
        manager.EndMessage();
    }
}

void ClientAuthenticator::SendUserAuth_Kbdi_InfoResponse(const std::vector<SecByteBlock>& responses)
{
    Manager& manager = *GetManager();
    BufferedTransformation& out = manager.Out();
    // Not built by BeginRequest, so m_tried is kept. Keyboard-interactive is marked outstanding
    // again so that the next message 60 is read as another info request. Setting m_requestSent
    // also stops RunMethodHandler from clearing the method.
    m_currentMethod = METHOD_KEYBOARD_INTERACTIVE;
    m_requestSent = true;
    WriteByte(out, SSH_MSG_USERAUTH_61);
    WriteUint32(out, static_cast<word32>(responses.size()));
    for (const SecByteBlock& response : responses)
        WriteString(out, response);
    manager.EndMessage();
}

// ---- Received messages -----------------------------------------------------------------

bool ClientAuthenticator::ProcessUserAuthPacket(BufferedTransformation& message)
{
    const byte number = ReadByte(message);
    switch (number) {
    case SSH_MSG_USERAUTH_FAILURE:
    case SSH_MSG_USERAUTH_SUCCESS: {
        // A FAILURE or SUCCESS with no request outstanding ends the connection.
        if (m_currentMethod == 0)
            throw CauseToDisconnect(SSH_DISCONNECT_BY_APPLICATION,
                                    "unexpected user authentication message: " + SSH::MessageName(number));
        m_requestSent = false;
        if (number == SSH_MSG_USERAUTH_FAILURE) {
            std::string methods;
            ReadString(message, methods);
            const bool partialSuccess = ReadBoolean(message);
            OnUserAuthFailure(methods, partialSuccess);
        } else {
            // Marked authenticated before the hook runs, so the hook already sees that state.
            SetAuthenticated(true);
            OnUserAuthSuccess();
        }
        if (!m_requestSent)
            m_currentMethod = 0;
        return true;
    }
    // A banner is taken whatever is outstanding and leaves m_currentMethod as it was.
    case SSH_MSG_USERAUTH_BANNER: {
        std::string text, languageTag;
        ReadString(message, text);
        ReadString(message, languageTag);
        OnUserAuthBanner(text, languageTag);
        return true;
    }
    default:
        // A false result from here means the message was not handled.
        return ProcessMethodMessage(number, message);
    }
}

template <class Handler>
void ClientAuthenticator::RunMethodHandler(Handler handler)
{
    // The same clear-then-check pattern as for FAILURE and SUCCESS, so a handler that answers
    // keeps its method outstanding.
    m_requestSent = false;
    handler();
    if (!m_requestSent)
        m_currentMethod = 0;
}

bool ClientAuthenticator::ProcessMethodMessage(byte number, BufferedTransformation& message)
{
    // The outstanding method decides what 60 means. With nothing outstanding, or with "none" or
    // gssapi-keyex outstanding, the message is not handled.
    if (number == SSH_MSG_USERAUTH_60) {
        switch (m_currentMethod) {
        case METHOD_PASSWORD: {
            std::string prompt, languageTag;
            ReadString(message, prompt);
            ReadString(message, languageTag);
            RunMethodHandler([&] { HandleUserAuth_Password_ChangeReq(prompt, languageTag); });
            return true;
        }
        case METHOD_PUBLICKEY: {
            std::string algorithm;
            SecByteBlock blob;
            ReadString(message, algorithm);
            ReadString(message, blob);
            RunMethodHandler([&] { HandleUserAuth_PublicKey_PkOk(algorithm, blob); });
            return true;
        }
        case METHOD_KEYBOARD_INTERACTIVE: {
            std::string name, instruction, languageTag;
            ReadString(message, name);
            ReadString(message, instruction);
            ReadString(message, languageTag);
            // Each prompt takes at least five bytes, so a count the message
            // cannot hold fails on reading, before it can cost memory.
            const word32 count = ReadUint32(message);
            std::vector<KbdiPrompt> prompts;
            // Prompts are kept in the server's order, which is the order the responses must
            // follow.
            for (word32 i = 0; i < count; ++i) {
                KbdiPrompt prompt;
                ReadString(message, prompt.prompt);
                prompt.echo = ReadBoolean(message);
                prompts.push_back(prompt);
            }
            RunMethodHandler([&] {
                // Servers send such an empty round to see that the client
                // follows; it needs no answer of substance.
                if (name.empty() && instruction.empty() && prompts.empty())
                    SendUserAuth_Kbdi_InfoResponse({});
                else
                    HandleUserAuth_Kbdi_InfoRequest(name, instruction, prompts);
            });
            return true;
        }
        case METHOD_GSSAPI_WITH_MIC: {
            SecByteBlock oid;
            ReadString(message, oid);
            RunMethodHandler([&] { HandleUserAuth_GssApiWithMic_Response(oid); });
            return true;
        }
        default:
            return false;
        }
    }
    // Messages 61, 64 and 65 are handled only during a gssapi-with-mic exchange.
    if (m_currentMethod != METHOD_GSSAPI_WITH_MIC)
        return false;
    switch (number) {
    case SSH_MSG_USERAUTH_61: {
        SecByteBlock token;
        ReadString(message, token);
        RunMethodHandler([&] { HandleUserAuth_GssApiWithMic_Token(token); });
        return true;
    }
    case SSH_MSG_USERAUTH_GSSAPI_ERROR: {
        const word32 major = ReadUint32(message);
        const word32 minor = ReadUint32(message);
        std::string text, languageTag;
        ReadString(message, text);
        ReadString(message, languageTag);
        // Called directly rather than through RunMethodHandler, so gssapi-with-mic stays
        // outstanding whether or not the handler sends anything.
        HandleUserAuth_GssApiWithMic_Error(major, minor, text, languageTag);
        return true;
    }
    case SSH_MSG_USERAUTH_GSSAPI_ERRTOK: {
        SecByteBlock token;
        ReadString(message, token);
        HandleUserAuth_GssApiWithMic_ErrTok(token);
        return true;
    }
    default:
        return false;
    }
}

// ---- Handlers' defaults ----------------------------------------------------------------

void ClientAuthenticator::HandleUserAuth_Password_ChangeReq(const std::string&, const std::string&)
{
    // A concrete client that sends requests for this method must override this, or the answer to
    // them throws.
    throw MethodUnimpl("HandleUserAuth_Password_ChangeReq");
}

void ClientAuthenticator::HandleUserAuth_PublicKey_PkOk(const std::string&, const SecByteBlock&)
{
    throw MethodUnimpl("HandleUserAuth_PublicKey_PkOk");
}

void ClientAuthenticator::HandleUserAuth_Kbdi_InfoRequest(const std::string&, const std::string&,
                                                          const std::vector<KbdiPrompt>&)
{
    throw MethodUnimpl("HandleUserAuth_Kbdi_InfoRequest");
}

void ClientAuthenticator::HandleUserAuth_GssApiWithMic_Response(const SecByteBlock&)
{
    throw MethodUnimpl("HandleUserAuth_GssApiWithMic_Response");
}

void ClientAuthenticator::HandleUserAuth_GssApiWithMic_Token(const SecByteBlock&)
{
    throw MethodUnimpl("HandleUserAuth_GssApiWithMic_Token");
}

// By default GSS-API error reports are dropped and the exchange goes on waiting for the server's
// next message.
void ClientAuthenticator::HandleUserAuth_GssApiWithMic_Error(word32, word32, const std::string&,
                                                             const std::string&)
{
}

void ClientAuthenticator::HandleUserAuth_GssApiWithMic_ErrTok(const SecByteBlock&)
{
}

}  // namespace SSH
