#include "ruxapilib/reruvu/SshExecTracer.h"

#include "ruxapilib/reruvu/SshExecClient.h"

SshExecTracer::SshExecTracer(SshExecClient& client, int level)
    : Tracer(level), WaitObjectsTracer(level), ReruvuTracer(level), m_client(client)
{
}

void SshExecTracer::Trace(unsigned int, std::string const& text)
{
    m_client.TraceOutput(text);
}
