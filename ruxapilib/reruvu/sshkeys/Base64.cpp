/*
 * Converts between bytes and single-line padded base64 with Crypto++ filters. IsBase64Text is the
 * guard for DecodeBase64, whose decoder drops any foreign characters.
 */
#include "ruxapilib/reruvu/sshkeys/Base64.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

namespace SshKeys {

bool IsBase64Text(std::string_view text)
{
    // Only the character set is tested; the position of '=' and the text length are not checked.
    return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
           std::string_view::npos;
}

CryptoPP::SecByteBlock DecodeBase64(std::string_view text)
{
    CryptoPP::Base64Decoder decoder;
    decoder.Put(reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
    decoder.MessageEnd();
    // After MessageEnd the decoder holds all of its output, so MaxRetrievable gives its exact
    // size.
    CryptoPP::SecByteBlock decoded(static_cast<size_t>(decoder.MaxRetrievable()));
    decoder.Get(decoded, decoded.size());
    return decoded;
}

std::string EncodeBase64(const CryptoPP::byte* data, std::size_t length)
{
    std::string text;
    CryptoPP::ArraySource(data, length, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
}

}  // namespace SshKeys
