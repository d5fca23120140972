#pragma once

// One command for the exec client to run, shared by reference counting
// between the application thread that queues it and waits for it and the
// worker thread that runs it.
//
// The application fills command and options, queues the request
// (SshExecClient::QueueRequest) and waits for m_doneEvent; after that it
// reads the result members under lock. The worker (the request's channel,
// or the end of a session that found it still queued) fills the result
// and sets m_doneEvent exactly once, after the result has its final value.
// Every request ends with m_doneEvent set.

#include "ruxapilib/reruvu/RefCountable.h"
#include "ruxapilib/reruvu/nocrtlib/CriticalSection.h"
#include "ruxapilib/reruvu/nocrtlib/Event.h"

#include <cstdint>
#include <string>
#include <vector>

class SshExecRequest : public virtual RefCountable
{
public:
    enum Stream : std::uint8_t { STDOUT = 0, STDERR = 1 };

    struct OutputChunk
    {
        std::uint8_t stream = STDOUT;
        std::string bytes;
    };

    // Throws AException "SshExecRequest: eventfd() for m_doneEvent failed: ..."
    // (or m_abortEvent) when an event cannot be created.
    SshExecRequest();
    // Wipes the command, which may carry a secret (a password being set).
    ~SshExecRequest() override;

    // Set once the request has completed or failed; never reset.
    Event m_doneEvent;
    // Set by the application to abort a running request; its channel then
    // closes and the request fails with "Aborted by using application".
    Event m_abortEvent;

    // Set before queuing; not changed afterwards, but wiped (its length
    // kept) once the exec request has gone out.
    std::string command;
    // Start only when the session has no channel open.
    bool waitForIdle = false;
    // While this request's channel is open, no other request starts.
    bool exclusive = false;
    // Most output bytes (both streams together) kept; -1: no limit.
    std::int32_t maxOutput = -1;

    // Guards every member below. The client's lock may be held while this
    // one is taken, never the reverse.
    CriticalSection lock;

    bool failed = false;
    std::string failureText;
    // In arrival order, one per received data message.
    std::vector<OutputChunk> outputChunks;
    std::uint32_t outputTotal = 0;
    bool exitStatusReceived = false;
    std::uint32_t exitStatus = 0;
    bool exitSignalReceived = false;
    std::string exitSignalName;
    bool coreDumped = false;
    std::string exitSignalMessage;
};
