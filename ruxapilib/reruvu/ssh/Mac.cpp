/*
 * Maps MAC names to table rows and builds the keyed HMAC a row names, then computes and checks
 * per-packet MACs with the sequence number in front. SetAlgorithm derives the key from the key
 * exchange output, while SetAlgorithmWithKey takes one ready-made. Both end in Install, which
 * replaces the hash and the row together. A null hash stands for "none", and then every method
 * does nothing or reports success.
 */
#include "ruxapilib/reruvu/ssh/Mac.h"

#include "ruxapilib/reruvu/ssh/AlgorithmTable.h"

#include "ruxapilib/reruvu/ssh/KeyDerivation.h"

// Lets Crypto++ offer MD5, which it keeps in its Weak namespace, for the hmac-md5 rows.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/misc.h>
#include <cryptopp/sha.h>
#include <cryptopp/trunhash.h>

#include <iterator>

using CryptoPP::HashTransformation;
using CryptoPP::SecByteBlock;

namespace SSH {

namespace {

// The -96 algorithms keep the first 12 bytes of the HMAC.
constexpr unsigned int kTruncatedMacSize = 12;
// Old servers (PeerHasShortHmacKeys) key HMAC-SHA1 with this many bytes.
constexpr size_t kShortHmacKeyLength = 16;

using MacFactory = std::unique_ptr<HashTransformation> (*)(const SecByteBlock& key);

// The key length is whatever the block holds.
template <class Hash>
std::unique_ptr<HashTransformation> MakeHmac(const SecByteBlock& key)
{
    return std::make_unique<CryptoPP::HMAC<Hash>>(key, key.size());
}

template <class Hash>
std::unique_ptr<HashTransformation> MakeTruncatedHmac(const SecByteBlock& key)
{
    return std::make_unique<CryptoPP::TruncatedHashTemplate<CryptoPP::HMAC<Hash>>>(key, key.size(),
                                                                                    kTruncatedMacSize);
}

}  // namespace

// A keyLength of 0 means no key is derived for that row.
struct Mac::Spec
{
    const char* name;
    size_t keyLength;
    bool shortKeyForOldPeers;
    bool encryptThenMac;
    MacFactory make;  // null for "none"
};

namespace {

using CryptoPP::SHA1;
using CryptoPP::SHA256;
using CryptoPP::SHA512;
using CryptoPP::Weak::MD5;

// "none" must stay last, because the constructor takes the last row as its starting state.
const Mac::Spec kMacs[] = {
    {"hmac-sha2-256-etm@openssh.com", 32, false, true, MakeHmac<SHA256>},
    {"hmac-sha2-512-etm@openssh.com", 64, false, true, MakeHmac<SHA512>},
    {"hmac-sha1-etm@openssh.com", 20, false, true, MakeHmac<SHA1>},
    {"hmac-sha2-256", 32, false, false, MakeHmac<SHA256>},
    {"hmac-sha2-512", 64, false, false, MakeHmac<SHA512>},
    {"hmac-sha1", 20, true, false, MakeHmac<SHA1>},
    {"hmac-sha1-96", 20, true, false, MakeTruncatedHmac<SHA1>},
    {"hmac-md5", 16, false, false, MakeHmac<MD5>},
    {"hmac-md5-96", 16, false, false, MakeTruncatedHmac<MD5>},
    {"none", 0, false, false, nullptr},
};

// The throw comes before any member changes, so an unknown name leaves the current configuration
// intact.
const Mac::Spec& RequireMac(std::string_view name)
{
    const Mac::Spec* spec = FindAlgorithm(kMacs, name);
    if (spec == nullptr)
        throw CryptoPP::InvalidArgument("SSH::Mac: unsupported MAC algorithm");
    return *spec;
}

}  // namespace

const char* Mac::SupportedAlgorithms()
{
    // Built once, on the first call; the pointer stays valid for the program's life.
    static const std::string names = AlgorithmNames(kMacs);
    return names.c_str();
}

bool Mac::IsSupported(std::string_view name)
{
    return FindAlgorithm(kMacs, name) != nullptr;
}

Mac::Mac() : m_spec(&kMacs[std::size(kMacs) - 1]), m_name(m_spec->name) {}

Mac::~Mac() = default;

void Mac::SetAlgorithm(const std::string& name, HashTransformation& hash, const CryptoPP::Integer& K,
                       const SecByteBlock& H, const SecByteBlock& sessionId, int direction,
                       const VersionInfo& peerVersion)
{
    const Spec& spec = RequireMac(name);
    SecByteBlock key;
    if (spec.keyLength != 0) {
        // Example: hmac-sha1 and hmac-sha1-96 get 16 derived bytes instead of 20 for such a peer;
        // the etm variant never shortens.
        const size_t keyLength = spec.shortKeyForOldPeers && PeerHasShortHmacKeys(peerVersion) ? kShortHmacKeyLength
                                                                                                : spec.keyLength;
        // KeyLetter gives 'E' or 'F' and throws for any other direction before state changes.
        key = DeriveKey(hash, K, H, sessionId, KeyLetter(MAC_KEY_LETTER, direction), keyLength);
    }
    Install(spec, key);
}

void Mac::SetAlgorithmWithKey(const std::string& name, const SecByteBlock& key)
{
    Install(RequireMac(name), key);
}

void Mac::Install(const Spec& spec, const SecByteBlock& key)
{
    // The assignment releases the old hash; the new one starts with no data fed.
    m_hash = spec.make ? spec.make(key) : nullptr;
    m_spec = &spec;
    m_name = spec.name;
}

unsigned int Mac::MacSize() const
{
    return m_hash ? m_hash->DigestSize() : 0;
}

bool Mac::EncryptThenMac() const
{
    return m_spec->encryptThenMac;
}

void Mac::Start(CryptoPP::word32 sequence)
{
    if (!m_hash)
        return;
    // The sequence goes in as four big-endian bytes, e.g. 1 as 00 00 00 01.
    CryptoPP::byte number[4];
    CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, number, sequence);
    m_hash->Update(number, sizeof number);
}

void Mac::Update(const CryptoPP::byte* data, size_t size)
{
    if (m_hash)
        m_hash->Update(data, size);
}

bool Mac::Check(const CryptoPP::byte* mac)
{
    // Check consumes everything fed since Start.
    return !m_hash || m_hash->Verify(mac);
}

void Mac::Generate(CryptoPP::word32 sequence, const CryptoPP::byte* data, size_t size, CryptoPP::byte* mac)
{
    if (!m_hash)
        return;
    Start(sequence);
    m_hash->Update(data, size);
    m_hash->Final(mac);
}

bool Mac::Verify(CryptoPP::word32 sequence, const CryptoPP::byte* data, size_t size, const CryptoPP::byte* mac)
{
    // This goes through the guarded step methods, so for "none" it returns true without any hash.
    Start(sequence);
    Update(data, size);
    return Check(mac);
}

}  // namespace SSH
