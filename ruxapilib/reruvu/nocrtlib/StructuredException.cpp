/*
 * Maps each fault code in kKnown to its name and to a function that throws the matching
 * StructuredExceptionOf class. Find() scans the table from the start, and both what() and
 * ThrowStructuredException() look codes up through it. A code outside the table gets a generic
 * name and is thrown as the base StructuredException.
 */
#include "ruxapilib/reruvu/nocrtlib/StructuredException.h"

namespace {

// Each exception class gets its own instance, so the table can hold a plain function pointer per
// code.
template <class E>
[[noreturn]] void Throw()
{
    throw E();
}

struct Known {
    std::uint32_t code;
    const char* name;
    void (*raise)();
};

// The codes must match the aliases in the header. If a code were listed twice, Find() would return
// the first entry.
const Known kKnown[] = {
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT", Throw<SE_DatatypeMisalignment>},
    {0x80000003, "EXCEPTION_BREAKPOINT", Throw<SE_Breakpoint>},
    {0x80000004, "EXCEPTION_SINGLE_STEP", Throw<SE_SingleStep>},
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION", Throw<SE_AccessViolation>},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION", Throw<SE_NoncontinuableException>},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED", Throw<SE_ArrayBoundsExceeded>},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND", Throw<SE_FltDenormalOperand>},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO", Throw<SE_FltDivideByZero>},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT", Throw<SE_FltInexactResult>},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION", Throw<SE_FltInvalidOperation>},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW", Throw<SE_FltOverflow>},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK", Throw<SE_FltStackCheck>},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW", Throw<SE_FltUnderflow>},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO", Throw<SE_IntDivideByZero>},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW", Throw<SE_IntOverflow>},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION", Throw<SE_PrivInstruction>},
};

const Known* Find(std::uint32_t code)
{
    for (const Known& k : kKnown)
        if (k.code == code)
            return &k;
    return nullptr;
}

}  // namespace

const char* StructuredException::what() const noexcept
{
    const Known* known = Find(code_);
    return known ? known->name : "unrecognized structured exception";
}

void ThrowStructuredException(std::uint32_t code)
{
    // Every raise() in the table throws, so the throw below runs only for a code the table lacks.
    if (const Known* known = Find(code))
        known->raise();
    throw StructuredException(code);
}
