#pragma once

#include "ruxapilib/reruvu/nocrtlib/Event.h"
#include "ruxapilib/reruvu/nocrtlib/ThreadErr.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

// A reference-counted object that runs its ThreadMain() on a thread of its
// own.
//
// Life: created with count 0 and taken over by a RefPtr (count 1);
// StartThread() gives the new thread a reference of its own (count 2); the
// object is deleted by whichever of owner and thread releases last. Create
// objects as ThreadFinal<T> (below) so the thread only ever starts on a
// fully constructed object.
//
// Completion: the thread-finished event (manual reset) is set while no
// thread of the object runs: from construction, and again when a thread
// has ended, whether ThreadMain() returned, threw, or the thread was ended
// by the assertion handler; StartThread() resets it. It is the only
// completion signal (threads are detached, never joined). Its fd() is
// pollable, so a wait loop can watch it next to sockets. The event is set
// after the thread has released its reference: once it is set, the thread
// touches nothing of the object, and a waiter holding the last reference
// can destroy it. Start a finished object again only after its event is
// set.
//
// Exceptions that escape ThreadMain() or the exit hook are dropped; workers
// that must report a failure catch inside ThreadMain(). Processor faults
// (SIGSEGV and the like) are not turned into exceptions: they end the
// process.
class ThreadObject
{
public:
    // Throws ThreadErr when the event cannot be created.
    ThreadObject();
    virtual ~ThreadObject() = default;
    ThreadObject(const ThreadObject&) = delete;
    ThreadObject& operator=(const ThreadObject&) = delete;

    void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the object when the count reaches 0.
    void Release();
    std::int32_t RefCount() const { return refCount_.load(); }

    // From the start decision until ThreadMain() and the exit hook are done.
    bool IsRunning() const { return running_.load(); }
    const Event& ThreadFinishedEvent() const { return *m_threadFinished; }

    // Starts the thread; implemented by ThreadFinal<T>. Throws ThreadErr.
    virtual void StartThread() = 0;

protected:
    // Runs on the starting thread just before the thread is created.
    virtual void OnThreadStart() {}
    virtual void ThreadMain() = 0;
    // Runs on the thread after ThreadMain() has returned or thrown.
    virtual void OnThreadExit() {}

private:
    friend void StartThreadImpl(ThreadObject* thread);
    static void* Run(void* self);
    void Finish();

    std::atomic<std::int32_t> refCount_{0};
    std::atomic<bool> running_{false};
    // Shared with the running thread, which sets it after letting go of
    // the object (possibly its last reference).
    std::shared_ptr<Event> m_threadFinished;
};

// Starts thread->ThreadMain() on a new detached thread. Throws ThreadErr
// "StartThreadImpl(): the thread is already running" (nothing changes), or
// "StartThreadImpl: pthread_create() failed with error code <n>" (the object
// is left not running, the thread's reference given back). A finished
// object may be started again.
void StartThreadImpl(ThreadObject* thread);

// The most-derived class of every thread object: forwards construction to T
// and starts the thread on the complete object.
template <class T>
class ThreadFinal final : public T
{
public:
    template <class... Args>
    explicit ThreadFinal(Args&&... args) : T(std::forward<Args>(args)...)
    {
    }

    void StartThread() override { StartThreadImpl(this); }
};
