#pragma once

#include <cstdint>
#include <exception>

// Exception classes named by processor-fault codes, one class per code,
// raised only by ThrowStructuredException(). A real fault (SIGSEGV, SIGFPE)
// is never turned into one: it ends the process. A thread's main that throws
// one ends like one that throws anything else (ThreadObject.h).
class StructuredException : public std::exception
{
public:
    explicit StructuredException(std::uint32_t code) : code_(code) {}
    std::uint32_t Code() const { return code_; }
    // The code's name ("EXCEPTION_ACCESS_VIOLATION"), or "unrecognized
    // structured exception".
    const char* what() const noexcept override;

private:
    std::uint32_t code_;
};

template <std::uint32_t ExceptionCode>
class StructuredExceptionOf : public StructuredException
{
public:
    StructuredExceptionOf() : StructuredException(ExceptionCode) {}
};

using SE_DatatypeMisalignment = StructuredExceptionOf<0x80000002>;
using SE_Breakpoint = StructuredExceptionOf<0x80000003>;
using SE_SingleStep = StructuredExceptionOf<0x80000004>;
using SE_AccessViolation = StructuredExceptionOf<0xC0000005>;
using SE_NoncontinuableException = StructuredExceptionOf<0xC0000025>;
using SE_ArrayBoundsExceeded = StructuredExceptionOf<0xC000008C>;
using SE_FltDenormalOperand = StructuredExceptionOf<0xC000008D>;
using SE_FltDivideByZero = StructuredExceptionOf<0xC000008E>;
using SE_FltInexactResult = StructuredExceptionOf<0xC000008F>;
using SE_FltInvalidOperation = StructuredExceptionOf<0xC0000090>;
using SE_FltOverflow = StructuredExceptionOf<0xC0000091>;
using SE_FltStackCheck = StructuredExceptionOf<0xC0000092>;
using SE_FltUnderflow = StructuredExceptionOf<0xC0000093>;
using SE_IntDivideByZero = StructuredExceptionOf<0xC0000094>;
using SE_IntOverflow = StructuredExceptionOf<0xC0000095>;
using SE_PrivInstruction = StructuredExceptionOf<0xC0000096>;

// Throws the class of the code, or StructuredException for an unknown code.
[[noreturn]] void ThrowStructuredException(std::uint32_t code);
