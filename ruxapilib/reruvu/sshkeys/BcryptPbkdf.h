#pragma once

// bcrypt_pbkdf: the key derivation OpenSSH's own private key format uses
// for encrypted keys ("kdfname" "bcrypt", options string salt and uint32
// rounds). It is PBKDF2-shaped, with SHA-512 for the pseudo-random function
// input and a bcrypt hash (an Eksblowfish key schedule, then Blowfish in
// ECB mode over a fixed text) in place of HMAC; its output bytes are spread
// over the blocks rather than taken block by block.
//
// The cost grows linearly with rounds (ssh-keygen uses 16 by default,
// "-a N" sets it); Derive refuses rounds of 0 or above kMaxBcryptRounds,
// and output lengths of 0 or above kMaxBcryptOutput, with
// CryptoPP::InvalidArgument, so a damaged key file cannot make it run for
// hours.

#include <cryptopp/secblock.h>

#include <cstddef>

namespace SshKeys {

constexpr unsigned int kMaxBcryptRounds = 4096;
constexpr std::size_t kMaxBcryptOutput = 1024;

CryptoPP::SecByteBlock BcryptPbkdf(const CryptoPP::byte* passphrase, std::size_t passphraseLength,
                                   const CryptoPP::byte* salt, std::size_t saltLength,
                                   unsigned int rounds, std::size_t outputLength);

}  // namespace SshKeys
