#include "tests/ruxapilib/reruvu/ssh/KexPeer.h"

#include "ruxapilib/reruvu/ssh/Cipher.h"
#include "ruxapilib/reruvu/ssh/DhKexHandler.h"
#include "ruxapilib/reruvu/ssh/Mac.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <cryptopp/dsa.h>
#include <cryptopp/filters.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

using CryptoPP::Integer;

namespace SshTest {

namespace {

CryptoPP::AutoSeededRandomPool& Rng()
{
    static CryptoPP::AutoSeededRandomPool rng;
    return rng;
}

std::string ToString(const CryptoPP::SecByteBlock& block)
{
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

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
        m_algorithm = "ssh-rsa";
        m_blob = ToString(SshKeys::BuildRsaPublicKeyBlob(m_key));
    }
    std::string RawSignature(const std::string& message) const override
    {
        return SignWith(CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer(m_key), message);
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
        m_algorithm = "ssh-dss";
        const auto& group = m_key.GetGroupParameters();
        m_blob = ToString(SshKeys::BuildDsaPublicKeyBlob(group, group.ExponentiateBase(m_key.GetPrivateExponent())));
    }
    std::string RawSignature(const std::string& message) const override
    {
        return SignWith(CryptoPP::DSA::Signer(m_key), message);
    }

private:
    CryptoPP::DSA::PrivateKey m_key;
};

std::string Sha1(const std::string& data)
{
    std::string digest;
    CryptoPP::SHA1 hash;
    CryptoPP::StringSource(data, true, new CryptoPP::HashFilter(hash, new CryptoPP::StringSink(digest)));
    return digest;
}

// A 4096-bit group of the system's moduli file (the groups sshd proposes)
// whose generator is not a quadratic residue.
void NonResidueModuliGroup(Integer& p, Integer& g)
{
    std::ifstream moduli("/etc/ssh/moduli");
    for (std::string line; std::getline(moduli, line);) {
        std::istringstream fields(line);
        std::string time, type, tests, tries, size, generator, modulus;
        if (!(fields >> time >> type >> tests >> tries >> size >> generator >> modulus) || size != "4095")
            continue;
        p = Integer((modulus + "h").c_str());
        g = Integer(generator.c_str());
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

std::string TestHostKey::Wrap(const std::string& signature) const
{
    return SshString(m_algorithm) + SshString(signature);
}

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

Integer ReadMpintAt(const std::string& message, size_t& offset)
{
    if (offset + 4 > message.size())
        throw std::runtime_error("mpint beyond the message");
    const auto* p = reinterpret_cast<const unsigned char*>(message.data()) + offset;
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    if (offset + 4 + length > message.size())
        throw std::runtime_error("mpint beyond the message");
    offset += 4 + length;
    return Integer(p + 4, length);
}

KexPeer::KexPeer()
{
    using SSH::KexInitPacket;
    const std::string lists[] = {SSH::DhKexHandler::SupportedMethods(), "ssh-rsa,ssh-dss",
                                 SSH::Cipher::SupportedAlgorithms(), SSH::Cipher::SupportedAlgorithms(),
                                 SSH::Mac::SupportedAlgorithms(), SSH::Mac::SupportedAlgorithms(),
                                 "none,zlib", "none,zlib"};
    for (int i = 0; i < 8; ++i)
        kexInit.lists[i] = lists[i];
    kexInit.cookie.fill(0x5a);
    NonResidueModuliGroup(gexP, gexG);
}

std::string KexPeer::KexInitMessage() const
{
    std::string message;
    CryptoPP::StringSink sink(message);
    kexInit.Encode(sink);
    return message;
}

std::string KexPeer::Answer(const std::string& clientMessage)
{
    size_t offset = 1;
    switch (clientMessage.empty() ? 0 : clientMessage[0]) {
    case 30: {
        SSH::KexInitPacket client;
        CryptoPP::StringStore store(clientKexInit);
        client.Decode(store);
        const auto method = SSH::FirstCommonName(client.lists[0], kexInit.lists[0]);
        const Integer* p = method ? SSH::DhKexHandler::FixedGroupPrime(*method) : nullptr;
        if (!p)
            throw std::runtime_error("KEXDH_INIT without a fixed group");
        return Reply(*p, Integer::Two(), ReadMpintAt(clientMessage, offset), false);
    }
    case 34:
        m_gexRequest = clientMessage.substr(1, 12);
        return "\x1f" + Mpint(gexP) + Mpint(gexG);
    case 32:
        return Reply(gexP, gexG, ReadMpintAt(clientMessage, offset), true);
    default:
        throw std::runtime_error("no answer to client message " + std::to_string(int(clientMessage[0])));
    }
}

std::string KexPeer::Reply(const Integer& p, const Integer& g, const Integer& e, bool groupExchange)
{
    // An odd exponent keeps f outside the quadratic residues whenever g is.
    Integer y(Rng(), Integer(3), p - 3);
    if (y.IsEven())
        ++y;
    Integer f = a_exp_b_mod_c(g, y, p);
    if (alterF)
        alterF(f, p);
    K = a_exp_b_mod_c(e, y, p);

    const std::string keyBlob = hostKeyBlob.empty() ? hostKey->Blob() : hostKeyBlob;
    std::string hashed = SshString(clientLine) + SshString(line) + SshString(clientKexInit)
                         + SshString(KexInitMessage()) + SshString(keyBlob);
    if (groupExchange)
        hashed += m_gexRequest + Mpint(p) + Mpint(g);
    hashed += Mpint(e) + Mpint(f) + Mpint(K);
    H = Sha1(hashed);

    const std::string raw = hostKey->RawSignature(H);
    std::string signature = rawDsaSignature ? raw : hostKey->Wrap(raw);
    if (corruptSignature)
        signature.back() ^= 1;
    return (groupExchange ? "\x21" : "\x1f") + SshString(keyBlob) + Mpint(f) + SshString(signature);
}

}  // namespace SshTest
