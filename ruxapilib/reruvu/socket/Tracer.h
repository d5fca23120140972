#pragma once

// Numbered trace events switched on by a trace level.
//
// A tracer class declares its events with RUX_TRACER_EVENT and derives
// virtually from Tracer (or from a tracer that does), so that one object can
// combine several tracers' events and still has one level and one Trace().
// Because Tracer is a virtual base, the most derived class constructs it:
//
//     class MyTracer : public virtual WaitObjectsTracer {
//     public:
//         explicit MyTracer(int level) : Tracer(level) {}
//         RUX_TRACER_EVENT(Something, 0x12345678u, 2)
//         void Trace(unsigned int number, std::string const& text) override;
//     };
//
// Each event gets a pair of operations: TraceSomething() returns the event's
// number when it is on and 0 when it is off (so callers can skip building an
// expensive text), and TraceSomething(text) passes the text with the number
// to Trace() when the event is on. By default an event is on when the level
// is at least the event's level; a tracer that decides differently overrides
// UsingDefaults() to return false and overrides the number-returning
// operations of the events it wants.

#include <string>

namespace CryptoPP {

class Tracer
{
public:
    explicit Tracer(int level) : m_level(level) {}
    virtual ~Tracer() {}

    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    int GetTraceLevel() const { return m_level; }
    void SetTraceLevel(int level) { m_level = level; }

    // Receives every event that is on. Implemented by the application.
    virtual void Trace(unsigned int number, std::string const& text) = 0;

protected:
    virtual bool UsingDefaults() const { return true; }

    // The event number when the default level rule switches the event on,
    // else 0.
    unsigned int Tracing(unsigned int number, int minLevel) const
    {
        return UsingDefaults() && m_level >= minLevel ? number : 0;
    }

    void TraceIf(unsigned int number, std::string const& text)
    {
        if (number)
            Trace(number, text);
    }

    int m_level;
};

// Declares trace event NAME with its globally unique NUMBER, on from LEVEL.
#define RUX_TRACER_EVENT(NAME, NUMBER, LEVEL)                                     \
    enum : unsigned int { EVENTNR_##NAME = (NUMBER) };                            \
    virtual unsigned int Trace##NAME() const { return Tracing(EVENTNR_##NAME, (LEVEL)); } \
    virtual void Trace##NAME(std::string const& text) { TraceIf(Trace##NAME(), text); }

// The tracer a WaitObjectContainer reports to: its one event says that waits
// keep being skipped because the same caller asks not to wait, which is how
// a busy loop that makes no progress shows itself.
class WaitObjectsTracer : public virtual Tracer
{
public:
    explicit WaitObjectsTracer(int level = 0) : Tracer(level) {}

    RUX_TRACER_EVENT(NoWaitLoop, 0x57414954u, 1)
};

}  // namespace CryptoPP
