#pragma once

#include <cryptopp/secblock.h>

#include <cstddef>

namespace SshKeys {

// Largest key file the importer reads (256 KiB).
constexpr std::size_t kKeyFileLimit = 262144;

// The bytes of an existing file, in a buffer that is wiped when released.
// A file larger than limit fails with CryptoPP::InvalidDataFormat "the file
// is too big" when strict, else only its first limit bytes are read. Open,
// size and read failures are WWLib::FileException with the failed call's
// message.
CryptoPP::SecByteBlock ReadKeyFile(const char* path, std::size_t limit, bool strict);

}  // namespace SshKeys
