#include "ruxapilib/reruvu/sshkeys/PrivateKey_OpenSsh.h"

#include "ruxapilib/reruvu/sshkeys/PassphraseInterface.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKeyDer.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>

#include <cctype>
#include <string_view>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kEnd = "-----END";
constexpr std::string_view kProcType = "Proc-Type: ";
constexpr std::string_view kDekInfo = "DEK-Info: ";
constexpr std::string_view kEncrypted = "4,ENCRYPTED";
constexpr std::string_view kDes3Cbc = "DES-EDE3-CBC,";
constexpr size_t kIvSize = CryptoPP::DES_EDE3::BLOCKSIZE;

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Lines of the file as views into its bytes, so no copy of the key text is
// left behind.
class LineReader
{
public:
    explicit LineReader(const SecByteBlock& data)
        : m_rest(reinterpret_cast<const char*>(data.data()), data.size())
    {
    }

    // Up to LF (consumed) without a CR right before it.
    std::string_view Next()
    {
        if (m_rest.empty())
            throw CryptoPP::InvalidDataFormat("premature end of data");
        const size_t end = m_rest.find('\n');
        std::string_view line = m_rest.substr(0, end);
        m_rest.remove_prefix(end == std::string_view::npos ? m_rest.size() : end + 1);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        return line;
    }

    // Next() without trailing blanks and line-end characters.
    std::string_view NextTrimmed()
    {
        std::string_view line = Next();
        const size_t keep = line.find_last_not_of(" \t\r\n");
        return line.substr(0, keep == std::string_view::npos ? 0 : keep + 1);
    }

private:
    std::string_view m_rest;
};

struct PemHeaders {
    std::string_view procType;
    std::string_view dekInfo;
    bool hasProcType = false;
    std::string_view firstBodyLine;
};

PemHeaders ReadHeaders(LineReader& lines)
{
    PemHeaders headers;
    for (;;) {
        const std::string_view line = lines.NextTrimmed();
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            continue;  // a folded header's continuation
        if (line.find(": ") == std::string_view::npos) {
            headers.firstBodyLine = line;
            return headers;
        }
        if (StartsWith(line, kProcType)) {
            headers.procType = line.substr(kProcType.size());
            headers.hasProcType = true;
        } else if (StartsWith(line, kDekInfo)) {
            headers.dekInfo = line.substr(kDekInfo.size());
        }
    }
}

// The IV of an encrypted block, after the checks that tell a file we cannot
// decrypt from one we can.
SecByteBlock EncryptionIv(const PemHeaders& headers)
{
    if (headers.procType != kEncrypted)
        throw CryptoPP::InvalidDataFormat("unsupported processing type");
    if (!StartsWith(headers.dekInfo, kDes3Cbc))
        throw CryptoPP::InvalidDataFormat("unsupported encryption algorithm");
    const std::string_view ivText = headers.dekInfo.substr(kDes3Cbc.size());
    bool hex = ivText.size() == 2 * kIvSize;
    for (char c : ivText)
        hex = hex && std::isxdigit(static_cast<unsigned char>(c));
    if (!hex)
        throw CryptoPP::InvalidDataFormat("invalid initialization vector");
    SecByteBlock iv(kIvSize);
    CryptoPP::StringSource(reinterpret_cast<const byte*>(ivText.data()), ivText.size(), true,
                           new CryptoPP::HexDecoder(new CryptoPP::ArraySink(iv, iv.size())));
    return iv;
}

SecByteBlock DecodeBody(LineReader& lines, std::string_view line)
{
    SecByteBlock decoded;
    CryptoPP::Base64Decoder decoder;
    while (!StartsWith(line, kEnd)) {
        decoder.Put(reinterpret_cast<const byte*>(line.data()), line.size());
        line = lines.NextTrimmed();
    }
    decoder.MessageEnd();
    decoded.New(static_cast<size_t>(decoder.MaxRetrievable()));
    decoder.Get(decoded, decoded.size());
    return decoded;
}

