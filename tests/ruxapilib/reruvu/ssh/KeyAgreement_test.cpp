// The curve key agreements on their own: RFC 7748's X25519 vector, and the
// peer values that must never be used.

#include "ruxapilib/reruvu/ssh/KeyAgreement.h"

#include "ruxapilib/reruvu/ssh/SshErr.h"
#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>

#include <gtest/gtest.h>

using CryptoPP::Integer;
using SshTest::FromHex;
using SshTest::SshString;

namespace {

std::string OwnPublic(const SSH::KeyAgreement& agreement)
{
    std::string out;
    CryptoPP::StringSink sink(out);
    agreement.WriteOwnPublic(sink);
    return out;
}

Integer AgreeWith(SSH::KeyAgreement& agreement, const std::string& peerPublicString)
{
    CryptoPP::StringStore in(peerPublicString);
    agreement.ReadPeerPublic(in);
    return agreement.Agree();
}

}  // namespace

// RFC 7748 section 6.1: Alice's key pair and Bob's public key give the
// shared secret, which K reads as a big-endian number (RFC 8731).
TEST(KeyAgreement, X25519KnownAnswer)
{
    const std::string alicePrivate = FromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const std::string alicePublic = FromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const std::string bobPublic = FromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = FromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");

    const auto alice = SSH::NewX25519Agreement(SshTest::Bytes(alicePrivate));
    EXPECT_EQ(OwnPublic(*alice), SshString(alicePublic));
    EXPECT_EQ(AgreeWith(*alice, SshString(bobPublic)), Integer(SshTest::Bytes(shared), shared.size()));
}

// Points of small order would make the secret one an attacker knows; other
// sizes are no public value at all.
TEST(KeyAgreement, CurvePeerValuesThatAreRefused)
{
    CryptoPP::AutoSeededRandomPool rng;
    struct Case
    {
        const char* name;
        bool x25519;
        std::string peer;
    };
    const Case cases[] = {
        {"X25519 zero", true, std::string(32, '\0')},
        {"X25519 one", true, std::string(1, '\1') + std::string(31, '\0')},
        {"X25519 point of order 8", true,
         FromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800")},
        {"X25519 33 bytes", true, std::string(33, '\x09')},
        {"P-256 empty", false, ""},
        {"P-256 point at infinity", false, std::string(1, '\0')},
        {"P-256 not on the curve", false, std::string(1, '\4') + std::string(64, '\x01')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto agreement = c.x25519 ? SSH::NewX25519Agreement(rng) : SSH::NewEcdhAgreement(rng, CryptoPP::ASN1::secp256r1());
        try {
            AgreeWith(*agreement, SshString(c.peer));
            ADD_FAILURE() << "agreed";
        } catch (const SSH::CauseToDisconnect& e) {
            EXPECT_EQ(e.ReasonCode(), SSH::SSH_DISCONNECT_KEY_EXCHANGE_FAILED);
            EXPECT_EQ(e.Description(), "invalid ECDH value");
        }
    }
}
