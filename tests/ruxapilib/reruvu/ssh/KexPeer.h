#pragma once

// The server's half of a key exchange for tests that script the server:
// its KEXINIT, its group or curve, its public value, K, the exchange hash
// and the host key signature, computed from Crypto++ and the RFCs rather
// than through the engine, and open to deliberate faults.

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
    static const TestHostKey& Ed25519();
    // "nistp256", "nistp384" or "nistp521".
    static const TestHostKey& Ecdsa(const std::string& curve);

    virtual ~TestHostKey() {}
    // The key type, the blob's first string.
    const std::string& Type() const { return m_type; }
    // The public key blob (K_S).
    const std::string& Blob() const { return m_blob; }
    // The signature alone, for the signature algorithm given (one of the
    // key's; for DSA the 40 bytes of r and s, for ECDSA the two mpints).
    virtual std::string RawSignature(const std::string& algorithm, const std::string& message) const = 0;
    // A signature blob: string algorithm, string signature.
    std::string Sign(const std::string& algorithm, const std::string& message) const;

protected:
    std::string m_type;
    std::string m_blob;
};

// The minimal mpint encoding of a non-negative integer, as a wire string.
std::string Mpint(const CryptoPP::Integer& value);
CryptoPP::Integer ReadMpintAt(const std::string& message, size_t& offset);
std::string ReadStringAt(const std::string& message, size_t& offset);

class KexPeer
{
public:
    KexPeer();

    // The server's identification line (without CR LF) and its KEXINIT:
    // by default it offers every method and algorithm the client knows.
    std::string line = "SSH-2.0-KexPeer_1.0";
    SSH::KexInitPacket kexInit;
    // Written into the KEXINIT's reserved field, which a client must hash
    // as received.
    CryptoPP::word32 reserved = 0;
    // Signs with the key of the negotiated host key algorithm's type.
    const TestHostKey* HostKeyFor(const std::string& algorithm) const;
    // The group proposed for group exchange; defaults to a 4096-bit group
    // of the system's moduli file whose generator is a quadratic
    // non-residue, the case a subgroup check gets wrong.
    CryptoPP::Integer gexP, gexG;

    // What the client sent in this round; Answer() needs both.
    std::string clientLine;
    std::string clientKexInit;

    // Faults for negative tests.
    std::string hostKeyBlob;  // K_S to send instead of the host key's
    const TestHostKey* signingKey = nullptr;  // signs instead of the host key
    std::function<void(CryptoPP::Integer& f, const CryptoPP::Integer& p)> alterF;
    std::function<void(std::string& serverPublic)> alterQ;  // curve methods
    bool rawDsaSignature = false;
    bool corruptSignature = false;

    std::string KexInitMessage() const;
    // The server's answer to the client's KEXDH_INIT (or ECDH_INIT),
    // GEX_REQUEST or GEX_INIT. Throws std::runtime_error for anything else.
    std::string Answer(const std::string& clientMessage);

    // From the last reply.
    std::string method;
    std::string hostKeyAlgorithm;
    CryptoPP::Integer K;
    std::string H;

private:
    std::string ModpReply(const CryptoPP::Integer& p, const CryptoPP::Integer& g, const CryptoPP::Integer& e,
                          bool groupExchange);
    std::string CurveReply(const std::string& clientPublic);
    std::string Reply(const std::string& publicValues, const std::string& serverPublic, bool groupExchange);

    std::string m_gexRequest;  // the sizes and group as hashed
};

}  // namespace SshTest
