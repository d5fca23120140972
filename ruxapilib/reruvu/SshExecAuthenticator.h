#pragma once

// User authentication of an exec session: one attempt with the client's
// key file (public key), or with its sealed password when no key file is
// set. Any refusal ends the session.

#include "ruxapilib/reruvu/ssh/ClientAuthenticator.h"

#include <string>

class SshExecSessionHost;

class SshExecAuthenticator : public SSH::ClientAuthenticator
{
public:
    // keyFilePath empty: the host's password.
    SshExecAuthenticator(SshExecSessionHost& host, std::string user, std::string keyFilePath)
        : m_host(host), m_user(std::move(user)), m_keyFilePath(std::move(keyFilePath))
    {
    }

    // Throws what reading the key file and signing throw, or SessionError
    // when the password cannot be unsealed.
    void BeginAuthentication() override;

protected:
    void OnUserAuthBanner(const std::string&, const std::string&) override {}
    // Throws SessionError "Authentication failed" (or "... : server
    // indicates only partial success").
    void OnUserAuthFailure(const std::string& methods, bool partialSuccess) override;
    // Tells the host: the session is up.
    void OnUserAuthSuccess() override;
    // Throws SessionError "Authentication failed: server requests a
    // password change".
    void HandleUserAuth_Password_ChangeReq(const std::string& prompt, const std::string& languageTag) override;

private:
    SshExecSessionHost& m_host;
    const std::string m_user;
    const std::string m_keyFilePath;
};
