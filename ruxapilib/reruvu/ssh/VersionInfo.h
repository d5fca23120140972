#pragma once

// The fields of an SSH identification line ("SSH-protoversion-softwareversion
// SP comments", RFC 4253 section 4.2) and the checks made on the peer's.

#include <string>

namespace SSH {

struct VersionInfo
{
    std::string protoVersion;
    std::string softwareVersion;
    std::string comments;
    std::string fullLine;  // from "SSH-" on, without CR LF
};

// This side's line: "SSH-2.0-1.82 reruvu: <app>" ("9.99" instead of "1.82"
// when highVersionFlag is set), the application text trimmed of spaces.
// Throws CryptoPP::InvalidDataFormat when the text holds a byte outside
// 0x20..0x7E, is empty after trimming, or makes the line longer than 253.
VersionInfo BuildVersionInfo(const std::string& appNameAndVersion, bool highVersionFlag);

// Whether the peer's comments name this library: exactly "reruvu", or
// "reruvu" followed by a space or ASCII punctuation and more.
bool PeerRunsSameLibrary(const VersionInfo& peer);

// Whether the peer is one of the old servers that key HMAC-SHA1 with 16
// bytes instead of 20; the engine then does the same towards it.
bool PeerHasShortHmacKeys(const VersionInfo& peer);

}  // namespace SSH
