#pragma once

// One login as a user: a public key request signed with the user's key,
// or a password request. The first refusal is final: the server's failure
// answer, or its demand for a new password, ends the session with
// AuthenticationFailed. Banners are not shown.

#include "ruxapilib/reruvu/ssh/ClientAuthenticator.h"

#include <exception>
#include <string>

namespace SSH {

// The login did not happen; what() is the whole text for the user:
// "Authentication failed: ...".
class AuthenticationFailed : public std::exception
{
public:
    explicit AuthenticationFailed(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

class LoginAuthenticator : public ClientAuthenticator
{
public:
    explicit LoginAuthenticator(std::string user) : m_user(std::move(user)) {}

    const std::string& User() const { return m_user; }

    // Sends nothing: a subclass starts with SendKey or SendPassword; used as
    // it is, the session only reaches the service, for a client that looks
    // at the server without logging in.
    void BeginAuthentication() override {}

protected:
    // Throws what UserKey::Sign throws.
    void SendKey(const SshKeys::UserKey& key) { SendUserAuth_PublicKey(m_user, key); }
    // Padded, and pushed out of the compression history.
    void SendPassword(const CryptoPP::byte* password, size_t length)
    {
        SendUserAuth_Password(m_user, password, length, true);
    }

    void OnUserAuthBanner(const std::string&, const std::string&) override {}
    // Throws AuthenticationFailed with RefusalText.
    void OnUserAuthFailure(const std::string& methods, bool partialSuccess) override;
    // Throws AuthenticationFailed "Authentication failed: server requests
    // a password change".
    void HandleUserAuth_Password_ChangeReq(const std::string& prompt, const std::string& languageTag) override;

private:
    const std::string m_user;
};

}  // namespace SSH
