#include "ruxapilib/reruvu/SshExecAuthenticator.h"

#include "ruxapilib/reruvu/SshExecSessionHost.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/sshkeys/UserKey.h"

void SshExecAuthenticator::BeginAuthentication()
{
    if (m_keyFilePath.empty()) {
        m_host.UsePassword([this](const unsigned char* password, size_t length) {
            SendPassword(password, length);
        });
        return;
    }
    // The key is read here, on the worker, after the key exchange: a
    // passphrase asked of the user then has the server's login time to
    // arrive in, as with ssh.
    SendKey(*SshKeys::UserKey::LoadForUser(m_keyFilePath));
}

void SshExecAuthenticator::OnUserAuthSuccess()
{
    m_host.SessionAuthenticated(GetManager()->GetTransportState());
}
