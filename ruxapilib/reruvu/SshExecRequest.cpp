/*
 * Builds the jobs' events and lets a job end only once. Fail records only the first failure.
 * Finish marks the job finished under its lock and sets m_doneEvent after releasing it. TakeOutput
 * hands buffered output to the application and tells the receive sink there is room again; the
 * destructor wipes the command.
 */
#include "ruxapilib/reruvu/SshExecRequest.h"

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"
#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <string>

namespace {

// Events are neither copyable nor movable; the prvalue is built in place.
Event CreateJobEvent(const char* owner, const char* member)
{
    // Rewraps the failure with the owner and member names, so the message says which event could
    // not be created.
    try {
        return Event(false);
    } catch (const SystemError& e) {
        throw AException(std::string(owner) + ": eventfd() for " + member + " failed: " +
                         SystemError(e.Code()).what());
    }
}

}  // namespace

SshExecJob::SshExecJob(const char* owner) : m_doneEvent(CreateJobEvent(owner, "m_doneEvent"))
{
}

void SshExecJob::Fail(const std::string& text)
{
    CriticalSectionLock guard(lock);
    // The first failure wins, and a failure after Finish is dropped.
    if (finished || failed)
        return;
    failed = true;
    failureText = text;
}

void SshExecJob::Finish(const std::string& failure)
{
    {
        CriticalSectionLock guard(lock);
        if (finished)
            return;
        // Finish's text applies only when no earlier Fail recorded one.
        if (!failure.empty() && !failed) {
            failed = true;
            failureText = failure;
        }
        finished = true;
    }
    // Set after leaving the lock, so a waiter woken by the event can take the lock at once and
    // read a result that no longer changes.
    m_doneEvent.Set();
}

SshExecRequest::SshExecRequest()
    : SshExecJob("SshExecRequest"),
      m_abortEvent(CreateJobEvent("SshExecRequest", "m_abortEvent")),
      m_outputEvent(CreateJobEvent("SshExecRequest", "m_outputEvent")),
      m_takenEvent(CreateJobEvent("SshExecRequest", "m_takenEvent"))
{
}

std::vector<SshExecRequest::OutputChunk> SshExecRequest::TakeOutput()
{
    std::vector<OutputChunk> taken;
    CriticalSectionLock guard(lock);
    // Reset and swap happen under one lock, so output added after this call sets the event again.
    m_outputEvent.Reset();
    taken.swap(outputChunks);
    // outputTotal is kept, so maxOutput still counts the bytes already taken.
    outputHeld = 0;
    // Wakes a channel that maxHeld has held back.
    m_takenEvent.Set();
    return taken;
}

SshExecRequest::~SshExecRequest()
{
    WipeString(command);
}
