#include "ruxapilib/reruvu/SshExecRequest.h"

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"
#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <string>

namespace {

// Events are neither copyable nor movable; the prvalue is built in place.
Event CreateRequestEvent(const char* member)
{
    try {
        return Event(false);
    } catch (const SystemError& e) {
        throw AException(std::string("SshExecRequest: eventfd() for ") + member + " failed: " +
                         SystemError(e.Code()).what());
    }
}

}  // namespace

SshExecRequest::SshExecRequest()
    : m_doneEvent(CreateRequestEvent("m_doneEvent")), m_abortEvent(CreateRequestEvent("m_abortEvent"))
{
}

SshExecRequest::~SshExecRequest()
{
    WipeString(command);
}
