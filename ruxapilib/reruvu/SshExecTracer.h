#pragma once

// Hands the SSH engine's trace lines of one session to the exec client,
// whose TraceOutput hook decides where they go.

#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"

#include <string>

class SshExecSessionHost;

class SshExecTracer : public SSH::ReruvuTracer
{
public:
    // level: the client's trace level when the session starts.
    SshExecTracer(SshExecSessionHost& host, int level);

    void Trace(unsigned int number, std::string const& text) override;

private:
    SshExecSessionHost& m_host;
};
