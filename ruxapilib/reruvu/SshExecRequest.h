#pragma once

// What application threads hand to the exec client's worker and wait for:
// a job ends exactly once, failed or not, and its done event tells so.
// SshExecJob alone is a wait for the session to be up (connect);
// SshExecRequest is one command to run.
//
// Both are shared by reference counting between the application thread
// that waits and the worker thread that finishes them. The worker fills the
// result under the job's lock and then finishes the job (Finish), which
// sets m_doneEvent; from then on the result does not change, so the waiting
// thread can read it under the lock. Every job ends with m_doneEvent set.

#include "ruxapilib/reruvu/RefCountable.h"
#include "ruxapilib/reruvu/nocrtlib/CriticalSection.h"
#include "ruxapilib/reruvu/nocrtlib/Event.h"

#include <cstdint>
#include <string>
#include <vector>

class SshExecJob : public virtual RefCountable
{
public:
    // Throws AException "<owner>: eventfd() for m_doneEvent failed: ..." when
    // the event cannot be created.
    explicit SshExecJob(const char* owner = "SshExecJob");

    // Set once, when the job has finished; never reset.
    Event m_doneEvent;

    // Guards every result member, here and in derived classes. The client's
    // lock may be held while this one is taken, never the reverse.
    CriticalSection lock;

    bool finished = false;
    bool failed = false;
    std::string failureText;

    // Records a failure, unless one is recorded or the job has finished.
    // Lock not held.
    void Fail(const std::string& text);
    // The one way a job ends: with failure text when it is not empty (see
    // Fail), then the done event. Later calls change nothing. Lock not held.
    void Finish(const std::string& failure = std::string());
};

class SshExecRequest : public SshExecJob
{
public:
    enum Stream : std::uint8_t { STDOUT = 0, STDERR = 1 };

    struct OutputChunk
    {
        std::uint8_t stream = STDOUT;
        std::string bytes;
    };

    // Throws AException "SshExecRequest: eventfd() for m_doneEvent failed: ..."
    // (or another event) when an event cannot be created.
    SshExecRequest();
    // Wipes the command, which may carry a secret (a password being set).
    ~SshExecRequest() override;

    // Set by the application to abort a running request; its channel then
    // closes and the request fails with "Aborted by using application".
    Event m_abortEvent;
    // Set under lock whenever an output chunk is added; TakeOutput resets it.
    Event m_outputEvent;
    // Set by TakeOutput; a channel held back by maxHeld waits for it.
    Event m_takenEvent;

    // Set before queuing; not changed afterwards, but wiped (its length
    // kept) once the exec request has gone out.
    std::string command;
    // Start only when the session has no channel open.
    bool waitForIdle = false;
    // While this request's channel is open, no other request starts.
    bool exclusive = false;
    // Most output bytes (both streams together) the command may write; more
    // fails the request and closes its channel. -1: no limit.
    std::int32_t maxOutput = -1;
    // Most output bytes the request holds at once; 0: no such bound. For an
    // application that takes the output out while the command runs
    // (TakeOutput): at the bound the channel takes no more, so the server's
    // window stays closed, until the application has taken some. Nothing
    // else empties the request, so without a taker a bound stalls the
    // command for good.
    std::uint32_t maxHeld = 0;

    // Results, under lock; they change only until the request has finished.
    // In arrival order, one per received data message.
    std::vector<OutputChunk> outputChunks;
    // Bytes in outputChunks.
    std::uint32_t outputHeld = 0;
    // Bytes ever stored, taken out or not.
    std::uint32_t outputTotal = 0;
    bool exitStatusReceived = false;
    std::uint32_t exitStatus = 0;
    bool exitSignalReceived = false;
    std::string exitSignalName;
    bool coreDumped = false;
    std::string exitSignalMessage;

    // Moves the output chunks received so far out of the request, which
    // then has room again (maxHeld). Lock not held.
    std::vector<OutputChunk> TakeOutput();
};
