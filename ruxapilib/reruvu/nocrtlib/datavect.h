#pragma once

#include <cstddef>

// Byte vector for secrets and for code that must not throw on allocation.
//
// Allocation failure never throws: the vector records the size it could not
// get (AllocFailed() != 0), keeps its old contents, and the operation returns
// false. Until the marker is cleared (resize(0)), any access to the bytes is
// a fatal assertion, so a forgotten check cannot read stale data.
//
// Every buffer the vector gives back (on growth, shrinking, destruction)
// first goes through the wipe function, when one is set, over its whole
// capacity. Growth allocates exactly the capacity asked for, so a secret is
// never spread over spare copies.
class datavect
{
public:
    using WipeFunc = void (*)(void* p, std::size_t n);

    explicit datavect(WipeFunc wipe = nullptr) : wf_(wipe) {}
    ~datavect();

    // Moves transfer the buffer; copies would duplicate secrets silently.
    datavect(datavect&& other) noexcept;
    datavect& operator=(datavect&& other) noexcept;
    datavect(const datavect&) = delete;
    datavect& operator=(const datavect&) = delete;

    // 0 when healthy, else the size whose allocation failed.
    std::size_t AllocFailed() const { return af_; }

    std::size_t size() const { return s_; }
    std::size_t capacity() const { return c_; }
    bool empty() const { return s_ == 0; }

    unsigned char* data();
    const unsigned char* data() const;
    unsigned char& operator[](std::size_t i);
    const unsigned char& operator[](std::size_t i) const;

    // Each returns false (marker set, contents kept) when memory runs out.
    bool reserve(std::size_t capacity);
    // Growing fills the new bytes with fill; shrinking wipes the bytes from
    // the new length up to the capacity. resize(0) also clears the marker.
    bool resize(std::size_t length, unsigned char fill = 0);
    // p may point into this vector.
    bool assign(const void* p, std::size_t n);
    bool append(const void* p, std::size_t n);

    // Zero-filling wipe that the compiler cannot drop.
    static void ZeroWipe(void* p, std::size_t n);

private:
    bool Grow(std::size_t capacity, const void* extra, std::size_t extraLen);
    void Release();

    std::size_t af_ = 0;
    unsigned char* p_ = nullptr;
    std::size_t s_ = 0;
    std::size_t c_ = 0;
    WipeFunc wf_;
};

// Allocation-failure flag for classes that own several datavects and report
// one outcome for all of them.
class NoCrtAllocFail
{
public:
    bool AllocFailed() const { return af_; }

protected:
    void SetAllocFailed() { af_ = true; }
    void ClearAllocFailed() { af_ = false; }

private:
    bool af_ = false;
};
