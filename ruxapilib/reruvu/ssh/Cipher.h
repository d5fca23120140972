#pragma once

// The encryption or decryption of one direction of a connection.
//
// A ProxyFilter whose inner filter is swapped at every NEWKEYS: bytes put
// into it come out of its attachment, encrypted or decrypted as whole
// blocks arrive (a partial block waits for the rest). Message ends are not
// passed inside, so the CBC chain or RC4 state runs on across packets for
// the life of a key set; the packet layer points the attachment wherever
// the current packet's output belongs.
//
// Starts as "none": bytes pass unchanged and BlockSize() is 1.

#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/secblock.h>

#include <memory>
#include <string>
#include <string_view>

namespace SSH {

class Cipher : public CryptoPP::ProxyFilter
{
public:
    // "aes256-cbc,twofish256-cbc,...,none": the names SetAlgorithm accepts,
    // in the engine's order of preference.
    static const char* SupportedAlgorithms();
    static bool IsSupported(std::string_view name);

    explicit Cipher(CryptoPP::BufferedTransformation* attachment = nullptr);
    ~Cipher() override;

    // Keys the cipher from the key exchange output: key letter 'C'/'D' and
    // IV letter 'A'/'B' for direction 1/2 (IV none for "arcfour"). decrypt
    // is true for the incoming direction. Replaces the whole inner state.
    // Throws CryptoPP::InvalidArgument "SSH::Cipher: unsupported cipher type"
    // for a name not in SupportedAlgorithms() (compared exactly); the
    // current configuration then stays as it was.
    void SetAlgorithm(const std::string& name, CryptoPP::HashTransformation& hash,
                      const CryptoPP::Integer& K, const CryptoPP::SecByteBlock& H,
                      const CryptoPP::SecByteBlock& sessionId, int direction, bool decrypt);

    // The same with key and IV given; their sizes must be the algorithm's
    // (empty where it has none), else CryptoPP::InvalidArgument.
    void SetAlgorithmWithKey(const std::string& name, const CryptoPP::SecByteBlock& key,
                             const CryptoPP::SecByteBlock& iv, bool decrypt);

    // The held cipher's mandatory block size; 1 for "none" and "arcfour"
    // (the packet layer then uses 8).
    unsigned int BlockSize() const;
    const std::string& Name() const { return m_name; }

protected:
    void FirstPut(const CryptoPP::byte*) override {}
    void LastPut(const CryptoPP::byte*, size_t) override {}

private:
    void Install(std::unique_ptr<CryptoPP::StreamTransformation> cipher, const char* name);

    std::unique_ptr<CryptoPP::StreamTransformation> m_cipher;  // null for "none"
    std::string m_name;
};

}  // namespace SSH
