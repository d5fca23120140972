// The exec client's queue: which posted jobs an end instruction ends, which
// requests may start, and jobs posted, taken back and ended by many threads
// at once each ending exactly once.

#include "ruxapilib/reruvu/SshExecQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// HasStartable and PopStartable read waitForIdle, and such a request starts only when no channel
// is open.
RefPtr<SshExecRequest> Request(bool waitForIdle = false)
{
    RefPtr<SshExecRequest> request(new SshExecRequest());
    request->waitForIdle = waitForIdle;
    return request;
}

// "open", "done" or "failed: text".
std::string Outcome(const RefPtr<SshExecJob>& job)
{
    // Other threads may end the job at any time, so finished, failed and failureText are read
    // together under the job's own lock.
    CriticalSectionLock lock(job->lock);
    if (!job->finished)
        return "open";
    return job->failed ? "failed: " + job->failureText : "done";
}

}  // namespace

// An end instruction ends what was posted before it; what comes after it
// waits for the next session. A session that ends by itself ends all.
TEST(SshExecQueue, AnEndInstructionEndsWhatWasPostedBeforeIt)
{
    SshExecQueue queue;
    const RefPtr<SshExecRequest> before = Request();
    const RefPtr<SshExecRequest> after = Request();
    queue.Push(before);
    // Before SessionUp this job stays open until the session comes up or an end fails it.
    const RefPtr<SshExecJob> waitBefore = queue.WaitForSession();
    queue.PostEnd(SshExecQueue::END_DISCONNECT);
    // Pushed after the end was posted, so the end does not cover it.
    queue.Push(after);
    const RefPtr<SshExecJob> waitAfter = queue.WaitForSession();

    // PostEnd sets the trigger, and TakeEnd clears it, as the next check shows.
    EXPECT_TRUE(queue.Trigger().IsSet());
    ASSERT_EQ(queue.TakeEnd(), SshExecQueue::END_DISCONNECT);
    EXPECT_FALSE(queue.Trigger().IsSet());
    EXPECT_FALSE(queue.HasStartable(0, 8)) << "nothing starts in a session told to end";
    // The first text fails requests posted before the end, and the second goes to session waiters,
    // which is why waitBefore fails with empty text. The last argument names the end being acted
    // on.
    queue.EndPosted("disconnected", "", SshExecQueue::END_DISCONNECT);
    EXPECT_EQ(Outcome(before), "failed: disconnected");
    EXPECT_EQ(Outcome(waitBefore), "failed: ") << "ended without a report";
    EXPECT_EQ(Outcome(after), "open");
    EXPECT_EQ(Outcome(waitAfter), "open");
    EXPECT_EQ(queue.TakeEnd(), SshExecQueue::END_NONE);

    // SessionUp completes waiters still open, and any later WaitForSession returns a job that is
    // already done.
    queue.SessionUp();
    EXPECT_EQ(Outcome(waitAfter), "done");
    EXPECT_EQ(Outcome(queue.WaitForSession()), "done") << "the session is up";
    EXPECT_EQ(queue.PopStartable(0, 8).get(), after.get());

    const RefPtr<SshExecRequest> queued = Request();
    queue.Push(queued);
    queue.PostEnd(SshExecQueue::END_DISCONNECT);
    const RefPtr<SshExecJob> waiting = queue.WaitForSession();
    // END_NONE means the session ended by itself, so every request and waiter fails, whenever it
    // was posted, and waiters get the report text.
    queue.EndPosted("remote gone", "remote gone", SshExecQueue::END_NONE);
    EXPECT_EQ(Outcome(queued), "failed: remote gone");
    EXPECT_EQ(Outcome(waiting), "failed: remote gone");
    EXPECT_FALSE(queue.HasWork());
    // Ending with END_NONE does not consume the disconnect posted above.
    EXPECT_EQ(queue.TakeEnd(), SshExecQueue::END_DISCONNECT) << "still to be acted on";
}

