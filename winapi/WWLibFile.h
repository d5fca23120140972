#pragma once

#include "winapi/WWLibResult.h"

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

// File calls, one class per call, each made by its constructor, which throws
// WWLib::FileException with the failure message (for a missing file:
// "open() failed: Linux error: 2: No such file or directory"). Size and read
// holders share the open file's descriptor, so the file stays open until the
// last holder is gone.
namespace WWLib {

class CFileOpen : public CHandle
{
public:
    // open(path, flags | O_CLOEXEC, mode).
    CFileOpen(const char* path, int flags, mode_t mode = 0);

protected:
    // Shares file's descriptor.
    CFileOpen(const CFileOpen& file) = default;
};

class CFileGetSize : public CFileOpen
{
public:
    // fstat() of the open file.
    CFileGetSize(const CFileOpen& file, std::uint64_t& size);
};

class CFileRead : public CFileOpen
{
public:
    // Reads up to count bytes at offset (pread(), the file position is not
    // used or moved); count becomes the number read, short only at the end
    // of the file.
    CFileRead(const CFileOpen& file, void* buffer, std::size_t& count, std::uint64_t offset = 0);
};

}  // namespace WWLib
