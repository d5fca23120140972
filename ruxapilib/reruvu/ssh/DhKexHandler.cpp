#include "ruxapilib/reruvu/ssh/DhKexHandler.h"

#include "ruxapilib/reruvu/ssh/KexInitPacket.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "ruxapilib/reruvu/ssh/VersionInfo.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/filters.h>

using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

namespace SSH {

namespace {

const char kGroup1[] = "diffie-hellman-group1-sha1";
const char kGroup14[] = "diffie-hellman-group14-sha1";
const char kGroupExchange[] = "diffie-hellman-group-exchange-sha1";

// RFC 2409 section 6.2: 2^1024 - 2^960 - 1 + 2^64 * ([2^894 pi] + 129093).
const char kOakleyGroup2Hex[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF"
    "h";

// RFC 3526 section 3: 2^2048 - 2^1984 - 1 + 2^64 * ([2^1918 pi] + 124476).
const char kModpGroup14Hex[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AACAA68FFFFFFFFFFFFFFFF"
    "h";

// Parsed once per process, on first use, so no connection pays for it and
// no static initialisation order is involved.
const Integer& OakleyGroup2Prime()
{
    static const Integer prime(kOakleyGroup2Hex);
    return prime;
}

const Integer& ModpGroup14Prime()
{
    static const Integer prime(kModpGroup14Hex);
    return prime;
}

// RFC 4253 section 8: public values outside [2, p-2] are never sent or
// accepted (1 and p-1 would give away the shared secret).
bool InOpenRange(const Integer& value, const Integer& p)
{
    return value > Integer::One() && value < p - Integer::One();
}

[[noreturn]] void GroupInvalid()
{
    throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED,
                            "server-proposed DH group parameters did not validate");
}

void WriteKexInit(CryptoPP::BufferedTransformation& out, const KexInitPacket& packet)
{
    std::string payload;
    CryptoPP::StringSink sink(payload);
    packet.Encode(sink);
    WriteString(out, payload);
}

}  // namespace

const char* DhKexHandler::SupportedMethods()
{
    return "diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
}

const Integer* DhKexHandler::FixedGroupPrime(const std::string& method)
{
    if (method == kGroup14)
        return &ModpGroup14Prime();
    if (method == kGroup1)
        return &OakleyGroup2Prime();
    return nullptr;
}

DhKexHandler::DhKexHandler() : m_methods(SupportedMethods()) {}

DhKexHandler::~DhKexHandler() = default;

void DhKexHandler::SetMethods(const std::string& list)
{
    if (!IsValidNameList(list, SupportedMethods()))
        throw CryptoPP::InvalidArgument("DhKexHandler::SetMethods(): invalid method list");
    m_methods = list;
}

void DhKexHandler::ChooseGroup(const std::string& method)
{
    m_domain.reset();
    m_x.CleanNew(0);
    m_e = m_f = m_p = m_g = Integer::Zero();
    m_groupExchange = false;
    m_oldStyleRequest = false;

    if (const Integer* prime = FixedGroupPrime(method))
        m_domain = std::make_unique<CryptoPP::DH>(*prime, Integer::Two());
    else if (method == kGroupExchange)
        m_groupExchange = true;
    else
        throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "DhKexHandler: key exchange algorithm unsupported");
}

bool DhKexHandler::SetGroup(const Integer& p, const Integer& g)
{
    // Level 1 checks the shape of the group (odd p, 1 < g < p) but not that
    // g generates the subgroup of quadratic residues: servers' moduli files
    // commonly use generators that do not.
    std::unique_ptr<CryptoPP::DH> domain;
    try {
        // Building the domain already refuses some malformed groups (an
        // even p); those fail validation like the rest.
        domain = std::make_unique<CryptoPP::DH>(p, g);
        if (!domain->GetGroupParameters().Validate(transportState->rng, 1))
            return false;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
    m_domain = std::move(domain);
    return true;
}

void DhKexHandler::GenerateKeyPair()
{
    m_x.CleanNew(m_domain->PrivateKeyLength());
    SecByteBlock e(m_domain->PublicKeyLength());
    m_domain->GenerateKeyPair(transportState->rng, m_x, e);
    m_e.Decode(e, e.size());
    // Only a degenerate group (g = p-1, say) can put e at 1 or p-1.
    if (!InOpenRange(m_e, m_domain->GetGroupParameters().GetModulus()))
        GroupInvalid();
}

Integer DhKexHandler::Agree(const Integer& peerPublic)
{
    const Integer& p = m_domain->GetGroupParameters().GetModulus();
    if (!InOpenRange(peerPublic, p))
        throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED, "invalid DH value");

    SecByteBlock encoded(m_domain->PublicKeyLength());
    peerPublic.Encode(encoded, encoded.size());
    SecByteBlock agreed(m_domain->AgreedValueLength());
    // Crypto++'s own check of the peer's value assumes the group of order
    // (p-1)/2. That holds for the two fixed groups, whose generator 2 is a
    // quadratic residue, but a server's own group may use a generator of the
    // whole group, where half of the valid values would be refused: there
    // the range check above is the check.
    const bool agreedOk = m_domain->Agree(agreed, m_x, encoded, !m_groupExchange);
    // x has served its one purpose.
    m_x.CleanNew(0);
    if (!agreedOk)
        throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED, "invalid DH value");
    return Integer(agreed, agreed.size());
}

SecByteBlock DhKexHandler::ExchangeHash(const VersionInfo& clientVersion, const VersionInfo& serverVersion,
                                        const KexInitPacket& clientKexInit, const KexInitPacket& serverKexInit,
                                        const SecByteBlock& hostKey, const Integer& e, const Integer& f,
                                        const Integer& K)
{
    SecByteBlock H(m_hash.DigestSize());
    CryptoPP::HashFilter hashed(m_hash, new CryptoPP::ArraySink(H, H.size()));
    WriteString(hashed, clientVersion.fullLine);
    WriteString(hashed, serverVersion.fullLine);
    WriteKexInit(hashed, clientKexInit);
    WriteKexInit(hashed, serverKexInit);
    WriteString(hashed, hostKey);
    if (m_groupExchange) {
        if (!m_oldStyleRequest)
            WriteUint32(hashed, m_min);
        WriteUint32(hashed, m_n);
        if (!m_oldStyleRequest)
            WriteUint32(hashed, m_max);
        WriteMpint(hashed, m_p);
        WriteMpint(hashed, m_g);
    }
    WriteMpint(hashed, e);
    WriteMpint(hashed, f);
    WriteMpint(hashed, K);
    hashed.MessageEnd();
    return H;
}

}  // namespace SSH
