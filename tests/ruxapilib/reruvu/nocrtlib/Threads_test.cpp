/*
 * Tests ThreadObject, whose StartThread runs ThreadMain on a new thread. That thread holds its own
 * reference to the object until it finishes, then sets ThreadFinishedEvent. ThreadFinal<Worker>
 * gives a concrete, reference-counted worker that MakeRef creates. The tests cover restarts,
 * exceptions and assertions inside ThreadMain, deletion on the thread's last release, and failure
 * to create the event. They then cover CriticalSection's reentrant lock and the names
 * StructuredException gives to codes.
 */
#include "ruxapilib/reruvu/nocrtlib/CriticalSection.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"
#include "ruxapilib/reruvu/nocrtlib/StructuredException.h"
#include "ruxapilib/reruvu/nocrtlib/ThreadObject.h"
#include "ruxapilib/reruvu/nocrtlib/datavect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Bound on every wait, so a broken hand-off fails the test instead of hanging it.
constexpr int kWaitMs = 10000;

// Runs a test-supplied body; reports its deletion through a flag the test
// owns, and can be held inside ThreadMain until the test lets it go.
class Worker : public ThreadObject
{
public:
    // deleted_ refers to a flag the test keeps, so it stays readable after the worker is deleted.
    Worker(std::atomic<bool>& deleted, std::function<void()> body)
        : deleted_(deleted), body_(std::move(body))
    {
    }
    ~Worker() override { deleted_ = true; }

    // Starts set so ThreadMain runs at once; a test resets it before starting to hold the thread
    // inside ThreadMain.
    Event gate{true};
    std::atomic<int> runs{0};

protected:
    void ThreadMain() override
    {
        // The bounded wait means a gate that is never set still releases the thread after kWaitMs;
        // runs then counts each entry so restarts show.
        gate.Wait(kWaitMs);
        ++runs;
        body_();
    }

private:
    std::atomic<bool>& deleted_;
    std::function<void()> body_;
};

using WorkerThread = ThreadFinal<Worker>;


}  // namespace

