#pragma once

// User authentication of an exec session: one attempt with the client's
// key file (public key), or with its sealed password when no key file is
// set. Any refusal ends the session.

#include "ruxapilib/reruvu/ssh/ClientAuthenticator.h"

#include <string>

class SshExecClient;

class SshExecAuthenticator : public SSH::ClientAuthenticator
{
public:
    explicit SshExecAuthenticator(SshExecClient& client) : m_client(client) {}

    // Throws what reading the key file and signing throw, or SessionError
    // when the password cannot be unsealed.
    void BeginAuthentication() override;

protected:
    void OnUserAuthBanner(const std::string&, const std::string&) override {}
    // Throws SessionError "Authentication failed" (or "... : server
    // indicates only partial success").
    void OnUserAuthFailure(const std::string& methods, bool partialSuccess) override;
    // The client is CONNECTED from here on.
    void OnUserAuthSuccess() override;
    // Throws SessionError "Authentication failed: server requests a
    // password change".
    void HandleUserAuth_Password_ChangeReq(const std::string& prompt, const std::string& languageTag) override;

private:
    void AuthenticateWithKeyFile(const std::string& user, const std::string& keyFilePath);
    void AuthenticateWithPassword(const std::string& user);

    SshExecClient& m_client;
};
