#pragma once

#include "ruxapilib/reruvu/ssh/Authenticator.h"

class SshExecClient;

class SshExecAuthenticator : public SSH::Authenticator
{
public:
    explicit SshExecAuthenticator(SshExecClient& client) : m_client(client) {}

    void BeginAuthentication() override {}
    bool ProcessUserAuthPacket(CryptoPP::BufferedTransformation&) override { return false; }

private:
    SshExecClient& m_client;
};
