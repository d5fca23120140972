/*
 * Tests WaitObjectContainer: it must wake when an event is set or a descriptor becomes readable or
 * writable, return at once after a no-wait, and end bounded waits on time whether or not an event
 * is scheduled. It must also refuse an endless wait on nothing, trace long runs of no-waits, and
 * receive a SocketSink's wait objects through Crypto++ pipelines. SocketPair supplies a connected
 * Unix stream pair. FillSendBuffer and DrainAll make one end unwritable and then writable again,
 * and TimeOf measures one call.
 */
#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"

#include "ruxapilib/reruvu/nocrtlib/Event.h"
#include "ruxapilib/reruvu/socket/SocketSink.h"

#include <cryptopp/filters.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

using namespace CryptoPP;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const CallStack here("test", nullptr);

struct SocketPair
{
    int fd[2];
    SocketPair()
    {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0)
            throw std::runtime_error("socketpair() failed");
    }
    ~SocketPair()
    {
        close(fd[0]);
        close(fd[1]);
    }
};

void FillSendBuffer(int fd)
{
    // A small send buffer fills within a few sends. The loop stops when a non-blocking send()
    // fails because the buffer is full.
    const int small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    static const char block[4096] = {};
    while (send(fd, block, sizeof block, MSG_DONTWAIT) > 0) {
    }
}

void DrainAll(int fd)
{
    char block[4096];
    // Reading everything the peer sent frees the sender's buffer, so that end becomes writable.
    while (recv(fd, block, sizeof block, MSG_DONTWAIT) > 0) {
    }
}

Clock::duration TimeOf(const std::function<void()>& f)
{
    const auto start = Clock::now();
    f();
    return Clock::now() - start;
}

}  // namespace

