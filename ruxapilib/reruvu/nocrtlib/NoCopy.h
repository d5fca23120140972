#pragma once

// Marker base of classes whose objects have an identity (a thread, a lock,
// a session) and must never be copied or assigned.
class NoCopy
{
protected:
    NoCopy() = default;
    ~NoCopy() = default;

public:
    NoCopy(const NoCopy&) = delete;
    NoCopy& operator=(const NoCopy&) = delete;
};
