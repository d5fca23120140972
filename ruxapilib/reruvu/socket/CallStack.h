#pragma once

// Where a wait-object request came from, kept as a chain of stack objects.
//
// Crypto++ declares Waitable::GetWaitObjects(WaitObjectContainer&,
// CallStack const&) but no longer ships CallStack itself; this is the
// definition its forward declaration refers to, so it must stay a class in
// namespace CryptoPP. Each GetWaitObjects passes its own entry on, linked to
// the one it received:
//
//     inner.GetWaitObjects(container, CallStack("Outer::GetWaitObjects() - inner", &callStack));
//
// Entries hold a pointer to a string literal and to their parent, so building
// one costs nothing; text is only produced by Format(), which the wait
// container calls only when it traces a no-wait loop.

#include <cryptopp/config.h>

#include <string>

namespace CryptoPP {

class CallStack
{
public:
    CallStack(char const* info, CallStack const* prev) : m_info(info), m_prev(prev) {}
    virtual ~CallStack() {}

    CallStack const* Prev() const { return m_prev; }
    char const* Info() const { return m_info; }

    // This entry, then every parent, innermost first, joined by " <- ".
    std::string Format() const;

    // This entry alone.
    virtual std::string FormatEntry() const;

protected:
    char const* m_info;
    CallStack const* m_prev;
};

// An entry that also names an index, such as the channel being asked.
class CallStackWithNr : public CallStack
{
public:
    CallStackWithNr(char const* info, word32 nr, CallStack const* prev)
        : CallStack(info, prev), m_nr(nr) {}

    word32 Nr() const { return m_nr; }

    // The text, ": " and the number in decimal.
    std::string FormatEntry() const override;

protected:
    word32 m_nr;
};

}  // namespace CryptoPP
