/*
 * Reports a failed NOCRT_ASSERT on standard error with the executable path and process id, then
 * ends the failing thread, or aborts the process on its main thread.
 */
#include "ruxapilib/reruvu/nocrtlib/NoCrtAssert.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxModuleName = 100;

void ModuleName(char (&name)[kMaxModuleName + 1])
{
    const ssize_t n = readlink("/proc/self/exe", name, kMaxModuleName);
    // readlink() writes no terminator and returns -1 on failure. That leaves an empty name, and a
    // path longer than 100 characters is cut.
    name[n > 0 ? n : 0] = '\0';
}

bool OnMainThread()
{
    // On Linux, the main thread's thread id equals the process id.
    return syscall(SYS_gettid) == getpid();
}

}  // namespace

void NoCrtAssertFailed(const char* expression, const char* sourceFile, unsigned line)
{
    char module[kMaxModuleName + 1];
    ModuleName(module);
    std::fprintf(stderr,
                 "Assertion failed in module '%s', PID %u, source file '%s', line %u:\n"
                 "%s\nThe asserting thread will be terminated.\n",
                 module, static_cast<unsigned>(getpid()), sourceFile, line, expression);
    std::fflush(stderr);
    if (OnMainThread())
        std::abort();
    pthread_exit(reinterpret_cast<void*>(static_cast<std::uintptr_t>(kNoCrtAssertExitCode)));
}
