/*
 * Keeps a table of key exchange methods, each naming its kind of group, its hash and, where
 * needed, a fixed prime or a curve. From the chosen row it builds the round's hash and key
 * agreement. ChooseMethod opens every round and clears the previous round's group and agreement.
 * For group exchange no agreement exists until SetGroup accepts a server's p and g. ExchangeHash
 * needs the agreement to hold both public values, and it orders the fields client first whichever
 * side computes it.
 */
#include "ruxapilib/reruvu/ssh/DhKexHandler.h"

#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "ruxapilib/reruvu/ssh/VersionInfo.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/dh.h>
#include <cryptopp/filters.h>
#include <cryptopp/oids.h>
#include <cryptopp/sha.h>

#include <iterator>

using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

namespace SSH {

namespace {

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

// RFC 3526 section 5: 2^4096 - 2^4032 - 1 + 2^64 * ([2^3966 pi] + 240904).
const char kModpGroup16Hex[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
    "A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
    "D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
    "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
    "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8"
    "DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D99B2964FA090C3A2"
    "233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
    "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C934063199FFFFFFFFFFFFFFFF"
    "h";

// RFC 3526 section 7: 2^8192 - 2^8128 - 1 + 2^64 * ([2^8062 pi] + 4743158).
const char kModpGroup18Hex[] =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AAAC42DAD33170D04507A33"
    "A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864"
    "D87602733EC86A64521F2B18177B200CBBE117577A615D6C770988C0BAD946E2"
    "08E24FA074E5AB3143DB5BFCE0FD108E4B82D120A92108011A723C12A787E6D7"
    "88719A10BDBA5B2699C327186AF4E23C1A946834B6150BDA2583E9CA2AD44CE8"
    "DBBBC2DB04DE8EF92E8EFC141FBECAA6287C59474E6BC05D99B2964FA090C3A2"
    "233BA186515BE7ED1F612970CEE2D7AFB81BDD762170481CD0069127D5B05AA9"
    "93B4EA988D8FDDC186FFB7DC90A6C08F4DF435C93402849236C3FAB4D27C7026"
    "C1D4DCB2602646DEC9751E763DBA37BDF8FF9406AD9E530EE5DB382F413001AE"
    "B06A53ED9027D831179727B0865A8918DA3EDBEBCF9B14ED44CE6CBACED4BB1B"
    "DB7F1447E6CC254B332051512BD7AF426FB8F401378CD2BF5983CA01C64B92EC"
    "F032EA15D1721D03F482D7CE6E74FEF6D55E702F46980C82B5A84031900B1C9E"
    "59E7C97FBEC7E8F323A97A7E36CC88BE0F1D45B7FF585AC54BD407B22B4154AA"
    "CC8F6D7EBF48E1D814CC5ED20F8037E0A79715EEF29BE32806A1D58BB7C5DA76"
    "F550AA3D8A1FBFF0EB19CCB1A313D55CDA56C9EC2EF29632387FE8D76E3C0468"
    "043E8F663F4860EE12BF2D5B0B7474D6E694F91E6DBE115974A3926F12FEE5E4"
    "38777CB6A932DF8CD8BEC4D073B931BA3BC832B68D9DD300741FA7BF8AFC47ED"
    "2576F6936BA424663AAB639C5AE4F5683423B4742BF1C978238F16CBE39D652D"
    "E3FDB8BEFC848AD922222E04A4037C0713EB57A81A23F0C73473FC646CEA306B"
    "4BCBC8862F8385DDFA9D4B7FA2C087E879683303ED5BDD3A062B3CF5B3A278A6"
    "6D2A13F83F44F82DDF310EE074AB6A364597E899A0255DC164F31CC50846851D"
    "F9AB48195DED7EA1B1D510BD7EE74D73FAF36BC31ECFA268359046F4EB879F92"
    "4009438B481C6CD7889A002ED5EE382BC9190DA6FC026E479558E4475677E9AA"
    "9E3050E2765694DFC81F56E880B96E7160C980DD98EDD3DFFFFFFFFFFFFFFFFF"
    "h";

// Parsed once per process, on first use, so no connection pays for it and
// no static initialisation order is involved.
template <const char* Hex>
const Integer& Prime()
{
    // A function-local static is built on the first call, and C++11 makes that initialisation
    // thread-safe. Each prime string gets its own instantiation, so both group14 rows share one
    // parsed Integer.
    static const Integer prime(Hex);
    return prime;
}

// A plain function per hash type lets a table row hold it as a pointer. Each call yields a fresh
// object, so one round's hash state never reaches the next.
template <class Hash>
std::unique_ptr<CryptoPP::HashTransformation> NewHash()
{
    return std::make_unique<Hash>();
}

// Says which optional Method fields apply: prime only for FIXED, curve only for NIST_CURVE, and
// neither for EXCHANGE or CURVE25519, whose rows hold null there.
enum class Group { FIXED, EXCHANGE, NIST_CURVE, CURVE25519 };

struct Method
{
    const char* name;
    Group group;
    std::unique_ptr<CryptoPP::HashTransformation> (*newHash)();
    const Integer& (*prime)();  // FIXED
    CryptoPP::OID (*curve)();   // NIST_CURVE
};

// In the client's order of preference.
const Method kMethods[] = {
    {"curve25519-sha256", Group::CURVE25519, NewHash<CryptoPP::SHA256>, nullptr, nullptr},
    {"curve25519-sha256@libssh.org", Group::CURVE25519, NewHash<CryptoPP::SHA256>, nullptr, nullptr},
    {"ecdh-sha2-nistp256", Group::NIST_CURVE, NewHash<CryptoPP::SHA256>, nullptr, CryptoPP::ASN1::secp256r1},
    {"ecdh-sha2-nistp384", Group::NIST_CURVE, NewHash<CryptoPP::SHA384>, nullptr, CryptoPP::ASN1::secp384r1},
    {"ecdh-sha2-nistp521", Group::NIST_CURVE, NewHash<CryptoPP::SHA512>, nullptr, CryptoPP::ASN1::secp521r1},
    {"diffie-hellman-group-exchange-sha256", Group::EXCHANGE, NewHash<CryptoPP::SHA256>, nullptr, nullptr},
    {"diffie-hellman-group16-sha512", Group::FIXED, NewHash<CryptoPP::SHA512>, Prime<kModpGroup16Hex>, nullptr},
    {"diffie-hellman-group18-sha512", Group::FIXED, NewHash<CryptoPP::SHA512>, Prime<kModpGroup18Hex>, nullptr},
    {"diffie-hellman-group14-sha256", Group::FIXED, NewHash<CryptoPP::SHA256>, Prime<kModpGroup14Hex>, nullptr},
    {"diffie-hellman-group14-sha1", Group::FIXED, NewHash<CryptoPP::SHA1>, Prime<kModpGroup14Hex>, nullptr},
    {"diffie-hellman-group-exchange-sha1", Group::EXCHANGE, NewHash<CryptoPP::SHA1>, nullptr, nullptr},
    {"diffie-hellman-group1-sha1", Group::FIXED, NewHash<CryptoPP::SHA1>, Prime<kOakleyGroup2Hex>, nullptr},
};

// Linear search with exact, case-sensitive comparison. The returned pointer is into the static
// table and stays valid for the process; an unknown name gives null.
const Method* FindMethod(const std::string& name)
{
    for (const Method& method : kMethods)
        if (name == method.name)
            return &method;
    return nullptr;
}

}  // namespace

const char* DhKexHandler::SupportedMethods()
{
    static const std::string list = [] {
        std::string names;
        for (const Method& method : kMethods)
            names += (names.empty() ? "" : ",") + std::string(method.name);
        return names;
    }();
    return list.c_str();
}

const Integer* DhKexHandler::FixedGroupPrime(const std::string& method)
{
    const Method* found = FindMethod(method);
    // The group is checked before prime() is called, because the prime pointer is null for every
    // other kind of row. The address returned is that of the static in Prime, so it never dangles.
    return found && found->group == Group::FIXED ? &found->prime() : nullptr;
}

// The hash starts as SHA-1 so that Hash() has an object to return before the first ChooseMethod.
DhKexHandler::DhKexHandler() : m_methods(SupportedMethods()), m_hash(NewHash<CryptoPP::SHA1>()) {}

DhKexHandler::~DhKexHandler() = default;

void DhKexHandler::SetMethods(const std::string& list)
{
    if (!IsValidNameList(list, SupportedMethods()))
        throw CryptoPP::InvalidArgument("DhKexHandler::SetMethods(): invalid method list");
    m_methods = list;
}

void DhKexHandler::ChooseMethod(const std::string& name)
{
    // The reset comes before the lookup, so even an unsupported name that throws leaves no
    // agreement from the last round, and HasGroup is false afterwards.
    m_agreement.reset();
    m_p = m_g = Integer::Zero();
    m_groupExchange = false;
    m_oldStyleRequest = false;

    const Method* method = FindMethod(name);
    if (!method)
        throw CryptoPP::Exception(CryptoPP::Exception::OTHER_ERROR, "DhKexHandler: key exchange algorithm unsupported");
    m_hash = method->newHash();
    // transportState must already be set; it is dereferenced here without a check.
    CryptoPP::RandomNumberGenerator& rng = transportState->rng;
    switch (method->group) {
    case Group::FIXED:
        m_agreement = NewModpAgreement(rng, method->prime(), Integer::Two(), true);
        break;
    case Group::EXCHANGE:
        // No agreement is built: HasGroup stays false, which is how the client's Process knows to
        // read the next message as GEX_GROUP.
        m_groupExchange = true;
        break;
    case Group::NIST_CURVE:
        m_agreement = NewEcdhAgreement(rng, method->curve());
        break;
    case Group::CURVE25519:
        m_agreement = NewX25519Agreement(rng);
        break;
    }
}

bool DhKexHandler::SetGroup(const Integer& p, const Integer& g)
{
    // Level 1 checks the shape of the group (odd p, 1 < g < p) but not that
    // g generates the subgroup of quadratic residues: servers' moduli files
    // commonly use generators that do not, so the agreement checks the
    // peer's value by its range only.
    try {
        // Building the domain already refuses some malformed groups (an
        // even p); those fail validation like the rest.
        const CryptoPP::DH domain(p, g);
        if (!domain.GetGroupParameters().Validate(transportState->rng, 1))
            return false;
    } catch (const CryptoPP::Exception&) {
        // Any exception from building or validating the domain turns into false, so the caller can
        // disconnect. In that case m_p, m_g and the agreement are left as they were.
        return false;
    }
    // Stored only after validation, because ExchangeHash writes both values into H for group
    // exchange.
    m_p = p;
    m_g = g;
    m_agreement = NewModpAgreement(transportState->rng, p, g, false);
    return true;
}

// Both sides must hash the same bytes: each field is taken from own or peer state by role, so the
// client's version line always comes first. For example, a client passes ownVersion first, while a
// server passes peerVersion first.
SecByteBlock DhKexHandler::ExchangeHash(const TransportState& state, const SecByteBlock& hostKey, const Integer& K)
{
    const bool client = state.side == TransportState::CLIENT;
    // Sized to the round's digest: 32 bytes for SHA-256, 64 for SHA-512.
    SecByteBlock H(m_hash->DigestSize());
    CryptoPP::HashFilter hashed(*m_hash, new CryptoPP::ArraySink(H, H.size()));
    WriteString(hashed, (client ? state.ownVersion : state.peerVersion).fullLine);
    WriteString(hashed, (client ? state.peerVersion : state.ownVersion).fullLine);
    WriteString(hashed, client ? state.ownKexInitPayload : state.peerKexInitPayload);
    WriteString(hashed, client ? state.peerKexInitPayload : state.ownKexInitPayload);
    WriteString(hashed, hostKey);
    if (m_groupExchange) {
        // An old-style request carried only n, so only n enters the hash, matching what the client
        // hashed for that request.
        if (!m_oldStyleRequest)
            WriteUint32(hashed, m_min);
        WriteUint32(hashed, m_n);
        if (!m_oldStyleRequest)
            WriteUint32(hashed, m_max);
        WriteMpint(hashed, m_p);
        WriteMpint(hashed, m_g);
    }
    // The client's public value comes first on both sides: the client writes its own value, the
    // server its peer's.
    if (client) {
        m_agreement->WriteOwnPublic(hashed);
        m_agreement->WritePeerPublic(hashed);
    } else {
        m_agreement->WritePeerPublic(hashed);
        m_agreement->WriteOwnPublic(hashed);
    }
    WriteMpint(hashed, K);
    // The digest is written into H only when MessageEnd finalises the hash filter; returning
    // before this would hand back H without the digest.
    hashed.MessageEnd();
    return H;
}

}  // namespace SSH
