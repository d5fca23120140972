/*
 * Implements KeyAgreement for MODP Diffie-Hellman, NIST-curve ECDH and X25519. Each object makes
 * its ephemeral key pair when it is constructed. The caller writes its own public value, reads the
 * peer's with ReadPeerPublic, and can write the peer's value out again. Agree must come after
 * ReadPeerPublic: it checks the peer value, computes K and clears the private key, so an object
 * serves one agreement. The two curve classes share CurveAgreement, which keeps keys as byte
 * blocks and reaches its concrete domain through the virtual Domain().
 */
#include "ruxapilib/reruvu/ssh/KeyAgreement.h"

#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/dh.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/xed25519.h>

#include <algorithm>

using CryptoPP::BufferedTransformation;
using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

namespace SSH {

namespace {

// Every failed check here ends the connection with KEY_EXCHANGE_FAILED; [[noreturn]] lets callers
// go on without a return after it.
[[noreturn]] void InvalidValue(const char* description)
{
    throw CauseToDisconnect(SSH_DISCONNECT_KEY_EXCHANGE_FAILED, description);
}

// RFC 4253 section 8: public values outside [2, p-2] are never sent or
// accepted (1 and p-1 would give away the shared secret).
bool InOpenRange(const Integer& value, const Integer& p)
{
    // Both ends are excluded: for p = 23 only 2 through 21 pass, and 0, 1, 22 and anything from 23
    // up fail.
    return value > Integer::One() && value < p - Integer::One();
}

class ModpAgreement : public KeyAgreement
{
public:
    ModpAgreement(CryptoPP::RandomNumberGenerator& rng, const Integer& p, const Integer& g, bool checkSubgroup)
        : m_domain(p, g), m_checkSubgroup(checkSubgroup)
    {
        // The library works in big-endian blocks of fixed lengths; x stays in a SecByteBlock until
        // Agree clears it.
        m_x.New(m_domain.PrivateKeyLength());
        SecByteBlock e(m_domain.PublicKeyLength());
        m_domain.GenerateKeyPair(rng, m_x, e);
        // e is also kept as an Integer because MODP methods send it as an mpint.
        m_e.Decode(e, e.size());
        // Only a degenerate group (g = p-1, say) can put e at 1 or p-1.
        if (!InOpenRange(m_e, p))
            InvalidValue("server-proposed DH group parameters did not validate");
    }

    void WriteOwnPublic(BufferedTransformation& out) const override { WriteMpint(out, m_e); }
    void ReadPeerPublic(BufferedTransformation& in) override { m_f = ReadMpint(in); }
    void WritePeerPublic(BufferedTransformation& out) const override { WriteMpint(out, m_f); }

    Integer Agree() override
    {
        const Integer& p = m_domain.GetGroupParameters().GetModulus();
        // The range check comes first, so the library never sees a value outside 2..p-2.
        bool agreedOk = InOpenRange(m_f, p);
        SecByteBlock agreed(m_domain.AgreedValueLength());
        if (agreedOk) {
            // f < p after the check, so it fits the public key length, padded on the left with
            // zeros.
            SecByteBlock encoded(m_domain.PublicKeyLength());
            m_f.Encode(encoded, encoded.size());
            // The last argument asks the library to validate f; per the header this includes the
            // subgroup of order (p-1)/2.
            agreedOk = m_domain.Agree(agreed, m_x, encoded, m_checkSubgroup);
        }
        // x has served its one purpose.
        m_x.CleanNew(0);
        // The throw comes only after the wipe, so a rejected value still leaves no private key
        // behind.
        if (!agreedOk)
            InvalidValue("invalid DH value");
        // K is the agreed bytes read as an unsigned big-endian number; leading zero bytes vanish
        // in the Integer.
        return Integer(agreed, agreed.size());
    }

private:
    CryptoPP::DH m_domain;
    const bool m_checkSubgroup;
    SecByteBlock m_x;
    // e and f are held as Integers, the form they take on the wire.
    Integer m_e;
    Integer m_f;
};

// The two curve kinds share the shape: fixed-size public values as
// strings, and K the agreed bytes read as an unsigned big-endian number
// (RFC 5656 section 4, RFC 8731 section 3.1).
class CurveAgreement : public KeyAgreement
{
public:
    void WriteOwnPublic(BufferedTransformation& out) const override { WriteString(out, m_public); }
    void ReadPeerPublic(BufferedTransformation& in) override { ReadString(in, m_peer); }
    void WritePeerPublic(BufferedTransformation& out) const override { WriteString(out, m_peer); }

