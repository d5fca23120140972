/*
 * Recognizes public key files by their text: only the first line is examined, split into a key
 * type, a Base64 field and anything after it. ReadPublicKeyLine accepts the line only when the
 * Base64 decodes to a blob whose leading name equals the type, and IsPublicKeyFile also accepts an
 * RFC 4716 header at the very start.
 */
#include "ruxapilib/reruvu/sshkeys/PublicKeyFile.h"

#include "ruxapilib/reruvu/sshkeys/Base64.h"
#include "ruxapilib/reruvu/sshkeys/BlobReader.h"

#include <string_view>

namespace SshKeys {

bool ReadPublicKeyLine(const CryptoPP::SecByteBlock& data, CryptoPP::SecByteBlock& blob)
{
    std::string_view line(reinterpret_cast<const char*>(data.data()), data.size());
    // With no newline, the whole data counts as the first line.
    line = line.substr(0, line.find('\n'));
    const size_t typeEnd = line.find(' ');
    // No space, or a space in the first position, means there is no key type.
    if (typeEnd == std::string_view::npos || typeEnd == 0)
        return false;
    const std::string_view type = line.substr(0, typeEnd);
    std::string_view base64 = line.substr(typeEnd + 1);
    // The Base64 ends at the first space, tab or carriage return, dropping the comment and a CRLF
    // line end.
    base64 = base64.substr(0, base64.find_first_of(" \t\r"));
    if (!IsBase64Text(base64))
        return false;

    CryptoPP::SecByteBlock decoded = DecodeBase64(base64);
    // A blob too short to hold its name string throws; that is turned into false rather than
    // passed on.
    try {
        BlobReader reader(decoded.data(), decoded.size(), "short public key blob");
        std::string name;
        reader.ReadString(name);
        if (name != type)
            return false;
    } catch (const CryptoPP::InvalidDataFormat&) {
        return false;
    }
    // blob is changed only on success; on any false it keeps its old content.
    blob.swap(decoded);
    return true;
}

bool IsPublicKeyFile(const CryptoPP::SecByteBlock& data)
{
    static constexpr std::string_view kRfc4716Begin = "---- BEGIN SSH2 PUBLIC KEY ----";
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    CryptoPP::SecByteBlock blob;
    // The RFC 4716 header is compared only as a prefix at offset 0; the blob filled by the line
    // check is discarded.
    return text.substr(0, kRfc4716Begin.size()) == kRfc4716Begin || ReadPublicKeyLine(data, blob);
}

}  // namespace SshKeys
