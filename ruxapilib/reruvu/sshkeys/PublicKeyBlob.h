#pragma once

// Public keys on the SSH wire (RFC 4253 section 6.6):
//   "ssh-rsa": string name, mpint e, mpint n
//   "ssh-dss": string name, mpint p, mpint q, mpint g, mpint y

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <cryptopp/gfpcrypt.h>
#include <cryptopp/rsa.h>
#include <cryptopp/secblock.h>

#include <cstdint>

namespace SshKeys {

constexpr const char* kSshRsa = "ssh-rsa";
constexpr const char* kSshDss = "ssh-dss";

struct PublicKeyDetails {
    ascstring algorithm;
    // Bits of n ("ssh-rsa") or of p ("ssh-dss").
    std::uint32_t bits = 0;
    // MD5 of the whole blob, "aa:bb:...:ff".
    ascstring md5Fingerprint;
    // SHA-1 of the whole blob in Bubble Babble, "xesef-...-xux".
    ascstring sha1BubbleBabble;
};

// Reads the name and the key size of an "ssh-rsa" or "ssh-dss" blob (the
// rest of a DSA blob is not read) and fingerprints the whole blob.
// Throws CryptoPP::InvalidDataFormat "unsupported public key algorithm" for
// any other name, and "insufficient data for key blob" when the blob ends
// inside a field it reads.
PublicKeyDetails ParsePublicKeyBlob(const CryptoPP::SecByteBlock& blob);

CryptoPP::SecByteBlock BuildRsaPublicKeyBlob(const CryptoPP::RSAFunction& key);
CryptoPP::SecByteBlock BuildDsaPublicKeyBlob(const CryptoPP::DL_GroupParameters_IntegerBased& group,
                                             const CryptoPP::Integer& y);

// From a loaded DSA private key of either the standard or the generic
// group type; y is computed from x.
template <class GroupParameters>
CryptoPP::SecByteBlock BuildDsaPublicKeyBlob(
    const CryptoPP::DL_PrivateKey_GFP<GroupParameters>& key)
{
    const GroupParameters& group = key.GetGroupParameters();
    return BuildDsaPublicKeyBlob(group, group.ExponentiateBase(key.GetPrivateExponent()));
}

// The Bubble Babble encoding of any bytes ("" gives "xexax").
ascstring BubbleBabble(const CryptoPP::byte* data, size_t length);

}  // namespace SshKeys
