#include "ruxapilib/reruvu/nocrtlib/Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

TEST(Event, StaysSetForEveryWaiterUntilReset)
{
    Event e;
    EXPECT_FALSE(e.IsSet());
    e.Set();
    e.Set();
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.IsSet()) << "waiting must not consume a manual-reset event";
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    e.Reset();  // resetting a clear event is harmless
    EXPECT_FALSE(e.IsSet());
    EXPECT_TRUE(Event(true).IsSet());
}

TEST(Event, SetFromAnotherThreadWakesWait)
{
    Event e;
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        e.Set();
    });
    EXPECT_TRUE(e.Wait(10000));
    setter.join();
}

TEST(Event, BoundedWaitReturnsOnTime)
{
    Event e;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.Wait(100));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(95));
    EXPECT_LT(took, std::chrono::seconds(5));
}

// Sets and resets racing on several threads: once they are done, IsSet
// agrees with what a wait sees, and the event still sets and resets.
TEST(Event, IsSetAgreesWithWaitAfterRacingSetsAndResets)
{
    Event e;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&e, t] {
            for (int i = 0; i < 5000; ++i)
                t % 2 ? e.Reset() : e.Set();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(e.IsSet(), e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.Wait(0));
}
