/*
 * Counts references under a lock; the Release that takes the count from 1 to 0 deletes the object.
 */
#include "ruxapilib/reruvu/RefCountable.h"

void RefCountable::AddRef()
{
    CriticalSectionLock lock(m_countLock);
    ++m_refCount;
}

void RefCountable::Release()
{
    bool last = false;
    {
        CriticalSectionLock lock(m_countLock);
        last = m_refCount-- == 1;
    }
    if (last)
        delete this;
}
