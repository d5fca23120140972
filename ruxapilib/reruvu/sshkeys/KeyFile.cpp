/*
 * Reads a whole key file with the WWLib file calls into a buffer that is wiped when released. A
 * file past the limit is refused when strict and truncated otherwise.
 */
#include "ruxapilib/reruvu/sshkeys/KeyFile.h"

#include "winapi/WWLibFile.h"

#include <cryptopp/cryptlib.h>

#include <cstdint>

#include <fcntl.h>

namespace SshKeys {

CryptoPP::SecByteBlock ReadKeyFile(const char* path, std::size_t limit, bool strict)
{
    const WWLib::CFileOpen file(path, O_RDONLY);
    std::uint64_t size = 0;
    WWLib::CFileGetSize(file, size);
    if (size > limit && strict)
        throw CryptoPP::InvalidDataFormat("the file is too big");

    // When not strict, a 300000-byte file with a limit of 262144 yields only its first 262144
    // bytes.
    std::size_t count = size > limit ? limit : static_cast<std::size_t>(size);
    CryptoPP::SecByteBlock bytes(count);
    if (count != 0)
        WWLib::CFileRead(file, bytes.data(), count);
    // The file may have shrunk since it was measured.
    bytes.resize(count);
    return bytes;
}

}  // namespace SshKeys