// OpenSSL's key derivation with MD5, one round, the IV as salt:
// D1 = MD5(passphrase | iv), D2 = MD5(D1 | passphrase | iv), key = D1 | D2[0..8).
SecByteBlock DeriveKey(const SecByteBlock& passphrase, const SecByteBlock& iv)
{
    constexpr size_t kDigest = CryptoPP::Weak::MD5::DIGESTSIZE;
    SecByteBlock digests(2 * kDigest);
    CryptoPP::Weak::MD5 md5;
    md5.Update(passphrase, passphrase.size());
    md5.Update(iv, iv.size());
    md5.Final(digests);
    md5.Update(digests, kDigest);
    md5.Update(passphrase, passphrase.size());
    md5.Update(iv, iv.size());
    md5.Final(digests + kDigest);
    return SecByteBlock(digests, CryptoPP::DES_EDE3::DEFAULT_KEYLENGTH);
}

// A wrong key turns the body into noise, and noise that happens to end in
// valid padding would otherwise be reported as a damaged key instead of a
// wrong passphrase: the plain text must at least be one whole DER SEQUENCE.
bool IsOneDerSequence(const SecByteBlock& der)
{
    if (der.size() < 2 || der[0] != 0x30)
        return false;
    size_t header = 2;
    size_t length = der[1];
    if (length & 0x80) {
        const size_t lengthBytes = length & 0x7F;
        if (lengthBytes == 0 || lengthBytes > 4 || der.size() < 2 + lengthBytes)
            return false;
        length = 0;
        for (size_t i = 0; i < lengthBytes; ++i)
            length = length << 8 | der[2 + i];
        header += lengthBytes;
    }
    return header + length == der.size();
}

SecByteBlock Decrypt(const SecByteBlock& body, const SecByteBlock& iv,
                     PassphraseInterface& passphrases)
{
    for (;;) {
        const SecByteBlock key = DeriveKey(passphrases.GetPassphrase(), iv);
        try {
            CryptoPP::CBC_Mode<CryptoPP::DES_EDE3>::Decryption des(key, key.size(), iv);
            CryptoPP::StreamTransformationFilter filter(des);
            filter.Put(body, body.size());
            filter.MessageEnd();
            SecByteBlock der(static_cast<size_t>(filter.MaxRetrievable()));
            filter.Get(der, der.size());
            if (IsOneDerSequence(der))
                return der;
        } catch (const CryptoPP::InvalidDataFormat&) {
        }
        if (!passphrases.RetryOnWrongPassphrase())
            throw CryptoPP::InvalidArgument("invalid passphrase");
    }
}

}  // namespace

void PrivateKey_OpenSsh::Read(const SecByteBlock& data, PassphraseInterface& passphrases)
{
    if (data.size() > kMaxSize)
        throw CryptoPP::InvalidDataFormat("unexpected data size");

    LineReader lines(data);
    std::string_view begin = lines.Next();
    while (!StartsWith(begin, kBegin))
        begin = lines.Next();
    std::string_view label = begin.substr(kBegin.size());
    label = label.substr(0, label.find(' '));
    std::string algorithm;
    if (label == "RSA")
        algorithm = kSshRsa;
    else if (label == "DSA")
        algorithm = kSshDss;
    else
        throw CryptoPP::InvalidDataFormat("unrecognized algorithm id");

    const PemHeaders headers = ReadHeaders(lines);
    // DEK-Info alone does not make a block encrypted.
    const SecByteBlock iv = headers.hasProcType ? EncryptionIv(headers) : SecByteBlock();
    SecByteBlock der = DecodeBody(lines, headers.firstBodyLine);
    if (headers.hasProcType)
        der = Decrypt(der, iv, passphrases);

    if (!ValidatePrivateKey(algorithm, der))
        throw CryptoPP::InvalidDataFormat("invalid private key data");
    m_algorithm = algorithm;
    m_der.swap(der);
}

}  // namespace SshKeys
