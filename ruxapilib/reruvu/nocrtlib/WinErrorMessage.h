#pragma once

#include "ruxapilib/reruvu/nocrtlib/NoCrtString.h"

// One-line English text of a system error code, in the process's ANSI code
// page. Codes are one number space:
//   - positive: an errno value, with the text of strerror_r();
//   - negative: a resolver code of getaddrinfo() (EAI_*, negative in glibc),
//     with the text of gai_strerror(). For EAI_SYSTEM pass errno instead.
// When the system has no text for a code, the fixed fallback table gives
// one (the numbers past errno's range in it, 2221 to 11001, only ever come
// from there), else "Error errorCode <code> received.". Any thread may call
// it; errno is left as it was.
// Check AllocFailed() on the result before reading it.
NoCrtString WinErrorMessage(int code);

// The step after the system lookup, on its own for the sake of testing:
// systemText with every trailing CR and LF removed, or, when it is null, the
// fallback text for code.
NoCrtString ErrorTextOf(const char* systemText, int code);
