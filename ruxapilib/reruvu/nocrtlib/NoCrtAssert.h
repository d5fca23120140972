#pragma once

// Fatal check for programming errors inside the foundation library (an index
// out of range, use of a buffer whose allocation failed). Ordinary input never
// reaches it.
//
// The handler writes
//   Assertion failed in module '<exe>', PID <pid>, source file '<file>', line <n>:
//   <expression>
//   The asserting thread will be terminated.
// to standard error and ends the calling thread with pthread_exit(), which
// unwinds its stack: a ThreadObject worker still signals its finished event
// and gives back its reference. On the process's main thread the handler
// aborts instead, because ending main's thread alone would let the process
// finish with status 0 and hide the fault.
//
// Code that may assert must not be noexcept (the unwinding would terminate),
// and a catch (...) on such a path must rethrow abi::__forced_unwind.
[[noreturn]] void NoCrtAssertFailed(const char* expression, const char* sourceFile,
                                    unsigned line);

// The failed condition is reported as written, so the member names in a
// condition are part of the report.
#define NOCRT_ASSERT(cond, sourceFile) \
    ((cond) ? (void)0 : NoCrtAssertFailed(#cond, sourceFile, __LINE__))

// Thread exit code of an asserting thread (0x8805), as pthread_exit's value.
constexpr unsigned kNoCrtAssertExitCode = 34821;
