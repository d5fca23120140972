#pragma once

// Intrusive reference counting for objects shared between threads (exec
// requests travel from the application's thread to the worker and back).
// Hold them through RefPtr (nocrtlib/RefPtr.h), which calls AddRef when it
// takes a pointer and Release when it lets go.

#include "ruxapilib/reruvu/nocrtlib/CriticalSection.h"

#include <cstdint>

class IRefCountable
{
public:
    virtual ~IRefCountable() {}
    virtual void AddRef() = 0;
    virtual void Release() = 0;
};

// Starts at count 0: the first RefPtr takes the first reference. The object
// is deleted by whichever thread releases the last one, after the count's
// lock has been left.
class RefCountable : public virtual IRefCountable
{
public:
    RefCountable() = default;
    RefCountable(const RefCountable&) = delete;
    RefCountable& operator=(const RefCountable&) = delete;

    void AddRef() override;
    void Release() override;

private:
    CriticalSection m_countLock;
    std::int32_t m_refCount = 0;
};
