/*
 * Plays the server side of SSH key exchange for tests: it answers a client's key exchange messages
 * with replies whose exchange hash and host key signature it computes itself. Answer reads the
 * stored client KEXINIT, picks the method and host key algorithm, and sends the message on to
 * ModpReply or CurveReply; both leave the shared secret in K, then Reply hashes and signs. Host
 * keys are generated once each and kept in function-local statics, and one random pool serves all
 * of them. Public fields such as alterF, alterQ, hostKeyBlob, signingKey, rawDsaSignature and
 * corruptSignature change the reply between the computing and the sending.
 */
#include "tests/ruxapilib/reruvu/ssh/KexPeer.h"

#include "ruxapilib/reruvu/ssh/Cipher.h"
#include "ruxapilib/reruvu/ssh/DhKexHandler.h"
#include "ruxapilib/reruvu/ssh/Mac.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <cryptopp/dsa.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <cryptopp/xed25519.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

using CryptoPP::Integer;

namespace SshTest {

namespace {

// One pool for all key generation, exponents and signatures, built on first use.
CryptoPP::AutoSeededRandomPool& Rng()
{
    static CryptoPP::AutoSeededRandomPool rng;
    return rng;
}

std::string ToString(const CryptoPP::SecByteBlock& block)
{
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

// Returns the raw signature bytes the signer emits, with no SSH framing; Sign adds that.
template <class Signer>
std::string SignWith(const Signer& signer, const std::string& message)
{
    std::string signature;
    CryptoPP::StringSource(message, true,
                           new CryptoPP::SignerFilter(Rng(), signer, new CryptoPP::StringSink(signature)));
    return signature;
}

class RsaHostKey : public TestHostKey
{
public:
    RsaHostKey()
    {
        m_key.GenerateRandomWithKeySize(Rng(), 1024);
        m_type = "ssh-rsa";
        m_blob = ToString(SshKeys::BuildRsaPublicKeyBlob(m_key));
    }
    // The hash follows the requested name: rsa-sha2-512 and rsa-sha2-256 pick theirs, and any
    // other name, ssh-rsa included, signs with SHA-1.
    std::string RawSignature(const std::string& algorithm, const std::string& message) const override
    {
        using CryptoPP::PKCS1v15;
        using CryptoPP::RSASS;
        if (algorithm == "rsa-sha2-512")
            return SignWith(RSASS<PKCS1v15, CryptoPP::SHA512>::Signer(m_key), message);
        if (algorithm == "rsa-sha2-256")
            return SignWith(RSASS<PKCS1v15, CryptoPP::SHA256>::Signer(m_key), message);
        return SignWith(RSASS<PKCS1v15, CryptoPP::SHA1>::Signer(m_key), message);
    }

private:
    CryptoPP::RSA::PrivateKey m_key;
};

class DsaHostKey : public TestHostKey
{
public:
    DsaHostKey()
    {
        m_key.GenerateRandomWithKeySize(Rng(), 1024);
        m_type = "ssh-dss";
        const auto& group = m_key.GetGroupParameters();
        // The public value is computed as g^x from the private exponent, because the blob needs p,
        // q, g and y.
        m_blob = ToString(SshKeys::BuildDsaPublicKeyBlob(group, group.ExponentiateBase(m_key.GetPrivateExponent())));
    }
    std::string RawSignature(const std::string&, const std::string& message) const override
    {
        return SignWith(CryptoPP::DSA::Signer(m_key), message);
    }

private:
    CryptoPP::DSA::PrivateKey m_key;
};

// RFC 8709: the 32-byte key and the 64-byte signature of RFC 8032.
class Ed25519HostKey : public TestHostKey
{
public:
    Ed25519HostKey() : m_signer(Rng())
    {
        m_type = "ssh-ed25519";
        const CryptoPP::byte* key =
            static_cast<const CryptoPP::ed25519PrivateKey&>(m_signer.GetPrivateKey()).GetPublicKeyBytePtr();
        m_blob = SshString(m_type) + SshString(std::string(reinterpret_cast<const char*>(key), 32));
    }
    std::string RawSignature(const std::string&, const std::string& message) const override
    {
        return SignWith(m_signer, message);
    }

private:
    CryptoPP::ed25519Signer m_signer;
};

// RFC 5656: Q uncompressed, and the signature as mpint r, mpint s.
template <class Hash>
class EcdsaHostKey : public TestHostKey
{
public:
    EcdsaHostKey(const std::string& curve, const CryptoPP::OID& oid)
    {
        m_key.Initialize(Rng(), oid);
        typename CryptoPP::ECDSA<CryptoPP::ECP, Hash>::PublicKey pub;
        m_key.MakePublicKey(pub);
        const auto& group = pub.GetGroupParameters();
        // Sized for the uncompressed form, the false passed to both the size and the encoding
        // calls.
        std::string q(group.GetCurve().EncodedPointSize(false), '\0');
        group.GetCurve().EncodePoint(reinterpret_cast<CryptoPP::byte*>(&q[0]), pub.GetPublicElement(), false);
        m_type = "ecdsa-sha2-" + curve;
        m_blob = SshString(m_type) + SshString(curve) + SshString(q);
    }
    std::string RawSignature(const std::string&, const std::string& message) const override
    {
        // The signer's output is r and s laid end to end at equal length, so splitting it in half
        // and re-encoding each half as an mpint gives the SSH form.
        const std::string rs = SignWith(typename CryptoPP::ECDSA<CryptoPP::ECP, Hash>::Signer(m_key), message);
        const size_t half = rs.size() / 2;
        const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(rs.data());
        return Mpint(Integer(bytes, half)) + Mpint(Integer(bytes + half, half));
    }

private:
    typename CryptoPP::ECDSA<CryptoPP::ECP, Hash>::PrivateKey m_key;
};

template <class Hash>
std::string Digest(const std::string& data)
{
    std::string digest;
    Hash hash;
    CryptoPP::StringSource(data, true, new CryptoPP::HashFilter(hash, new CryptoPP::StringSink(digest)));
    return digest;
}

// The method's hash, by the RFCs' naming.
std::string MethodHash(const std::string& method, const std::string& data)
{
    if (method.find("nistp384") != std::string::npos)
        return Digest<CryptoPP::SHA384>(data);
    if (method.find("sha512") != std::string::npos || method.find("nistp521") != std::string::npos)
        return Digest<CryptoPP::SHA512>(data);
    if (method.find("sha1") != std::string::npos)
        return Digest<CryptoPP::SHA1>(data);
    return Digest<CryptoPP::SHA256>(data);
}

// A 4096-bit group of the system's moduli file (the groups sshd proposes)
// whose generator is not a quadratic residue.
void NonResidueModuliGroup(Integer& p, Integer& g)
{
    // A missing or unreadable file reads no lines, so the function ends in the throw below.
    std::ifstream moduli("/etc/ssh/moduli");
    for (std::string line; std::getline(moduli, line);) {
        std::istringstream fields(line);
        std::string time, type, tests, tries, size, generator, modulus;
        // Lines that do not split into seven fields, comment lines among them, are skipped, as is
        // every line whose size field is not 4095.
        if (!(fields >> time >> type >> tests >> tries >> size >> generator >> modulus) || size != "4095")
            continue;
        // The moduli file holds the modulus in hex, and the trailing "h" makes Integer parse it as
        // hex; the generator is read as decimal.
        p = Integer((modulus + "h").c_str());
        g = Integer(generator.c_str());
        // A Jacobi symbol of -1 means g is not a square mod p; the first such group found is used.
        if (CryptoPP::Jacobi(g, p) == -1)
            return;
    }
    throw std::runtime_error("no 4096-bit group with a non-residue generator in /etc/ssh/moduli");
}

}  // namespace

const TestHostKey& TestHostKey::Rsa()
{
    static const RsaHostKey key;
    return key;
}

const TestHostKey& TestHostKey::Dsa()
{
    static const DsaHostKey key;
    return key;
}

const TestHostKey& TestHostKey::Ed25519()
{
    static const Ed25519HostKey key;
    return key;
}

// The first call builds all three curve keys whatever curve is asked for, and any name other than
// nistp384 or nistp521 yields the P-256 key.
const TestHostKey& TestHostKey::Ecdsa(const std::string& curve)
{
    static const EcdsaHostKey<CryptoPP::SHA256> p256("nistp256", CryptoPP::ASN1::secp256r1());
    static const EcdsaHostKey<CryptoPP::SHA384> p384("nistp384", CryptoPP::ASN1::secp384r1());
    static const EcdsaHostKey<CryptoPP::SHA512> p521("nistp521", CryptoPP::ASN1::secp521r1());
    if (curve == "nistp384")
        return p384;
    return curve == "nistp521" ? static_cast<const TestHostKey&>(p521) : p256;
}

std::string TestHostKey::Sign(const std::string& algorithm, const std::string& message) const
{
    // An SSH signature blob: the algorithm name as a string, then the raw signature as a string.
    return SshString(algorithm) + SshString(RawSignature(algorithm, message));
}

// Encodes an SSH mpint: zero becomes a zero-length string; otherwise a big-endian minimal
// encoding, with a zero byte put in front when the top bit is set so the value still reads as
// positive. For example, 0x80 becomes 00 00 00 02 00 80.
std::string Mpint(const Integer& value)
{
    if (value.IsZero())
        return SshString("");
    std::string bytes(value.MinEncodedSize(), '\0');
    value.Encode(reinterpret_cast<CryptoPP::byte*>(&bytes[0]), bytes.size());
    if (static_cast<unsigned char>(bytes[0]) & 0x80)
        bytes.insert(0, 1, '\0');
    return SshString(bytes);
}

// Reads a uint32 length, big-endian, and that many bytes starting at offset, then moves offset
// past them. With offset 1 and a length of 5, offset ends at 10 and the result is message[5..9].
// It throws when the length or the body runs past the end of the message.
std::string ReadStringAt(const std::string& message, size_t& offset)
{
    if (offset + 4 > message.size())
        throw std::runtime_error("string beyond the message");
    const auto* p = reinterpret_cast<const unsigned char*>(message.data()) + offset;
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    if (offset + 4 + length > message.size())
        throw std::runtime_error("string beyond the message");
    offset += 4 + length;
    return message.substr(offset - length, length);
}

// The body is read as an unsigned big-endian number, so a leading zero byte makes no difference.
Integer ReadMpintAt(const std::string& message, size_t& offset)
{
    const std::string bytes = ReadStringAt(message, offset);
    return Integer(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
}

KexPeer::KexPeer()
{
    using SSH::KexInitPacket;
    // In KEXINIT order: key exchange, host key, the two cipher lists, the two MAC lists and the
    // two compression lists.
    const std::string lists[] = {SSH::DhKexHandler::SupportedMethods(), SshKeys::kSignatureAlgorithms,
                                 SSH::Cipher::SupportedAlgorithms(), SSH::Cipher::SupportedAlgorithms(),
                                 SSH::Mac::SupportedAlgorithms(), SSH::Mac::SupportedAlgorithms(),
                                 "none,zlib", "none,zlib"};
    for (int i = 0; i < 8; ++i)
        kexInit.lists[i] = lists[i];
    kexInit.cookie.fill(0x5a);
    // Construction throws when no fitting group is found in the moduli file.
    NonResidueModuliGroup(gexP, gexG);
}

const TestHostKey* KexPeer::HostKeyFor(const std::string& algorithm) const
{
    // Maps a signature algorithm to its key type, so rsa-sha2-256 can be matched by the ssh-rsa
    // key. All six keys are generated when the list is built, before any comparison is made.
    const std::string type = SshKeys::KeyTypeOf(algorithm);
    for (const TestHostKey* key : {&TestHostKey::Ed25519(), &TestHostKey::Ecdsa("nistp256"),
                                   &TestHostKey::Ecdsa("nistp384"), &TestHostKey::Ecdsa("nistp521"),
                                   &TestHostKey::Rsa(), &TestHostKey::Dsa()})
        if (key->Type() == type)
            return key;
    throw std::runtime_error("no test host key for " + algorithm);
}

std::string KexPeer::KexInitMessage() const
{
    std::string message;
    CryptoPP::StringSink sink(message);
    kexInit.Encode(sink);
    // The encoding ends with the reserved uint32, and those last four bytes are overwritten with
    // `reserved`, most significant byte first.
    for (int i = 0; i < 4; ++i)
        message[message.size() - 4 + i] = static_cast<char>(reserved >> (24 - 8 * i));
    return message;
}

std::string KexPeer::Answer(const std::string& clientMessage)
{
    SSH::KexInitPacket client;
    CryptoPP::StringStore store(clientKexInit);
    // Parses clientKexInit, the client's stored KEXINIT, and not clientMessage; the method and
    // host key algorithm are chosen again on every call, the first client name the server also
    // lists, or empty when there is none.
    client.Decode(store);
    using SSH::KexInitPacket;
    method = SSH::FirstCommonName(client.lists[KexInitPacket::KEX_ALGORITHMS],
                                  kexInit.lists[KexInitPacket::KEX_ALGORITHMS])
                 .value_or("");
    hostKeyAlgorithm = SSH::FirstCommonName(client.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS],
                                            kexInit.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS])
                           .value_or("");
    size_t offset = 1;
    switch (clientMessage.empty() ? 0 : clientMessage[0]) {
    // 30 is KEXDH_INIT, and ECDH_INIT shares the number, so the method name decides between the
    // curve and fixed-group paths; fixed groups always use generator 2.
    case 30: {
        if (method.rfind("curve25519", 0) == 0 || method.rfind("ecdh-", 0) == 0)
            return CurveReply(ReadStringAt(clientMessage, offset));
        const Integer* p = SSH::DhKexHandler::FixedGroupPrime(method);
        if (!p)
            throw std::runtime_error("KEXDH_INIT without a fixed group");
        return ModpReply(*p, Integer::Two(), ReadMpintAt(clientMessage, offset), false);
    }
    case 34:
        // Keeps the min, preferred and max uint32s of the group request, since the exchange hash
        // includes them, then answers with GEX_GROUP (31) carrying p and g.
        m_gexRequest = clientMessage.substr(1, 12);
        return "\x1f" + Mpint(gexP) + Mpint(gexG);
    case 32:
        return ModpReply(gexP, gexG, ReadMpintAt(clientMessage, offset), true);
    default:
        throw std::runtime_error("no answer to client message " + std::to_string(int(clientMessage[0])));
    }
}

std::string KexPeer::ModpReply(const Integer& p, const Integer& g, const Integer& e, bool groupExchange)
{
    // An odd exponent keeps f outside the quadratic residues whenever g is.
    Integer y(Rng(), Integer(3), p - 3);
    if (y.IsEven())
        ++y;
    Integer f = a_exp_b_mod_c(g, y, p);
    // Any tampering with f happens after f is computed, so K, computed from e and y, stays the
    // honest secret while the hash and the reply carry the changed f.
    if (alterF)
        alterF(f, p);
    K = a_exp_b_mod_c(e, y, p);
    const std::string group = groupExchange ? m_gexRequest + Mpint(p) + Mpint(g) : std::string();
    return Reply(group + Mpint(e) + Mpint(f), Mpint(f), groupExchange);
}

std::string KexPeer::CurveReply(const std::string& clientPublic)
{
    std::unique_ptr<CryptoPP::SimpleKeyAgreementDomain> domain;
    if (method.rfind("curve25519", 0) == 0) {
        domain = std::make_unique<CryptoPP::x25519>();
    } else {
        const std::map<std::string, CryptoPP::OID> curves = {{"ecdh-sha2-nistp256", CryptoPP::ASN1::secp256r1()},
                                                             {"ecdh-sha2-nistp384", CryptoPP::ASN1::secp384r1()},
                                                             {"ecdh-sha2-nistp521", CryptoPP::ASN1::secp521r1()}};
        // at() throws for an ecdh- method not in this table.
        domain = std::make_unique<CryptoPP::ECDH<CryptoPP::ECP>::Domain>(curves.at(method));
    }
    CryptoPP::SecByteBlock priv(domain->PrivateKeyLength()), pub(domain->PublicKeyLength());
    domain->GenerateKeyPair(Rng(), priv, pub);
    CryptoPP::SecByteBlock agreed(domain->AgreedValueLength());
    // A client public value of the wrong length, or one the domain rejects, since validation is
    // requested, stops the exchange with an exception.
    if (clientPublic.size() != domain->PublicKeyLength()
        || !domain->Agree(agreed, priv, reinterpret_cast<const CryptoPP::byte*>(clientPublic.data()), true))
        throw std::runtime_error("the client's public value is no good");
    // The shared secret is read as an unsigned big-endian number, so the hash gets it as an mpint.
    K = Integer(agreed, agreed.size());
    std::string serverPublic = ToString(pub);
    // As with alterF, a changed Q goes into the hash and the reply but not into K.
    if (alterQ)
        alterQ(serverPublic);
    return Reply(SshString(clientPublic) + SshString(serverPublic), SshString(serverPublic), false);
}

std::string KexPeer::Reply(const std::string& publicValues, const std::string& serverPublic, bool groupExchange)
{
    const TestHostKey& hostKey = *HostKeyFor(hostKeyAlgorithm);
    // A non-empty hostKeyBlob takes the place of the real key's blob both in the hash and in the
    // reply, while the signature still comes from a real key.
    const std::string keyBlob = hostKeyBlob.empty() ? hostKey.Blob() : hostKeyBlob;
    // Hashes V_C, V_S, I_C, I_S, K_S, the method's public values and K. The server KEXINIT is
    // encoded again, `reserved` included, and so has to match what was sent.
    H = MethodHash(method, SshString(clientLine) + SshString(line) + SshString(clientKexInit)
                               + SshString(KexInitMessage()) + SshString(keyBlob) + publicValues + Mpint(K));

    const TestHostKey& signer = signingKey ? *signingKey : hostKey;
    // rawDsaSignature sends the bare signature bytes with no algorithm-name wrapper, whichever key
    // signs.
    std::string signature =
        rawDsaSignature ? signer.RawSignature(hostKeyAlgorithm, H) : signer.Sign(hostKeyAlgorithm, H);
    // Flipping the lowest bit of the last byte spoils the signature but keeps its length and
    // framing.
    if (corruptSignature)
        signature.back() ^= 1;
    // 33 is GEX_REPLY and 31 is KEXDH_REPLY. The server public value comes already framed, as an
    // mpint f or a string Q.
    return (groupExchange ? "\x21" : "\x1f") + SshString(keyBlob) + serverPublic + SshString(signature);
}

}  // namespace SshTest
