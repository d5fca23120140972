// The main of every test suite: GoogleTest's, plus the check that a test
// which starts threads carries the label "threaded", so the thread
// sanitizer's stage runs it (tests/CMakeLists.txt, rux_test_labels), and
// that a failed suite set-up fails its tests under ctest instead of
// skipping them.

#include "tests/support/TestLabels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <iostream>

#include <dlfcn.h>
#include <pthread.h>

namespace {

std::atomic<unsigned> g_threadsStarted{0};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RUX_COUNT_THREADS 0
#else
#define RUX_COUNT_THREADS 1
#endif

// Counts the threads each test starts and complains, once the test is over,
// about a test that started some without the label.
class ThreadedLabelCheck : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override { atStart = g_threadsStarted; }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (g_threadsStarted != atStart && !ruxtest::hasLabel("threaded")) {
            std::cerr << ruxtest::missingLabelText("threaded", "starts threads") << "\n";
            failed = true;
        }
    }

    bool failed = false;

private:
    unsigned atStart = 0;
};

// GoogleTest reports the tests of a suite whose SetUpTestSuite failed as
// skipped, and ctest counts "[  SKIPPED ]" as a skip, not a failure. A
// process that runs one test alone (as ctest does) ends as failed instead,
// before that line; static fixtures are still destroyed, so their servers
// stop. A whole-binary run lists the suite as failed itself.
class SuiteSetUpCheck : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
        const ::testing::TestSuite* suite = unit.current_test_suite();
        if (unit.test_to_run_count() == 1 && suite && suite->ad_hoc_test_result().Failed()) {
            std::cout << std::flush;
            std::cerr << test.test_suite_name() << "." << test.name()
                      << " did not run: its suite's SetUpTestSuite failed (above)\n";
            std::exit(1);
        }
    }
};

}  // namespace

#if RUX_COUNT_THREADS
// Every thread of the process starts here, ours, the C++ library's and the
// test's own: this definition comes before the C library's. The sanitizers
// put their own in the same place, so their builds count nothing; the
// ordinary stage checks the labels.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    ++g_threadsStarted;
    return real(thread, attributes, start, argument);
}
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    auto* check = new ThreadedLabelCheck;
    ::testing::UnitTest::GetInstance()->listeners().Append(check);
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpCheck);
    const int status = RUN_ALL_TESTS();
    return status != 0 || check->failed ? 1 : status;
}
