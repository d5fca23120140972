// The sanitized builds really are sanitized, and stop at the first report:
// a build whose flags or run-time options got lost would pass every other
// test and prove nothing. The ordinary build compiles none of these.

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <thread>

namespace {

#if defined(__SANITIZE_ADDRESS__)
TEST(SanitizerDeathTest, AddressSanitizerStopsAtAHeapOverflow)
{
    EXPECT_DEATH(
        {
            auto block = std::make_unique<char[]>(8);
            volatile char* p = block.get();
            p[8] = 1;
        },
        "AddressSanitizer: heap-buffer-overflow");
}
#endif

#if defined(RUX_SANITIZE_UNDEFINED)
TEST(SanitizerDeathTest, UndefinedBehaviourStopsTheProcess)
{
    EXPECT_DEATH(
        {
            volatile int big = INT_MAX;
            volatile int sum = big + 1;
            (void)sum;
        },
        "signed integer overflow");
}
#endif

#if defined(__SANITIZE_THREAD__)
TEST(SanitizerDeathTest, ThreadSanitizerStopsAtADataRace)
{
    EXPECT_DEATH(
        {
            // Nothing orders the two writes, whichever runs first.
            int shared = 0;
            std::thread other([&] { shared = 1; });
            shared = 2;
            other.join();
        },
        "ThreadSanitizer: data race");
}
#endif

}  // namespace
