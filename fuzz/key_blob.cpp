// Public key and signature blobs as a server sends them, K_S and its
// signature over the exchange hash: the blob parser and the host key
// signature check. Input: the key blob and the signature blob (two length
// bytes each, low first), then the signed message.
//
// ParsePublicKeyBlob reads a blob of one of the key types or fails with
// CryptoPP::InvalidDataFormat "unsupported public key algorithm",
// "insufficient data for key blob" or "invalid public key"; its
// fingerprints have their fixed shapes. VerifySignature, asked for the
// algorithm the signature blob names (the key's type for a bare one),
// never throws, and a key it accepts a signature of is a key the parser
// reads.

#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"
#include "ruxapilib/reruvu/sshkeys/Signing.h"

#include <cryptopp/filters.h>

#include <cstring>

namespace {

using CryptoPP::SecByteBlock;

SecByteBlock Block(const std::string& bytes)
{
    return SecByteBlock(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
}

SecByteBlock Field(ruxfuzz::Input& input)
{
    const size_t length = input.Byte() | size_t(input.Byte()) << 8;
    return Block(input.Bytes(length));
}

// The algorithm the parser reads, or "" when it refuses the blob.
std::string Parse(const SecByteBlock& blob)
{
    SshKeys::PublicKeyDetails details;
    try {
        details = SshKeys::ParsePublicKeyBlob(blob);
    } catch (const CryptoPP::InvalidDataFormat& e) {
        FUZZ_CHECK(std::strcmp(e.what(), "unsupported public key algorithm") == 0
                   || std::strcmp(e.what(), "insufficient data for key blob") == 0
                   || std::strcmp(e.what(), "invalid public key") == 0);
        return std::string();
    }
    const std::string& md5 = details.md5Fingerprint;
    FUZZ_CHECK(md5.size() == 47 && md5.find_first_not_of("0123456789abcdef:") == std::string::npos);
    const std::string& babble = details.sha1BubbleBabble;
    FUZZ_CHECK(babble.size() == 65 && babble.front() == 'x' && babble.back() == 'x');
    const std::string& sha256 = details.sha256Fingerprint;
    FUZZ_CHECK(sha256.size() == 7 + 43 && sha256.compare(0, 7, "SHA256:") == 0);
    FUZZ_CHECK(SshKeys::KeyTypeOf(details.algorithm) == details.algorithm);
    return details.algorithm;
}

// The name a signature blob starts with, or fallback when it has none.
std::string SignatureName(const SecByteBlock& signature, const std::string& fallback)
{
    CryptoPP::StringStore blob(signature, signature.size());
    CryptoPP::word32 length = 0;
    if (blob.GetWord32(length) != 4 || length > blob.MaxRetrievable())
        return fallback;
    std::string name(length, '\0');
    blob.Get(reinterpret_cast<CryptoPP::byte*>(&name[0]), length);
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const SecByteBlock key = Field(input);
    const SecByteBlock signature = Field(input);
    const std::string message = input.Rest();

    const std::string algorithm = Parse(key);
    const bool verified = SshKeys::VerifySignature(key, SignatureName(signature, algorithm), signature,
                                                   reinterpret_cast<const CryptoPP::byte*>(message.data()),
                                                   message.size());
    if (verified)
        FUZZ_CHECK(!algorithm.empty());
    return 0;
}