TEST(ThreadObject, StartsRunsAndRestarts)
{
    std::atomic<bool> deleted{false};
    {
        // MakeRef returns the only reference, and a never-started object already has its finished
        // event set.
        auto worker = MakeRef<WorkerThread>(deleted, [] {});
        EXPECT_EQ(worker->RefCount(), 1);
        EXPECT_FALSE(worker->IsRunning());
        EXPECT_TRUE(worker->ThreadFinishedEvent().IsSet()) << "no thread runs";

        worker->gate.Reset();
        worker->StartThread();
        EXPECT_TRUE(worker->IsRunning());
        EXPECT_FALSE(worker->ThreadFinishedEvent().IsSet());
        EXPECT_EQ(worker->RefCount(), 2) << "the thread holds its own reference";
        try {
            worker->StartThread();
            ADD_FAILURE() << "a running thread started twice";
        } catch (const ThreadErr& e) {
            EXPECT_STREQ(e.what(), "StartThreadImpl(): the thread is already running");
        }
        // The refused second start takes no extra reference.
        EXPECT_EQ(worker->RefCount(), 2);

        worker->gate.Set();
        ASSERT_TRUE(worker->ThreadFinishedEvent().Wait(kWaitMs));
        EXPECT_EQ(worker->RefCount(), 1) << "the thread let go before the event";
        EXPECT_FALSE(worker->IsRunning());

        worker->StartThread();  // a finished object may run again
        ASSERT_TRUE(worker->ThreadFinishedEvent().Wait(kWaitMs));
        EXPECT_EQ(worker->RefCount(), 1);
        EXPECT_EQ(worker->runs, 2);
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}

TEST(ThreadObject, ThrowingThreadMainStillSignalsAndReleases)
{
    // A standard exception, a structured exception and a thrown int: after each, the event must be
    // set and the thread's reference released.
    const std::function<void()> bodies[] = {
        [] { throw std::runtime_error("boom"); },
        [] { ThrowStructuredException(0xC0000005); },
        [] { throw 42; },
    };
    for (const auto& body : bodies) {
        std::atomic<bool> deleted{false};
        auto worker = MakeRef<WorkerThread>(deleted, body);
        worker->StartThread();
        ASSERT_TRUE(worker->ThreadFinishedEvent().Wait(kWaitMs));
        EXPECT_EQ(worker->RefCount(), 1);
        EXPECT_FALSE(worker->IsRunning());
        // The test's reference is then the last one, so releasing it deletes the object at once.
        worker.reset();
        EXPECT_TRUE(deleted);
    }
}

TEST(ThreadObject, LastReleaseByTheThreadDeletesTheObject)
{
    std::atomic<bool> deleted{false};
    // The gate is the test's own: once the owner has let go, nothing of the
    // object may be touched, since the thread may delete it at any moment.
    Event release;
    auto worker = MakeRef<WorkerThread>(deleted, [&release] { release.Wait(kWaitMs); });
    worker->StartThread();
    // The event and its descriptor go with the object, so a duplicate is polled to see the event
    // fire without touching the object.
    const int finished = dup(worker->ThreadFinishedEvent().fd());  // outlives the object
    ASSERT_GE(finished, 0);
    // From here the thread holds the last reference, so the object lives until ThreadMain returns.
    worker.reset();
    EXPECT_FALSE(deleted) << "the running thread still owns it";

    release.Set();
    pollfd p{finished, POLLIN, 0};
    // The event fires only after the thread's release, so by the time poll returns the destructor
    // has run.
    EXPECT_EQ(poll(&p, 1, kWaitMs), 1);
    close(finished);
    EXPECT_TRUE(deleted) << "the event comes after the last release";
}

TEST(ThreadObject, AssertionEndsOnlyTheWorkerAndStillSignals)
{
    std::atomic<bool> deleted{false};
    std::atomic<bool> after{false};
    // Indexing an empty datavect asserts. Only the worker ends: the text goes to stderr, the event
    // is set, the reference is released, and the code after the index never runs.
    auto worker = MakeRef<WorkerThread>(deleted, [&] {
        datavect empty;
        empty[5] = 1;  // index past the end
        after = true;
    });
    testing::internal::CaptureStderr();
    worker->StartThread();
    const bool signalled = worker->ThreadFinishedEvent().Wait(kWaitMs);
    const std::string text = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(signalled);
    EXPECT_FALSE(after);
    EXPECT_NE(text.find("Assertion failed in module '"), std::string::npos) << text;
    EXPECT_NE(text.find("source file 'datavect.h', line "), std::string::npos) << text;
    EXPECT_NE(text.find("\n!af_ && i<s_\nThe asserting thread will be terminated.\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(worker->RefCount(), 1);
}

TEST(ThreadObject, EventCreationFailureIsAThreadErr)
{
#ifdef RUX_SANITIZE_UNDEFINED
    // The sanitizer checks dynamic types through a pipe; with no descriptor
    // left it reports every type it has not met yet. The ordinary build runs
    // this test.
    GTEST_SKIP() << "needs free descriptors under the undefined-behaviour sanitizer";
#endif
    // With the descriptor limit at 0, eventfd() cannot succeed, so the constructor throws
    // ThreadErr with the errno text. The limit is restored before the check so a failed
    // expectation does not leave the process without descriptors.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    std::atomic<bool> deleted{false};
    std::string message;
    try {
        WorkerThread worker(deleted, [] {});
    } catch (const ThreadErr& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(message, "ThreadObject: eventfd() failed - Too many open files");
}

TEST(CriticalSection, ReentrantAndExclusive)
{
    // The lock is reentrant per thread: the other thread stays out while either hold remains.
    // Unlock on an unlocked guard does nothing, and Lock takes the section again.
    CriticalSection cs;
    std::atomic<bool> otherGotIn{false};
    {
        CriticalSectionLock outer(cs);
        CriticalSectionLock inner(cs);  // same thread: re-entered
        std::thread other([&] {
            CriticalSectionLock lock(cs);
            otherGotIn = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(otherGotIn);
        inner.Unlock();
        inner.Unlock();  // a second unlock does nothing
        EXPECT_FALSE(inner.IsLocked());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherGotIn) << "the outer lock still holds";
        outer.Unlock();
        other.join();
        EXPECT_TRUE(otherGotIn);
        // Re-locked here, so outer's destructor must release the section before the thread below
        // can enter.
        outer.Lock();
        EXPECT_TRUE(outer.IsLocked());
    }
    std::thread after([&] { CriticalSectionLock lock(cs); });
    after.join();  // would hang if a scope had left the lock held
}

TEST(StructuredException, NamesByCode)
{
    // Known codes map to their names, and an unknown code keeps its value but gets a generic text.
    // Codes also choose a derived type, caught below as SE_AccessViolation or SE_FltDivideByZero.
    const struct {
        std::uint32_t code;
        const char* name;
    } cases[] = {
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
        {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
        {0xE06D7363, "unrecognized structured exception"},
    };
    for (const auto& c : cases) {
        try {
            ThrowStructuredException(c.code);
        } catch (const StructuredException& e) {
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_STREQ(e.what(), c.name);
        }
    }
    EXPECT_THROW(ThrowStructuredException(0xC0000005), SE_AccessViolation);
    EXPECT_THROW(ThrowStructuredException(0xC000008E), SE_FltDivideByZero);
}
