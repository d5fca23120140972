#pragma once

// Public key files as ssh-keygen writes them ("FILE.pub"): one line
//   <key type> <public key blob in Base64> [comment]

#include <cryptopp/secblock.h>

#include <string>

namespace SshKeys {

// The blob of the first line of data when it is such a line (its Base64
// decodes to a blob that names the same key type); false otherwise.
bool ReadPublicKeyLine(const CryptoPP::SecByteBlock& data, CryptoPP::SecByteBlock& blob);

}  // namespace SshKeys
