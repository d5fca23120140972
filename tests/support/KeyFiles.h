#pragma once

// Key files made at test time by OpenSSH's and OpenSSL's own tools, so the
// readers are checked against what real key files look like. Each file is
// made on first use: under ctest once per run, in the run's key directory
// (RUX_TEST_KEYS), for every test process; otherwise once per process, in
// a temporary directory. Write and Shell use the process's own directory.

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

// The passphrase of the encrypted files below (PEM and PKCS #8 want at
// least five characters).
constexpr const char* kPassphrase = "secret-pass";

// One key of each type, the same key in every format, each file with its
// ".pub" beside it. type: "ed25519", "ecdsa256", "ecdsa384", "ecdsa521",
// "rsa" (2048 bits), "dsa"; format: "openssh", "pem" (the traditional
// form), "pkcs8". With encrypted, the file is encrypted under kPassphrase
// as ssh-keygen -N does it (OpenSSH's format: bcrypt and aes256-ctr, or
// cipher; PEM: AES-128-CBC; PKCS #8: PBES2 with AES-128-CBC). ssh-keygen
// writes no Ed25519 key in PEM or PKCS #8: "pkcs8" is then a key of its
// own, from openssl (AES-256-CBC when encrypted).
std::string Key(const std::string& type, const std::string& format, bool encrypted = false,
                const std::string& cipher = "");
// The RSA key in the traditional PEM form encrypted by openssl with
// opensslCipher ("des3", "aes192", "aes256").
std::string OpenSslPemRsa(const std::string& opensslCipher);

// A new file in the temporary directory.
std::string Write(const std::string& name, const std::string& content);
std::string Read(const std::string& path);

// The SHA256 fingerprint ssh-keygen -l shows for a ".pub" file.
std::string Fingerprint(const std::string& pubPath);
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
