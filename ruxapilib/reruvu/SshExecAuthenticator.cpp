#include "ruxapilib/reruvu/SshExecAuthenticator.h"

#include "ruxapilib/reruvu/SessionError.h"
#include "ruxapilib/reruvu/SshExecClient.h"
#include "ruxapilib/reruvu/nocrtlib/NoCrtOpCx.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/sshkeys/UserKey.h"

void SshExecAuthenticator::BeginAuthentication()
{
    std::string user, keyFilePath;
    bool passwordSet = false;
    {
        CriticalSectionLock lock(m_client.m_lock);
        user = m_client.m_userName;
        keyFilePath = m_client.m_keyFilePath;
        passwordSet = !m_client.m_password.Crypt().empty();
    }
    if (!keyFilePath.empty())
        AuthenticateWithKeyFile(user, keyFilePath);
    else if (passwordSet)
        AuthenticateWithPassword(user);
    else
        throw SessionError(kNoKeyFile);
}

void SshExecAuthenticator::AuthenticateWithKeyFile(const std::string& user, const std::string& keyFilePath)
{
    // The key is read here, on the worker, after the key exchange: a
    // passphrase asked of the user then has the server's login time to
    // arrive in, as with ssh.
    SendUserAuth_PublicKey(user, *SshKeys::UserKey::LoadForUser(keyFilePath));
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

void SshExecAuthenticator::OnUserAuthFailure(const std::string& methods, bool partialSuccess)
{
    throw SessionError(RefusalText(methods, partialSuccess));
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
