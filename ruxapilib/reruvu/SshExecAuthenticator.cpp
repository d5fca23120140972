#include "ruxapilib/reruvu/SshExecAuthenticator.h"

#include "ruxapilib/reruvu/SessionError.h"
#include "ruxapilib/reruvu/SshExecSessionHost.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"

void SshExecAuthenticator::BeginAuthentication()
{
    if (m_keyFilePath.empty()) {
        m_host.UsePassword([this](const unsigned char* password, size_t length) {
            SendUserAuth_Password(m_user, password, length, true);
        });
        return;
    }
    SshKeys::NoPassphraseInterface passphrases;
    SshKeys::KeypairImporter importer;
    importer.ImportFile(m_keyFilePath.c_str(), passphrases);
    SendUserAuth_PublicKey(m_user, importer.Last());
}

void SshExecAuthenticator::OnUserAuthFailure(const std::string&, bool partialSuccess)
{
    throw SessionError(partialSuccess ? "Authentication failed: server indicates only partial success"
                                      : "Authentication failed");
}

void SshExecAuthenticator::OnUserAuthSuccess()
{
    m_host.SessionAuthenticated(GetManager()->GetTransportState());
}

void SshExecAuthenticator::HandleUserAuth_Password_ChangeReq(const std::string&, const std::string&)
{
    throw SessionError("Authentication failed: server requests a password change");
}
