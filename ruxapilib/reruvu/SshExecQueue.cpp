/*
 * Collects everything application threads post for the exec worker under one lock. Each post takes
 * the next m_posted number and sets the trigger. The worker reads the pending end with TakeEnd,
 * pops requests with PopStartable and, once an attempt or session is over, fails what is left with
 * EndPosted. The numbers let an end instruction, through m_endOrder, cut only the jobs posted
 * before it. m_sessionUp, set by SessionUp, lets session waits finish at once.
 */
#include "ruxapilib/reruvu/SshExecQueue.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <algorithm>

namespace {

// Rewraps the event's SystemError as an AException whose text names the client and the trigger, so
// the constructor fails with a single exception type.
Event CreateTrigger()
{
    try {
        return Event(false);
    } catch (const SystemError& e) {
        throw AException(std::string("SshExecClient: eventfd() for m_trigger failed: ") +
                         SystemError(e.Code()).what());
    }
}

// Fails the jobs posted before order (all of them when all is set), in the
// order they were posted. An empty text still fails them.
template <class Queue>
void FailJobs(Queue& jobs, std::uint64_t order, bool all, const std::string& text)
{
    // The jobs are in posting order, so the first one at or past order ends the loop; with all
    // set, the whole deque empties.
    while (!jobs.empty() && (all || jobs.front().order < order)) {
        // The reference is moved out before pop_front destroys the slot, so the job outlives its
        // place in the queue while it is failed and finished.
        const auto job = std::move(jobs.front().job);
        jobs.pop_front();
        // Fail comes first so that Finish keeps this text even when it is empty; Fail does nothing
        // to a job that has already failed or finished.
        job->Fail(text);
        job->Finish();
    }
}

}  // namespace

SshExecQueue::SshExecQueue() : m_trigger(CreateTrigger())
{
}

void SshExecQueue::Push(const RefPtr<SshExecRequest>& request)
{
    CriticalSectionLock lock(m_lock);
    // Orders only grow: pushing A, B and C gives them orders 0, 1 and 2 and leaves m_posted at 3.
    m_requests.push_back({m_posted++, request});
    m_trigger.Set();
}

RefPtr<SshExecJob> SshExecQueue::WaitForSession()
{
    RefPtr<SshExecJob> wait(new SshExecJob("SshExecClient"));
    CriticalSectionLock lock(m_lock);
    // Fast path: with the session up and no end pending, the job comes back already finished and
    // is never queued.
    if (m_sessionUp && m_end == END_NONE) {
        wait->Finish();
        return wait;
    }
    m_sessionWaits.push_back({m_posted++, wait});
    m_trigger.Set();
    return wait;
}

void SshExecQueue::PostEnd(End end)
{
    CriticalSectionLock lock(m_lock);
    // Shutdown sticks: a disconnect posted after a shutdown leaves END_SHUTDOWN, while a shutdown
    // replaces a pending disconnect.
    if (m_end != END_SHUTDOWN)
        m_end = end;
    // Every job numbered below m_posted is cut by this end. With requests 0 to 2 queued,
    // m_endOrder becomes 3, and a request pushed next gets 3 and survives EndPosted for the next
    // session.
    m_endOrder = m_posted;
    m_trigger.Set();
}

bool SshExecQueue::Withdraw(const RefPtr<SshExecRequest>& request, const std::string& text)
{
    CriticalSectionLock lock(m_lock);
    // Matches by pointer identity, so only that very request object is taken back.
    const auto found = std::find_if(m_requests.begin(), m_requests.end(),
                                    [&](const Posted<SshExecRequest>& posted) { return posted.job.get() == request.get(); });
    if (found == m_requests.end())
        return false;
    m_requests.erase(found);
    request->Finish(text);
    return true;
}

SshExecQueue::End SshExecQueue::TakeEnd()
{
    CriticalSectionLock lock(m_lock);
    // Resetting under the lock means any post that takes the lock afterwards sets the trigger
    // again.
    m_trigger.Reset();
    return m_end;
}

bool SshExecQueue::HasWork() const
{
    CriticalSectionLock lock(m_lock);
    return !m_requests.empty() || !m_sessionWaits.empty();
}

bool SshExecQueue::FrontMayStart(size_t openChannels, size_t channelLimit) const
{
    // With channelLimit 4 and 3 channels open, a plain request may start, but one with waitForIdle
    // waits until openChannels is 0. Nothing starts while m_end is not END_NONE.
    return !m_requests.empty() && m_end == END_NONE && openChannels < channelLimit &&
           (!m_requests.front().job->waitForIdle || openChannels == 0);
}

bool SshExecQueue::HasStartable(size_t openChannels, size_t channelLimit) const
{
    CriticalSectionLock lock(m_lock);
    return FrontMayStart(openChannels, channelLimit);
}

RefPtr<SshExecRequest> SshExecQueue::PopStartable(size_t openChannels, size_t channelLimit)
{
    CriticalSectionLock lock(m_lock);
    if (!FrontMayStart(openChannels, channelLimit))
        return RefPtr<SshExecRequest>();
    // Moved out before pop_front destroys the slot.
    RefPtr<SshExecRequest> request = std::move(m_requests.front().job);
    m_requests.pop_front();
    return request;
}

void SshExecQueue::PutBack(const RefPtr<SshExecRequest>& request)
{
    CriticalSectionLock lock(m_lock);
    // It started in this session, so it was posted before any end
    // instruction that is pending now.
    m_requests.push_front({0, request});
    // Wakes the worker so it looks at the queue again.
    m_trigger.Set();
}

void SshExecQueue::SessionUp()
{
    CriticalSectionLock lock(m_lock);
    m_sessionUp = true;
    // Each wait queued before authentication finishes successfully; later WaitForSession calls see
    // m_sessionUp and finish at once.
    for (const Posted<SshExecJob>& wait : m_sessionWaits)
        wait.job->Finish();
    m_sessionWaits.clear();
}

void SshExecQueue::EndPosted(const std::string& requestText, const std::string& sessionText, End instruction)
{
    CriticalSectionLock lock(m_lock);
    // Cleared first, so a WaitForSession after this queues its job for the next session instead of
    // finishing it at once.
    m_sessionUp = false;
    // END_NONE means the session ended by itself, so every queued job fails regardless of
    // m_endOrder.
    const bool all = instruction == END_NONE;
    FailJobs(m_requests, m_endOrder, all, requestText);
    FailJobs(m_sessionWaits, m_endOrder, all, sessionText);
    // A shutdown posted meanwhile is still to be acted on.
    if (m_end == instruction)
        m_end = END_NONE;
}
