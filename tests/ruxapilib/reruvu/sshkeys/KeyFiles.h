#pragma once

// Key files made at test time by OpenSSH's and OpenSSL's own tools, so the
// readers are checked against what real key files look like. Each file is
// made once per test process, on first use, in a temporary directory.

#include <cryptopp/secblock.h>

#include <string>

namespace KeyFiles {

// Paths; the key files from ssh-keygen have their ".pub" beside them.
std::string Dsa();                 // ssh-keygen -t dsa -m PEM, no passphrase
std::string Rsa();                 // ssh-keygen -t rsa -m PEM, no passphrase
std::string DsaAes(const std::string& passphrase);  // ssh-keygen -m PEM -N passphrase
std::string Ed25519();             // ssh-keygen -t ed25519
// Dsa() re-encrypted with DES-EDE3-CBC under passphrase (also "").
std::string DsaDes3(const std::string& passphrase);
// A DSA key of the given sizes from openssl, in the traditional PEM form.
std::string OpenSslDsa(int bits, int qbits);

// A new file in the temporary directory.
std::string Write(const std::string& name, const std::string& content);
std::string Read(const std::string& path);

// The public key blob of a ".pub" file (its second field, Base64).
CryptoPP::SecByteBlock PublicBlob(const std::string& pubPath);
// Runs a shell script in the temporary directory; its standard output.
// Throws std::runtime_error when the script fails.
std::string Shell(const std::string& script);

inline CryptoPP::SecByteBlock Block(const std::string& bytes)
{
    return CryptoPP::SecByteBlock(reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                                  bytes.size());
}

inline std::string Text(const CryptoPP::SecByteBlock& block)
{
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

}  // namespace KeyFiles
