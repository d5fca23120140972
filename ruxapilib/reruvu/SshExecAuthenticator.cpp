#include "ruxapilib/reruvu/SshExecAuthenticator.h"

#include "ruxapilib/reruvu/SessionError.h"
#include "ruxapilib/reruvu/SshExecClient.h"
#include "ruxapilib/reruvu/nocrtlib/NoCrtOpCx.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"

void SshExecAuthenticator::BeginAuthentication()
{
    std::string user, keyFilePath;
    {
        CriticalSectionLock lock(m_client.m_lock);
        user = m_client.m_userName;
        keyFilePath = m_client.m_keyFilePath;
    }
    if (!keyFilePath.empty())
        AuthenticateWithKeyFile(user, keyFilePath);
    else
        AuthenticateWithPassword(user);
}

void SshExecAuthenticator::AuthenticateWithKeyFile(const std::string& user, const std::string& keyFilePath)
{
    SshKeys::NoPassphraseInterface passphrases;
    SshKeys::KeypairImporter importer;
    importer.ImportFile(keyFilePath.c_str(), passphrases);
    SendUserAuth_PublicKey(user, importer.Last());
}

void SshExecAuthenticator::AuthenticateWithPassword(const std::string& user)
{
    CriticalSectionLock lock(m_client.m_lock);
    RandomCryptBlock& password = m_client.m_password;
    NoCrtOpCx opCx;
    if (!password.SetPlainFromCrypt(opCx)) {
        const NoCrtString errors = opCx.Render("\n");
        throw SessionError(std::string("RandomCryptBlock::SetPlainFromCrypt() failed - ") +
                           (errors.AllocFailed() ? "(out of memory)" : errors.c_str()));
    }
    try {
        SendUserAuth_Password(user, password.Plain().data(), password.Plain().size(), true);
    } catch (...) {
        password.Plain().resize(0);
        throw;
    }
    password.Plain().resize(0);
}

void SshExecAuthenticator::OnUserAuthFailure(const std::string&, bool partialSuccess)
{
    throw SessionError(partialSuccess ? "Authentication failed: server indicates only partial success"
                                      : "Authentication failed");
}

void SshExecAuthenticator::OnUserAuthSuccess()
{
    m_client.OnSessionEstablished(GetManager()->GetTransportState());
    CriticalSectionLock lock(m_client.m_lock);
    m_client.SetState(SshExecClient::CONNECTED);
}

void SshExecAuthenticator::HandleUserAuth_Password_ChangeReq(const std::string&, const std::string&)
{
    throw SessionError("Authentication failed: server requests a password change");
}
