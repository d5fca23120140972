#include "ruxapilib/reruvu/nocrtlib/ThreadObject.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <cxxabi.h>
#include <pthread.h>

#include <string>

// The unwinding of pthread_exit() has no exception object, so a handler for
// abi::__forced_unwind binds its (unused) reference to null; the
// undefined-behaviour sanitizer's null check must not stop there.
#define CATCHES_FORCED_UNWIND __attribute__((no_sanitize("null")))

namespace {

// Drops what a hook throws, except the unwinding of pthread_exit() (the
// assertion handler), which must go on.
template <class F>
CATCHES_FORCED_UNWIND void DropExceptions(F f)
{
    try {
        f();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
}

}  // namespace

ThreadObject::ThreadObject()
try : m_threadFinished(std::make_shared<Event>(true)) {
} catch (const SystemError& e) {
    throw ThreadErr(std::string("ThreadObject: eventfd() failed - ") + SystemError(e.Code()).what());
}

void ThreadObject::Release()
{
    if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void ThreadObject::Finish()
{
    const std::shared_ptr<Event> finished = m_threadFinished;
    running_ = false;
    DropExceptions([this] { Release(); });
    finished->Set();
}

CATCHES_FORCED_UNWIND void* ThreadObject::Run(void* arg)
{
    auto* self = static_cast<ThreadObject*>(arg);
    try {
        DropExceptions([self] { self->ThreadMain(); });
        DropExceptions([self] { self->OnThreadExit(); });
    } catch (abi::__forced_unwind&) {
        self->Finish();  // a thread ended by the assertion handler still finishes
        throw;
    }
    self->Finish();
    return nullptr;
}

void StartThreadImpl(ThreadObject* thread)
{
    bool idle = false;
    if (!thread->running_.compare_exchange_strong(idle, true))
        throw ThreadErr("StartThreadImpl(): the thread is already running");
    try {
        thread->OnThreadStart();
    } catch (...) {
        thread->running_ = false;
        throw;
    }

    thread->m_threadFinished->Reset();
    thread->AddRef();  // the new thread's own reference
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t id;
        rc = pthread_create(&id, &attr, &ThreadObject::Run, thread);
        pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        thread->running_ = false;
        thread->m_threadFinished->Set();
        thread->Release();
        throw ThreadErr("StartThreadImpl: pthread_create() failed with error code " +
                        std::to_string(rc));
    }
}
