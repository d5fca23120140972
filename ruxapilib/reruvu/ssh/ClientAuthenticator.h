#pragma once

// The client side of SSH user authentication (RFC 4252, with the password
// method, RFC 4256 keyboard-interactive and RFC 4462 GSS-API messages).
//
// It sends requests, remembers which method's request awaits an answer,
// and turns every user-auth message the server sends into a call of one of
// the hooks below. A concrete client derives from it, starts in
// BeginAuthentication with one of the senders, and decides in
// OnUserAuthFailure whether to try again (send another request) or give
// up (throw). Message 60 means something different for each method; it is
// resolved by the request that is outstanding.

#include "ruxapilib/reruvu/ssh/Authenticator.h"
#include "ruxapilib/reruvu/ssh/SshErr.h"

#include <cryptopp/secblock.h>

#include <string>
#include <vector>

namespace SshKeys {
class UserKey;
}

namespace SSH {

class ClientAuthenticator : public virtual Authenticator
{
public:
    // Method kinds; the name of a kind is its wire name.
    enum MethodKind {
        METHOD_NONE = 1,
        METHOD_PASSWORD = 2,
        METHOD_PUBLICKEY = 4,
        METHOD_KEYBOARD_INTERACTIVE = 8,
        METHOD_GSSAPI_WITH_MIC = 16,
        METHOD_GSSAPI_KEYEX = 32,
    };
    // "none", "password", ...; "" for any other value.
    static std::string MethodName(int kind);

    // A method-specific message arrived for which the concrete client has
    // no handler. what(): "SSH: Authentication requests sent require method
    // <handler>() to be implemented".
    class MethodUnimpl : public Err
    {
    public:
        explicit MethodUnimpl(const std::string& handlerName);
    };

    struct KbdiPrompt
    {
        std::string prompt;
        bool echo = false;
    };

    // Payloads below this size get an ignore message after them, so the
    // packet sizes do not tell the length of a password.
    static constexpr CryptoPP::word32 PasswordRequestPadTarget = 300;
    // Zero bytes in each of the two ignore messages that push a password out
    // of the compressor's history.
    static constexpr size_t CompressionFlushSize = 32500;

    bool ProcessUserAuthPacket(CryptoPP::BufferedTransformation& message) override;

    // The kind of the request awaiting an answer; 0 when none is.
    int CurrentMethod() const { return m_currentMethod; }

    // The data a public key request signs (RFC 4252 section 7): string
    // session identifier, then the request's fields up to the public key
    // blob.
    static CryptoPP::SecByteBlock BuildUserAuthSignData(const CryptoPP::SecByteBlock& sessionId,
                                                        const std::string& user, const std::string& algorithm,
                                                        const CryptoPP::SecByteBlock& publicKeyBlob);

protected:
    // ---- Requests: each sets the outstanding method -------------------------------
    // "publickey" with a signature.
    void SendUserAuth_PublicKeySig(const std::string& user, const std::string& algorithm,
                                   const CryptoPP::SecByteBlock& publicKeyBlob,
                                   const CryptoPP::SecByteBlock& signatureBlob);
    // "publickey" with the user's key, signed with signatureAlgorithm (the
    // key's type, or rsa-sha2-256/512 for an RSA key) over this session's
    // identifier; without one, with the algorithm the server's
    // server-sig-algs leads to (SshKeys::ChooseSignatureAlgorithm). Throws
    // what UserKey::Sign throws.
    void SendUserAuth_PublicKey(const std::string& user, const SshKeys::UserKey& key);
    void SendUserAuth_PublicKey(const std::string& user, const SshKeys::UserKey& key,
                                const std::string& signatureAlgorithm);
    // "password", followed by an ignore message that pads the request to
    // PasswordRequestPadTarget bytes; with flushCompressionHistory and
    // compression on, two more ignore messages so that no later compressed
    // data can refer back to the password.
    void SendUserAuth_Password(const std::string& user, const CryptoPP::byte* password, size_t passwordLength,
                               bool flushCompressionHistory);
    // SSH_MSG_USERAUTH_INFO_RESPONSE with the answers in prompt order.
    void SendUserAuth_Kbdi_InfoResponse(const std::vector<CryptoPP::SecByteBlock>& responses);

    // What a client that gives up after a FAILURE reports, naming what it
    // tried and what the server would take:
    //   "Authentication failed: the server refused publickey ssh-ed25519
    //    SHA256:... (it accepts: publickey,password)"
    //   "Authentication failed: server indicates only partial success
    //    after publickey ... (it continues with: password)"
    std::string RefusalText(const std::string& methods, bool partialSuccess) const;

    // ---- Hooks --------------------------------------------------------------------------
    virtual void OnUserAuthBanner(const std::string& message, const std::string& languageTag) = 0;
    // methods is the name-list of the methods that can continue.
    virtual void OnUserAuthFailure(const std::string& methods, bool partialSuccess) = 0;
    virtual void OnUserAuthSuccess() {}
    // The handlers of method-specific messages throw MethodUnimpl unless
    // the concrete client implements them.
    virtual void HandleUserAuth_Password_ChangeReq(const std::string& prompt, const std::string& languageTag);
    virtual void HandleUserAuth_PublicKey_PkOk(const std::string& algorithm, const CryptoPP::SecByteBlock& blob);
    virtual void HandleUserAuth_Kbdi_InfoRequest(const std::string& name, const std::string& instruction,
                                                 const std::vector<KbdiPrompt>& prompts);
    virtual void HandleUserAuth_GssApiWithMic_Response(const CryptoPP::SecByteBlock& mechanismOid);
    virtual void HandleUserAuth_GssApiWithMic_Token(const CryptoPP::SecByteBlock& token);
    virtual void HandleUserAuth_GssApiWithMic_Error(CryptoPP::word32 majorStatus, CryptoPP::word32 minorStatus,
                                                    const std::string& message, const std::string& languageTag);
    virtual void HandleUserAuth_GssApiWithMic_ErrTok(const CryptoPP::SecByteBlock& token);

private:
    // Starts a request of the kind: byte 50, user, "ssh-connection", method.
    void BeginRequest(CryptoPP::BufferedTransformation& out, int kind, const std::string& user);
    // A method-specific answer (60, 61): the handler may send the next request.
    template <class Handler>
    void RunMethodHandler(Handler handler);
    bool ProcessMethodMessage(CryptoPP::byte number, CryptoPP::BufferedTransformation& message);
    void FlushCompressionHistory();

    int m_currentMethod = 0;
    bool m_requestSent = false;
    // The last request, in words: "password", "publickey <algorithm>
    // <fingerprint>", ...
    std::string m_tried;
};

}  // namespace SSH
