#pragma once

// The two keys under which a Keypair keeps its secrets sealed in memory and
// in the native keypair record: BuiltInPassphraseKey seals the passphrase a
// Keypair holds, BuiltInPrivateKeyKey seals a private key that has no
// passphrase of its own.
//
// Each has a built-in 50-character default. Because a default compiled into
// every copy of the program protects nothing once it is known, a site can
// replace both with its own:
//
//   RUX_SEALING_KEYS_FILE=<path>
//
// names a text file (at most 4096 bytes) that holds exactly these two
// settings, one per line; blank lines and lines starting with '#' are
// ignored, a CR before the line end is dropped:
//
//   PassphraseKey=<text>
//   PrivateKeyKey=<text>
//
// The text after '=' is the key, byte for byte (any length but empty). The
// variable is read once per process, when a key is first needed. When it is
// set but the file cannot be read or does not hold exactly the two
// settings, every use of the keys fails with CryptoPP::InvalidArgument
// "sealing keys file <path>: <reason>" instead of falling back to the
// defaults. Records sealed under one pair of keys are readable only under
// the same pair.

#include <cryptopp/secblock.h>

namespace SshKeys {

constexpr const char* kSealingKeysVariable = "RUX_SEALING_KEYS_FILE";

struct SealingKeys {
    CryptoPP::SecByteBlock passphraseKey;
    CryptoPP::SecByteBlock privateKeyKey;

    static SealingKeys Defaults();
    // Reads a file in the format above; failures are
    // CryptoPP::InvalidArgument "sealing keys file <path>: <reason>".
    static SealingKeys FromFile(const char* path);
};

// The process's keys: from the file the variable names, else the defaults.
const CryptoPP::SecByteBlock& BuiltInPassphraseKey();
const CryptoPP::SecByteBlock& BuiltInPrivateKeyKey();

}  // namespace SshKeys
