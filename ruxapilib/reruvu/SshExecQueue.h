#pragma once

// The exec client's inbox: everything application threads post to the
// worker, and the one place it is taken from. Application threads push
// requests, wait for the session, take back requests that have not
// started, and tell the session to end; each of these wakes the worker
// through the trigger event. The worker (and, during a session, its
// manager) takes the end instruction, pops the requests that may start,
// and ends what is left when an attempt or session is over.
//
// An end instruction (disconnect, shutdown) concerns what was posted before
// it: requests and session waits posted after it outlive the session it
// ends and make the worker connect again. A shutdown is not turned into a
// disconnect by a later one.
//
// Every member takes the queue's own lock, which comes after the client's
// lock and before a job's lock.

#include "ruxapilib/reruvu/SshExecRequest.h"
#include "ruxapilib/reruvu/nocrtlib/CriticalSection.h"
#include "ruxapilib/reruvu/nocrtlib/Event.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class SshExecQueue
{
public:
    enum End { END_NONE = 0, END_DISCONNECT = 1, END_SHUTDOWN = 2 };

    // Throws AException when the trigger event cannot be created.
    SshExecQueue();
    SshExecQueue(const SshExecQueue&) = delete;
    SshExecQueue& operator=(const SshExecQueue&) = delete;

    // ---- Application threads ------------------------------------------------------
    void Push(const RefPtr<SshExecRequest>& request);
    // A job that finishes once the session is up, or failed when the
    // attempt to bring it up ends; finished at once when the session is up
    // and not told to end.
    RefPtr<SshExecJob> WaitForSession();
    void PostEnd(End end);
    // Takes back a request that has not started and finishes it with
    // text; false when it is no longer queued.
    bool Withdraw(const RefPtr<SshExecRequest>& request, const std::string& text);

    // ---- The worker -------------------------------------------------------------------
    // Signalled by every post; reset only by TakeEnd.
    const Event& Trigger() const { return m_trigger; }
    // Resets the trigger and tells which end instruction is pending; it
    // stays pending until EndPosted acts on it.
    End TakeEnd();
    // Whether requests or session waits are waiting for a session.
    bool HasWork() const;
    // Whether PopStartable would give a request now.
    bool HasStartable(size_t openChannels, size_t channelLimit) const;
    // The first request, when it may start on a session that has
    // openChannels channels open: none past channelLimit, none while an end
    // instruction is pending (those requests wait for the next session), a
    // request that waits for idle only when no channel is open.
    RefPtr<SshExecRequest> PopStartable(size_t openChannels, size_t channelLimit);
    // Puts a request that could not start after all back at the front.
    void PutBack(const RefPtr<SshExecRequest>& request);
    // The user is authenticated: every session wait succeeds, and so do
    // later ones until EndPosted.
    void SessionUp();
    // An attempt or session is over, or an end instruction found the worker
    // idle. instruction: the end instruction (from TakeEnd) that ended it;
    // what was posted before the pending end instruction ends, and the
    // instruction is consumed. END_NONE: it ended by itself, and everything
    // posted ends. Requests fail with requestText, session waits with
    // sessionText (empty: ended without a report).
    void EndPosted(const std::string& requestText, const std::string& sessionText, End instruction);

private:
    template <class Job>
    struct Posted
    {
        std::uint64_t order;
        RefPtr<Job> job;
    };

    // Lock held.
    bool FrontMayStart(size_t openChannels, size_t channelLimit) const;

    Event m_trigger;
    mutable CriticalSection m_lock;
    std::uint64_t m_posted = 0;
    std::deque<Posted<SshExecRequest>> m_requests;
    std::deque<Posted<SshExecJob>> m_sessionWaits;
    End m_end = END_NONE;
    // Jobs posted before the end instruction have an order below this.
    std::uint64_t m_endOrder = 0;
    bool m_sessionUp = false;
};
