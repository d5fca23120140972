#include "ruxapilib/reruvu/ssh/Mac.h"

#include "ruxapilib/reruvu/ssh/KeyDerivation.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>
#include <cryptopp/trunhash.h>

using CryptoPP::HashTransformation;
using CryptoPP::SecByteBlock;

namespace SSH {

namespace {

constexpr unsigned int kTruncatedMacSize = 12;
// Old servers (PeerHasShortHmacKeys) key HMAC-SHA1 with this many bytes.
constexpr size_t kShortHmacKeyLength = 16;

template <class Hash>
std::unique_ptr<HashTransformation> MakeHmac(const SecByteBlock& key)
{
    return std::make_unique<CryptoPP::HMAC<Hash>>(key, key.size());
}

template <class Hash>
std::unique_ptr<HashTransformation> MakeTruncatedHmac(const SecByteBlock& key)
{
    return std::make_unique<CryptoPP::TruncatedHashTemplate<CryptoPP::HMAC<Hash>>>(
        key, key.size(), kTruncatedMacSize);
}

struct MacSpec
{
    const char* name;
    size_t keyLength;
    bool shortKeyForOldPeers;
    std::unique_ptr<HashTransformation> (*make)(const SecByteBlock& key);  // null for "none"
};

const MacSpec kMacs[] = {
    {"hmac-sha1", 20, true, MakeHmac<CryptoPP::SHA1>},
    {"hmac-sha1-96", 20, true, MakeTruncatedHmac<CryptoPP::SHA1>},
    {"hmac-md5", 16, false, MakeHmac<CryptoPP::Weak::MD5>},
    {"hmac-md5-96", 16, false, MakeTruncatedHmac<CryptoPP::Weak::MD5>},
    {"none", 0, false, nullptr},
};

const MacSpec* FindMac(std::string_view name)
{
    for (const MacSpec& spec : kMacs)
        if (name == spec.name)
            return &spec;
    return nullptr;
}

const MacSpec& RequireMac(std::string_view name)
{
    const MacSpec* spec = FindMac(name);
    if (spec == nullptr)
        throw CryptoPP::InvalidArgument("SSH::Mac: unsupported MAC algorithm");
    return *spec;
}

std::unique_ptr<HashTransformation> MakeMac(const MacSpec& spec, const SecByteBlock& key)
{
    if (spec.make == nullptr)
        return std::make_unique<CryptoPP::NullHash>();
    return spec.make(key);
}

}  // namespace

const char* Mac::SupportedAlgorithms()
{
    return "hmac-sha1,hmac-sha1-96,hmac-md5,hmac-md5-96,none";
}

bool Mac::IsSupported(std::string_view name)
{
    return FindMac(name) != nullptr;
}

Mac::Mac(CryptoPP::BufferedTransformation* attachment)
    : ProxyFilter(std::make_unique<CryptoPP::OpaqueFilter>().release(), 0, 0, attachment),
      m_hash(std::make_unique<CryptoPP::NullHash>()),
      m_name("none")
{
}

Mac::~Mac()
{
    // The inner filter refers to m_hash, which as a member of this class
    // would otherwise go first.
    SetFilter(nullptr);
}

void Mac::SetAlgorithm(const std::string& name, HashTransformation& hash,
                       const CryptoPP::Integer& K, const SecByteBlock& H,
                       const SecByteBlock& sessionId, int direction, bool generate,
                       const VersionInfo& peerVersion)
{
    const MacSpec& spec = RequireMac(name);
    SecByteBlock key;
    if (spec.keyLength != 0) {
        const size_t keyLength = spec.shortKeyForOldPeers && PeerHasShortHmacKeys(peerVersion)
                                     ? kShortHmacKeyLength
                                     : spec.keyLength;
        key = DeriveKey(hash, K, H, sessionId, KeyLetter(MAC_KEY_LETTER, direction), keyLength);
    }
    Install(MakeMac(spec, key), generate, spec.name);
}

void Mac::SetAlgorithmWithKey(const std::string& name, const SecByteBlock& key, bool generate)
{
    const MacSpec& spec = RequireMac(name);
    Install(MakeMac(spec, key), generate, spec.name);
}

void Mac::Install(std::unique_ptr<HashTransformation> mac, bool generate, const char* name)
{
    // The new inner filter is in place before the old hash goes, so the
    // inner filter never refers to a deleted hash.
    std::unique_ptr<CryptoPP::Filter> inner;
    CryptoPP::HashVerificationFilter* verifier = nullptr;
    if (mac->DigestSize() == 0) {
        inner = std::make_unique<CryptoPP::OpaqueFilter>();
    } else if (generate) {
        inner = std::make_unique<CryptoPP::HashFilter>(*mac);
    } else {
        auto filter = std::make_unique<CryptoPP::HashVerificationFilter>(
            *mac, nullptr, CryptoPP::HashVerificationFilter::HASH_AT_BEGIN);
        verifier = filter.get();
        inner = std::move(filter);
    }
    SetFilter(inner.release());
    m_verifier = verifier;
    m_hash = std::move(mac);
    m_name = name;
}

void Mac::LastPut(const CryptoPP::byte*, size_t)
{
    m_filter->MessageEnd();
}

unsigned int Mac::MacSize() const
{
    return m_hash->DigestSize();
}

bool Mac::Verified() const
{
    if (m_verifier != nullptr)
        return m_verifier->GetLastResult();
    return m_hash->DigestSize() == 0;
}

}  // namespace SSH