TEST(SshExecQueue, AShutdownStaysAShutdown)
{
    SshExecQueue queue;
    queue.PostEnd(SshExecQueue::END_SHUTDOWN);
    queue.PostEnd(SshExecQueue::END_DISCONNECT);
    // A shutdown outranks a later disconnect, so one TakeEnd yields END_SHUTDOWN.
    ASSERT_EQ(queue.TakeEnd(), SshExecQueue::END_SHUTDOWN);

    // Acting on a disconnect does not consume a shutdown posted meanwhile.
    SshExecQueue racing;
    racing.PostEnd(SshExecQueue::END_DISCONNECT);
    ASSERT_EQ(racing.TakeEnd(), SshExecQueue::END_DISCONNECT);
    racing.PostEnd(SshExecQueue::END_SHUTDOWN);
    // Acting on the disconnect that was taken leaves the shutdown posted after it pending.
    racing.EndPosted("disconnected", "", SshExecQueue::END_DISCONNECT);
    EXPECT_EQ(racing.TakeEnd(), SshExecQueue::END_SHUTDOWN);
}

TEST(SshExecQueue, WhatMayStart)
{
    struct Case
    {
        const char* what;
        bool waitForIdle;
        size_t open, limit;
        bool starts;
    };
    // A request starts only while open is below limit and, with waitForIdle, only when open is 0.
    // With 8 of 8 open, nothing starts.
    const Case cases[] = {
        {"room", false, 3, 8, true},
        {"at the limit", false, 8, 8, false},
        {"past the limit", false, 9, 8, false},
        {"waits for idle, channels open", true, 1, 8, false},
        {"waits for idle, none open", true, 0, 8, true},
    };
    for (const Case& c : cases) {
        SshExecQueue queue;
        const RefPtr<SshExecRequest> request = Request(c.waitForIdle);
        queue.Push(request);
        // A plain request sits behind the tested one. In the case with one channel open and
        // waitForIdle, it would fit, yet PopStartable returns nullptr, so a blocked head holds
        // back the whole queue.
        queue.Push(Request());
        EXPECT_EQ(queue.HasStartable(c.open, c.limit), c.starts) << c.what;
        EXPECT_EQ(queue.PopStartable(c.open, c.limit).get(), c.starts ? request.get() : nullptr) << c.what;
    }

    SshExecQueue queue;
    const RefPtr<SshExecRequest> first = Request();
    const RefPtr<SshExecRequest> second = Request();
    queue.Push(first);
    queue.Push(second);
    // Withdraw fails a queued request with the given text and removes it, so a second call finds
    // nothing and returns false.
    EXPECT_TRUE(queue.Withdraw(second, "timed out"));
    EXPECT_EQ(Outcome(second), "failed: timed out");
    EXPECT_FALSE(queue.Withdraw(second, "again"));
    EXPECT_EQ(queue.PopStartable(0, 8).get(), first.get());
    EXPECT_FALSE(queue.Withdraw(first, "started")) << "only a queued request can be taken back";
    EXPECT_EQ(queue.PopStartable(0, 8).get(), nullptr);
}

// Posting threads and a worker thread at once: every job ends exactly once,
// by the worker or by being taken back, and nothing is lost.
TEST(SshExecQueue, ManyThreadsPostingWhileTheWorkerTakes)
{
    SshExecQueue queue;
    // 8 posters of 200 jobs each make 1600 jobs in all.
    const int kPosters = 8, kJobsEach = 200;
    std::atomic<int> finished{0}, withdrawn{0};
    std::thread worker([&] {
        for (;;) {
            // The worker sleeps only on the trigger, so each Push must set it or the posters'
            // waits time out.
            if (!queue.Trigger().Wait(10000)) {
                ADD_FAILURE() << "the worker was not woken";
                return;
            }
            if (queue.TakeEnd() == SshExecQueue::END_SHUTDOWN)
                return;
            // Drains every startable request, with no channels counted as open.
            while (const RefPtr<SshExecRequest> request = queue.PopStartable(0, 8)) {
                request->Finish();
                ++finished;
            }
        }
    });
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kJobsEach; ++i) {
                const RefPtr<SshExecRequest> request = Request();
                queue.Push(request);
                // Every third job is taken back. Withdraw can lose the race to the worker, and
                // then the job is counted as finished instead.
                if ((i + p) % 3 == 0 && queue.Withdraw(request, "taken back"))
                    ++withdrawn;
                // Either way the done event must be set, by Finish or by Withdraw.
                ASSERT_TRUE(request->m_doneEvent.Wait(10000));
            }
        });
    for (std::thread& poster : posters)
        poster.join();
    // Posted only after every poster has joined, so all 1600 jobs have ended before the worker
    // stops.
    queue.PostEnd(SshExecQueue::END_SHUTDOWN);
    worker.join();
    // Each job is counted exactly once, by either path.
    EXPECT_EQ(finished + withdrawn, kPosters * kJobsEach);
    EXPECT_FALSE(queue.HasWork());
}
