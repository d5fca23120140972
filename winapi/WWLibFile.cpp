#include "winapi/WWLibFile.h"

#include "winapi/WWLibException.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WWLib {

CFileOpen::CFileOpen(const char* path, int flags, mode_t mode)
{
    const int fd = open(path, flags | O_CLOEXEC, mode);
    SetResult(u"open()", fd < 0 ? errno : 0);
    if (fd < 0)
        throw FileException(*this);
    Attach(fd);
}

CFileGetSize::CFileGetSize(const CFileOpen& file, std::uint64_t& size) : CFileOpen(file)
{
    struct stat st;
    const bool ok = fstat(GetHandle(), &st) == 0;
    SetResult(u"fstat()", ok ? 0 : errno);
    if (!ok)
        throw FileException(*this);
    size = static_cast<std::uint64_t>(st.st_size);
}

CFileRead::CFileRead(const CFileOpen& file, void* buffer, std::size_t& count,
                     std::uint64_t offset)
    : CFileOpen(file)
{
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = pread(GetHandle(), out + done, count - done,
                                static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            SetResult(u"pread()", errno);
            throw FileException(*this);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    SetResult(u"pread()", 0);
    count = done;
}

}  // namespace WWLib
