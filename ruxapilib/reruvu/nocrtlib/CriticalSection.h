#pragma once

#include <mutex>

// Re-entrant lock: the thread that holds it may lock it again and must
// unlock it as often.
class CriticalSection
{
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Lock() { mutex_.lock(); }
    void Unlock() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Scoped lock on a CriticalSection that can be left and re-entered inside
// its scope; it unlocks at the end only if it still holds the lock.
class CriticalSectionLock
{
public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(&cs)
    {
        cs_->Lock();
        locked_ = true;
    }
    ~CriticalSectionLock()
    {
        if (locked_)
            cs_->Unlock();
    }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    void Lock()
    {
        if (!locked_) {
            cs_->Lock();
            locked_ = true;
        }
    }
    void Unlock()
    {
        if (locked_) {
            cs_->Unlock();
            locked_ = false;
        }
    }
    bool IsLocked() const { return locked_; }

private:
    CriticalSection* cs_;
    bool locked_ = false;
};
