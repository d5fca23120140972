#pragma once

#include <utility>

// Owning pointer to an intrusively counted object (T has AddRef() and
// Release(), and Release() deletes the object when the count reaches 0).
// reset() takes the new reference before giving the old one back, so
// re-seating a pointer onto the object it already holds is safe.
template <class T>
class RefPtr
{
public:
    RefPtr() = default;
    explicit RefPtr(T* p) { reset(p); }
    RefPtr(const RefPtr& other) { reset(other.p_); }
    RefPtr(RefPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    RefPtr(const RefPtr<U>& other) { reset(other.get()); }
    ~RefPtr() { reset(); }

    RefPtr& operator=(const RefPtr& other)
    {
        reset(other.p_);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept
    {
        if (this != &other) {
            T* old = std::exchange(p_, std::exchange(other.p_, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    void reset(T* p = nullptr)
    {
        if (p)
            p->AddRef();
        T* old = std::exchange(p_, p);
        if (old)
            old->Release();
    }

    T* get() const { return p_; }
    T& operator*() const { return *p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Creates a counted object and takes the first reference.
template <class T, class... Args>
RefPtr<T> MakeRef(Args&&... args)
{
    return RefPtr<T>(new T(std::forward<Args>(args)...));
}
