#pragma once

// Public key files as ssh-keygen writes them ("FILE.pub"): one line
//   <key type> <public key blob in Base64> [comment]
// and, from ssh-keygen -e, RFC 4716's "---- BEGIN SSH2 PUBLIC KEY ----".

#include <cryptopp/secblock.h>

#include <string>

namespace SshKeys {

// The blob of the first line of data when it is such a line (its Base64
// decodes to a blob that names the same key type); false otherwise.
bool ReadPublicKeyLine(const CryptoPP::SecByteBlock& data, CryptoPP::SecByteBlock& blob);

// Whether data is a public key file in either form (only the line is
// read: a key file needs no more).
bool IsPublicKeyFile(const CryptoPP::SecByteBlock& data);

}  // namespace SshKeys
