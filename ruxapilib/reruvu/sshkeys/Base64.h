#pragma once

// Base64 as OpenSSH writes it on one line (public key files, known_hosts,
// fingerprints): the standard alphabet with '=' padding.

#include <cryptopp/secblock.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace SshKeys {

// True when text has nothing but base64 characters and '='. The decoder
// skips anything else silently, so a field is checked with this first.
bool IsBase64Text(std::string_view text);

// The bytes of text (checked with IsBase64Text).
CryptoPP::SecByteBlock DecodeBase64(std::string_view text);

// One line, padded.
std::string EncodeBase64(const CryptoPP::byte* data, std::size_t length);

}  // namespace SshKeys
