#pragma once

// User authentication of an exec session: one attempt with the client's
// key file (public key: the key an ssh-agent holds for it, or the file's
// private key, its passphrase asked as ssh asks it), or with its sealed
// password when no key file is set. Any refusal ends the session.

#include "ruxapilib/reruvu/ssh/LoginAuthenticator.h"

#include <string>

class SshExecSessionHost;

class SshExecAuthenticator : public SSH::LoginAuthenticator
{
public:
    // keyFilePath empty: the host's password.
    SshExecAuthenticator(SshExecSessionHost& host, std::string user, std::string keyFilePath)
        : LoginAuthenticator(std::move(user)), m_host(host), m_keyFilePath(std::move(keyFilePath))
    {
    }

    // Throws what loading the key and signing throw (SshKeys::UserKey), or
    // SessionError when the password cannot be unsealed or there is neither
    // a key file nor a password (kNoKeyFile).
    void BeginAuthentication() override;

    static constexpr const char* kNoKeyFile = "no key file given: the key file name is empty";

protected:
    // Tells the host: the session is up.
    void OnUserAuthSuccess() override;

private:
    SshExecSessionHost& m_host;
    const std::string m_keyFilePath;
};
