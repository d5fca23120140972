/*
 * Builds this side's identification line from the application's name and version, and reads the
 * peer's identification for library and compatibility checks.
 */
#include "ruxapilib/reruvu/ssh/VersionInfo.h"

#include <cryptopp/cryptlib.h>

#include <initializer_list>

namespace SSH {

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool StartsWithAny(const std::string& text, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes)
        if (StartsWith(text, prefix))
            return true;
    return false;
}

bool IsAsciiPunctuationOrSpace(unsigned char c)
{
    return (c >= 0x20 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

}  // namespace

VersionInfo BuildVersionInfo(const std::string& appNameAndVersion, bool highVersionFlag)
{
    // Only printable ASCII from 0x20 to 0x7E may appear, so the line cannot carry control
    // characters such as CR or LF.
    for (unsigned char c : appNameAndVersion)
        if (c < 0x20 || c > 0x7E)
            throw CryptoPP::InvalidDataFormat("appNameAndVersion contains invalid characters");

    const size_t first = appNameAndVersion.find_first_not_of(' ');
    if (first == std::string::npos)
        throw CryptoPP::InvalidDataFormat("appNameAndVersion must not be empty");
    const size_t last = appNameAndVersion.find_last_not_of(' ');
    // For example, "  app 1.0 " trims to "app 1.0" and gives the line "SSH-2.0-1.82 reruvu: app
    // 1.0". The software version is "9.99" instead when highVersionFlag is set.
    const std::string app = appNameAndVersion.substr(first, last - first + 1);

    VersionInfo own;
    own.protoVersion = "2.0";
    own.softwareVersion = highVersionFlag ? "9.99" : "1.82";
    own.comments = "reruvu: " + app;
    own.fullLine = "SSH-" + own.protoVersion + "-" + own.softwareVersion + " " + own.comments;
    // 253 plus CR LF is the 255 that RFC 4253 allows.
    if (own.fullLine.size() > 253)
        throw CryptoPP::InvalidDataFormat("appNameAndVersion is too large");
    return own;
}

bool PeerRunsSameLibrary(const VersionInfo& peer)
{
    const std::string& c = peer.comments;
    if (c == "reruvu")
        return true;
    // The prefix must be followed by punctuation or a space: "reruvu-x" matches, while "reruvux"
    // does not.
    return c.size() > 6 && StartsWith(c, "reruvu") && IsAsciiPunctuationOrSpace(c[6]);
}

bool PeerHasShortHmacKeys(const VersionInfo& peer)
{
    if (!StartsWithAny(peer.comments, {"SSH Secure Shell", "F-SECURE SSH"}))
        return false;
    const std::string& v = peer.softwareVersion;
    // "2.2.3" matches through "2.2.", while "2.3.1" does not, because of the 2.3 versions only
    // "2.3.0" exactly is listed.
    return StartsWithAny(v, {"2.3.0", "2.2.", "2.1.", "2.0."}) || v == "2.2" || v == "2.1" ||
           v == "2.0";
}

}  // namespace SSH
