#pragma once

// Hands the SSH engine's trace lines of one session to the exec client,
// whose TraceOutput hook decides where they go.

#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"

#include <string>

class SshExecClient;

class SshExecTracer : public SSH::ReruvuTracer
{
public:
    // level: the client's trace level when the session starts.
    SshExecTracer(SshExecClient& client, int level);

    void Trace(unsigned int number, std::string const& text) override;

private:
    SshExecClient& m_client;
};