    Integer Agree() override
    {
        const CryptoPP::SimpleKeyAgreementDomain& domain = Domain();
        // The short-circuit order matters: a wrong-length peer value never reaches Agree, which
        // reads exactly PublicKeyLength bytes. An all-zero agreed value is rejected even when the
        // library accepts it.
        SecByteBlock agreed(domain.AgreedValueLength());
        // Agree reads exactly the length of a public value; the check that
        // the value is one (a point of the curve, not of small order) is
        // the library's.
        const bool agreedOk = m_peer.size() == domain.PublicKeyLength()
                              && domain.Agree(agreed, m_private, m_peer, true)
                              && std::any_of(agreed.begin(), agreed.end(), [](CryptoPP::byte b) { return b != 0; });
        // This runs whether agreement succeeded or not, before any throw.
        m_private.CleanNew(0);
        if (!agreedOk)
            InvalidValue("invalid ECDH value");
        return Integer(agreed, agreed.size());
    }

protected:
    // Each subclass owns its domain object; CurveAgreement sees it only through this.
    virtual const CryptoPP::SimpleKeyAgreementDomain& Domain() const = 0;

    // Sizes both blocks from the domain, then fills them. Subclasses call it from their
    // constructor body, where Domain() already reaches the derived m_domain.
    void Generate(CryptoPP::RandomNumberGenerator& rng)
    {
        const CryptoPP::SimpleKeyAgreementDomain& domain = Domain();
        m_private.New(domain.PrivateKeyLength());
        m_public.New(domain.PublicKeyLength());
        domain.GenerateKeyPair(rng, m_private, m_public);
    }

    SecByteBlock m_private;
    SecByteBlock m_public;
    // The peer's value as received, of any length; Agree checks the length.
    SecByteBlock m_peer;
};

class EcdhAgreement : public CurveAgreement
{
public:
    // m_domain is built from the curve OID before the body runs, so Generate finds it ready.
    EcdhAgreement(CryptoPP::RandomNumberGenerator& rng, const CryptoPP::OID& curve) : m_domain(curve)
    {
        Generate(rng);
    }

protected:
    const CryptoPP::SimpleKeyAgreementDomain& Domain() const override { return m_domain; }

private:
    CryptoPP::ECDH<CryptoPP::ECP>::Domain m_domain;
};

class X25519Agreement : public CurveAgreement
{
public:
    explicit X25519Agreement(CryptoPP::RandomNumberGenerator& rng) { Generate(rng); }
    // privateKey must point at SECRET_KEYLENGTH bytes. NullRNG suffices because the public key
    // follows from those bytes alone.
    explicit X25519Agreement(const CryptoPP::byte* privateKey)
    {
        m_private.Assign(privateKey, CryptoPP::x25519::SECRET_KEYLENGTH);
        m_public.New(CryptoPP::x25519::PUBLIC_KEYLENGTH);
        m_domain.GeneratePublicKey(CryptoPP::NullRNG(), m_private, m_public);
    }

protected:
    const CryptoPP::SimpleKeyAgreementDomain& Domain() const override { return m_domain; }

private:
    CryptoPP::x25519 m_domain;
};

}  // namespace

// The concrete classes are reachable only through these factories; each call returns a new object
// with its own key pair.
std::unique_ptr<KeyAgreement> NewModpAgreement(CryptoPP::RandomNumberGenerator& rng, const Integer& p,
                                               const Integer& g, bool checkSubgroup)
{
    return std::make_unique<ModpAgreement>(rng, p, g, checkSubgroup);
}

std::unique_ptr<KeyAgreement> NewEcdhAgreement(CryptoPP::RandomNumberGenerator& rng, const CryptoPP::OID& curve)
{
    return std::make_unique<EcdhAgreement>(rng, curve);
}

std::unique_ptr<KeyAgreement> NewX25519Agreement(CryptoPP::RandomNumberGenerator& rng)
{
    return std::make_unique<X25519Agreement>(rng);
}

std::unique_ptr<KeyAgreement> NewX25519Agreement(const CryptoPP::byte* privateKey)
{
    return std::make_unique<X25519Agreement>(privateKey);
}

}  // namespace SSH
