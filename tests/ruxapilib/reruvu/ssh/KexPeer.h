#pragma once

// The server's half of a Diffie-Hellman key exchange for tests that script
// the server: its KEXINIT, its group, f, K, the exchange hash and the host
// key signature, computed from Crypto++ and the RFCs rather than through
// the engine, and open to deliberate faults.

#include "ruxapilib/reruvu/ssh/KexInitPacket.h"

#include <cryptopp/integer.h>

#include <functional>
#include <memory>
#include <string>

namespace SshTest {

// A host key the scripted server signs with; generated once per process.
class TestHostKey
{
public:
    static const TestHostKey& Rsa();
    static const TestHostKey& Dsa();

    virtual ~TestHostKey() {}
    const std::string& Algorithm() const { return m_algorithm; }
    // The public key blob (K_S).
    const std::string& Blob() const { return m_blob; }
    // The signature alone (for DSA the 40 bytes of r and s).
    virtual std::string RawSignature(const std::string& message) const = 0;
    // A signature blob: string algorithm, string signature.
    std::string Wrap(const std::string& signature) const;

protected:
    std::string m_algorithm;
    std::string m_blob;
};

// The minimal mpint encoding of a non-negative integer, as a wire string.
std::string Mpint(const CryptoPP::Integer& value);
CryptoPP::Integer ReadMpintAt(const std::string& message, size_t& offset);

class KexPeer
{
public:
    KexPeer();

    // The server's identification line (without CR LF) and its KEXINIT:
    // by default it offers every method and algorithm the client knows.
    std::string line = "SSH-2.0-KexPeer_1.0";
    SSH::KexInitPacket kexInit;
    const TestHostKey* hostKey = &TestHostKey::Rsa();
    // The group proposed for group exchange; defaults to a 4096-bit group
    // of the system's moduli file whose generator is a quadratic
    // non-residue, the case a subgroup check gets wrong.
    CryptoPP::Integer gexP, gexG;

    // What the client sent in this round; Answer() needs both.
    std::string clientLine;
    std::string clientKexInit;

    // Faults for negative tests.
    std::string hostKeyBlob;  // K_S to send instead of the host key's
    std::function<void(CryptoPP::Integer& f, const CryptoPP::Integer& p)> alterF;
    bool rawDsaSignature = false;
    bool corruptSignature = false;

    std::string KexInitMessage() const;
    // The server's answer to the client's KEXDH_INIT, GEX_REQUEST or
    // GEX_INIT. Throws std::runtime_error for anything else.
    std::string Answer(const std::string& clientMessage);

    // From the last reply.
    CryptoPP::Integer K;
    std::string H;

private:
    std::string Reply(const CryptoPP::Integer& p, const CryptoPP::Integer& g, const CryptoPP::Integer& e,
                      bool groupExchange);

    std::string m_gexRequest;  // the sizes as sent, for H
};

}  // namespace SshTest
