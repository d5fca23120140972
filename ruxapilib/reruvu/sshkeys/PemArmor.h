#pragma once

// The PEM armour of key files (RFC 7468, with RFC 1421's headers):
//
//   text before the block is skipped
//   -----BEGIN <label>-----
//   Header: value            (optional; "Proc-Type" and "DEK-Info" are kept)
//    folded continuation     (a header line starting with blank or TAB)
//   <blank line>             (optional)
//   Base64 lines
//   -----END <label>-----
//
// Lines end at LF, a CR before it is dropped, and trailing blanks are
// trimmed from header and body lines. Characters outside the Base64
// alphabet in the body are ignored.

#include <cryptopp/secblock.h>

#include <string>
#include <string_view>

namespace SshKeys {

struct PemBlock {
    // The words between "-----BEGIN " and the closing dashes:
    // "RSA PRIVATE KEY", "OPENSSH PRIVATE KEY", "PRIVATE KEY", ...
    std::string label;
    // The rest of the "Proc-Type: " and "DEK-Info: " headers; a later
    // header of the same name replaces an earlier one.
    std::string procType;
    std::string dekInfo;
    bool hasProcType = false;
    CryptoPP::SecByteBlock body;
};

// The first block of data whose label does not end in "PARAMETERS" (the
// curve block some tools write before an "EC PRIVATE KEY"). Fails with
// CryptoPP::InvalidDataFormat "premature end of data" when there is no
// BEGIN line, or the data ends inside the headers or the body.
PemBlock ReadPemBlock(const CryptoPP::SecByteBlock& data);

// Whether data has a PEM BEGIN line at the start of some line.
bool HasPemBlock(const CryptoPP::SecByteBlock& data);

inline bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace SshKeys