TEST(WaitObjectContainer, WakesWhenAWaitObjectBecomesReady)
{
    struct Fixture
    {
        Event event;
        SocketPair pair;
    };
    struct Case
    {
        const char* name;
        std::function<void(WaitObjectContainer&, Fixture&)> add;
        std::function<void(Fixture&)> makeReady;
    };
    const Case cases[] = {
        {"event set by another thread",
         [](WaitObjectContainer& c, Fixture& f) { c.AddEvent(f.event, here); },
         [](Fixture& f) { f.event.Set(); }},
        {"socket becomes readable",
         [](WaitObjectContainer& c, Fixture& f) { c.AddReadFd(f.pair.fd[0], here); },
         [](Fixture& f) { ASSERT_EQ(1, write(f.pair.fd[1], "x", 1)); }},
        {"full send buffer drains",
         [](WaitObjectContainer& c, Fixture& f) {
             FillSendBuffer(f.pair.fd[0]);
             c.AddWriteFd(f.pair.fd[0], here);
         },
         [](Fixture& f) { DrainAll(f.pair.fd[1]); }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Fixture f;
        WaitObjectContainer container;
        tc.add(container, f);
        // A zero wait must find nothing ready before the other thread acts.
        EXPECT_FALSE(container.Wait(0)) << "ready before it was made ready";

        std::thread other([&] {
            std::this_thread::sleep_for(50ms);
            tc.makeReady(f);
        });
        bool woken = false;
        const auto took = TimeOf([&] { woken = container.Wait(INFINITE_TIME); });
        other.join();
        EXPECT_TRUE(woken);
        // The other thread acts after 50 ms. A wait of at least 40 ms shows the container really
        // blocked, with 10 ms of slack.
        EXPECT_GE(took, 40ms);
    }
}

TEST(WaitObjectContainer, NoWaitReturnsAtOnceUntilCleared)
{
    SocketPair pair;
    WaitObjectContainer container;
    container.AddReadFd(pair.fd[0], here);
    // After SetNoWait, even an INFINITE_TIME wait returns at once and reports ready, though
    // nothing was written.
    container.SetNoWait(here);
    bool ready = false;
    EXPECT_LT(TimeOf([&] { ready = container.Wait(INFINITE_TIME); }), 1s);
    EXPECT_TRUE(ready);

    container.Clear();
    container.AddReadFd(pair.fd[0], here);
    EXPECT_FALSE(container.Wait(20)) << "Clear() must forget the no-wait";
}

TEST(WaitObjectContainer, BoundedWaitsEndOnTime)
{
    struct Case
    {
        const char* name;
        double scheduleMs;  // < 0: nothing scheduled
        unsigned long waitMs;
        bool expected;
    };
    const Case cases[] = {
        {"time-out, nothing ready", -1, 100, false},
        {"scheduled event before the time-out", 100, 5000, true},
        {"scheduled event with no time-out", 100, INFINITE_TIME, true},
        {"time-out before the scheduled event", 5000, 100, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        SocketPair pair;
        WaitObjectContainer container;
        container.AddReadFd(pair.fd[0], here);
        if (tc.scheduleMs >= 0)
            container.ScheduleEvent(tc.scheduleMs, here);
        // ready starts as the opposite of the expected value, so a Wait that never assigns it
        // fails the check.
        bool ready = !tc.expected;
        const auto took = TimeOf([&] { ready = container.Wait(tc.waitMs); });
        EXPECT_EQ(tc.expected, ready);
        // Each case ends after about 100 ms, through either the time-out or the scheduled event,
        // hence the 99 ms to 3 s range.
        EXPECT_GE(took, 99ms);
        EXPECT_LT(took, 3s);
    }
}

TEST(WaitObjectContainer, RefusesToWaitForeverOnNothing)
{
    WaitObjectContainer container;
    // A zero wait with nothing added just returns false. INFINITE_TIME and 0xFFFFFFFF both count
    // as waiting forever and throw.
    EXPECT_FALSE(container.Wait(0));
    EXPECT_THROW(container.Wait(INFINITE_TIME), WaitObjectContainer::Err);
    EXPECT_THROW(container.Wait(0xFFFFFFFFul), WaitObjectContainer::Err);
}

TEST(WaitObjectContainer, TracesARunOfNoWaitsFromOneCaller)
{
    struct RecordingTracer : WaitObjectsTracer
    {
        // Level 0 traces nothing; level 1 traces no-wait runs.
        explicit RecordingTracer(int level) : Tracer(level) {}
        void Trace(unsigned int number, std::string const& text) override
        {
            numbers.push_back(number);
            texts.push_back(text);
        }
        std::vector<unsigned int> numbers;
        std::vector<std::string> texts;
    };
    struct Case
    {
        const char* name;
        int level;
        int noWaitsBefore;
        bool realWaitBetween;
        int noWaitsAfter;
        size_t lines;
    };
    // 2000 consecutive no-wait rounds give 2 lines, one per thousand. 999, then a real wait, then
    // 999 more gives none, because the real wait resets the count.
    const Case cases[] = {
        {"off below its level", 0, 2000, false, 0, 0},
        {"one line per thousand", 1, 2000, false, 0, 2},
        {"a real wait ends the run", 1, 999, true, 999, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        SocketPair pair;
        RecordingTracer tracer(tc.level);
        WaitObjectContainer container(&tracer);
        const CallStack loop("Loop", nullptr);
        auto noWaits = [&](int n) {
            for (int i = 0; i < n; ++i) {
                container.Clear();
                container.SetNoWait(CallStackWithNr("Thing::GetWaitObjects() - busy", 7, &loop));
                // A second no-wait in the same round is not counted again: 2000 rounds give 2
                // lines, not 4. The line names the round's first caller.
                container.SetNoWait(CallStack("second caller of the same round", &loop));
                container.Wait(INFINITE_TIME);
            }
        };
        noWaits(tc.noWaitsBefore);
        if (tc.realWaitBetween) {
            container.Clear();
            container.AddReadFd(pair.fd[0], here);
            // A zero-time wait on a real descriptor still counts as a real wait and ends the run.
            container.Wait(0);
        }
        noWaits(tc.noWaitsAfter);

        ASSERT_EQ(tc.lines, tracer.texts.size());
        for (size_t i = 0; i < tc.lines; ++i) {
            // Every line carries the no-wait-loop event number and shows the first caller with its
            // number and its parent, as "name: 7 <- Loop".
            EXPECT_EQ(unsigned(WaitObjectsTracer::EVENTNR_NoWaitLoop), tracer.numbers[i]);
            EXPECT_NE(std::string::npos, tracer.texts[i].find("Thing::GetWaitObjects() - busy: 7 <- Loop"))
                << tracer.texts[i];
        }
    }
}

TEST(WaitObjectContainer, CryptoppPipelinesPassTheSinksWaitObjectsOn)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<BufferedTransformation>(SocketSink&)> chain;
        size_t expected;
    };
    // A Redirector passes wait objects unless its flags leave them out, and a MeterFilter passes
    // on those of what is attached to it. With PASS_SIGNALS alone, none reach the container.
    const Case cases[] = {
        {"redirector", [](SocketSink& s) { return std::make_unique<Redirector>(s); }, 1},
        {"filter chain ending in a redirector",
         [](SocketSink& s) { return std::make_unique<MeterFilter>(new Redirector(s)); }, 1},
        {"redirector told not to pass wait objects",
         [](SocketSink& s) { return std::make_unique<Redirector>(s, Redirector::PASS_SIGNALS); }, 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        SocketPair pair;
        // A large flush bound keeps the bytes in the sink, unsent.
        SocketSink sink(pair.fd[0], 1 << 20, 1 << 20);
        const auto chain = tc.chain(sink);
        const byte data[10] = {};
        // The 10 bytes stay buffered in the sink because they are below the 1 MiB flush bound.
        ASSERT_EQ(0u, chain->Put2(data, sizeof data, 0, false));
        ASSERT_EQ(sizeof data, sink.GetCurrentBufferSize());

        WaitObjectContainer container;
        chain->GetWaitObjects(container, here);
        EXPECT_EQ(tc.expected, container.Count());
        EXPECT_EQ(tc.expected, chain->GetMaxWaitObjectCount());
        // With one wait object, the writable socket makes a zero wait return true. With none, it
        // returns false, as an empty container does.
        EXPECT_EQ(tc.expected != 0, chain->Wait(0, here)) << "the socket is writable";

        // Once everything is written the sink has nothing to wait for.
        sink.Flush(true);
        container.Clear();
        chain->GetWaitObjects(container, here);
        EXPECT_EQ(0u, container.Count());
    }
}
