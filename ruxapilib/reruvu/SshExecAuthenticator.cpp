#include "ruxapilib/reruvu/SshExecAuthenticator.h"

#include "ruxapilib/reruvu/SessionError.h"
#include "ruxapilib/reruvu/SshExecSessionHost.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/sshkeys/UserKey.h"

void SshExecAuthenticator::BeginAuthentication()
{
    if (m_keyFilePath.empty()) {
        m_host.UsePassword([this](const unsigned char* password, size_t length) {
            SendUserAuth_Password(m_user, password, length, true);
        });
        return;
    }
    // The key is read here, on the worker, after the key exchange: a
    // passphrase asked of the user then has the server's login time to
    // arrive in, as with ssh.
    SendUserAuth_PublicKey(m_user, *SshKeys::UserKey::LoadForUser(m_keyFilePath));
}

void SshExecAuthenticator::OnUserAuthFailure(const std::string& methods, bool partialSuccess)
{
    throw SessionError(RefusalText(methods, partialSuccess));
}

void SshExecAuthenticator::OnUserAuthSuccess()
{
    m_host.SessionAuthenticated(GetManager()->GetTransportState());
}

void SshExecAuthenticator::HandleUserAuth_Password_ChangeReq(const std::string&, const std::string&)
{
    throw SessionError("Authentication failed: server requests a password change");
}
