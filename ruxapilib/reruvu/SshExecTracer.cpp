/*
 * Forwards each of a session's trace lines to the host's TraceLine, ignoring the line number; the
 * level is passed to every tracer base.
 */
#include "ruxapilib/reruvu/SshExecTracer.h"

#include "ruxapilib/reruvu/SshExecSessionHost.h"

SshExecTracer::SshExecTracer(SshExecSessionHost& host, int level)
    : Tracer(level), WaitObjectsTracer(level), ReruvuTracer(level), m_host(host)
{
}

void SshExecTracer::Trace(unsigned int, std::string const& text)
{
    m_host.TraceLine(text);
}
