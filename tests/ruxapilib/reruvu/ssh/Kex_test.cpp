// Key exchange rounds between our client Manager and a scripted server:
// negotiation, the Diffie-Hellman methods, the checks on the server's
// reply, NEWKEYS both ways and re-exchanges.

#include "ruxapilib/reruvu/ssh/ClientDhKexHandler.h"
#include "ruxapilib/reruvu/ssh/KeyDerivation.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"
#include "tests/ruxapilib/reruvu/ssh/KexPeer.h"
#include "tests/ruxapilib/reruvu/ssh/MemoryClient.h"
#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include <functional>

using CryptoPP::Integer;
using CryptoPP::word32;
using SSH::KexInitPacket;
using SSH::TransportState;
using SshTest::Bytes;
using SshTest::SshString;
using SshTest::Uint32;

namespace {

// Records each key exchange callback as a line of text, so tests can compare the order in which
// the rounds started, switched their outgoing keys and sent NEWKEYS. In these tests the first
// round reports kind 0, a round the server starts reports kind 2, and a round the client starts
// reports kind 1.
class KexManager : public SshTest::TestManager
{
public:
    using TestManager::TestManager;
    // Events in the order they fired, never cleared: later rounds append after the first round's
    // three entries, which the re-exchange test skips by starting at index 3.
    std::vector<std::string> events;

protected:
    void OnKexStart(word32 count, int kind) override
    {
        events.push_back("start " + std::to_string(count) + " kind " + std::to_string(kind));
    }
    // The base class is still called so TestManager's own handling of the key switch runs. The
    // event comes before the round's "newkeys" entry, as the expected sequences assume.
    void OnOutgoingKeysChanged() override
    {
        events.push_back("outgoing keys");
        TestManager::OnOutgoingKeysChanged();
    }
    void OnKexNewKeysSent(word32 count, int kind) override
    {
        events.push_back("newkeys " + std::to_string(count) + " kind " + std::to_string(kind));
    }
};

// The SSH_MSG_NEWKEYS payload, number 21, which has no body.
const std::string kServerNewKeys = "\x15";
// SSH_MSG_SERVICE_ACCEPT, number 6, for the service the client requests (number 5) after its
// NEWKEYS.
const std::string kServiceAccept = "\x06" + SshString("ssh-userauth");

// Our client and a scripted server that answers its key exchange.
struct Conversation : SshTest::MemoryClient<KexManager, SshTest::TestAuthenticator>
{
    // Tracing is switched on, so tests can look for the engine's trace lines through tracer.Has.
    Conversation() : MemoryClient(SshTest::ClientOptions::Traced(1, true)) {}

    // Precondition: the client has sent at least one message; back() on an empty vector is
    // undefined.
    const std::string& LastSent() const { return sent->messages.back(); }
    // The first byte of each payload is read as unsigned so message numbers above 127 do not turn
    // negative; "\x15" gives 21.
    std::vector<int> SentNumbers() const
    {
        std::vector<int> numbers;
        for (const std::string& message : sent->messages)
            numbers.push_back(static_cast<unsigned char>(message[0]));
        return numbers;
    }

    // The client's line and KEXINIT go out.
    void SendOwnKexInit()
    {
        // The version must count as sent before StartKex, which puts the client's KEXINIT on the
        // wire.
        state.ownVersion = SSH::BuildVersionInfo("kex test", false);
        state.outState = SSH::OutState::VERSION_SENT;
        manager.StartKex(false);
        // The peer keeps the line and the KEXINIT byte for byte, because both go into the exchange
        // hash it computes.
        peer.clientLine = state.ownVersion.fullLine;
        peer.clientKexInit = LastSent();
    }
    // Both sides' lines and KEXINITs are out; the client then sends its
    // first key exchange message.
    void Open()
    {
        SendOwnKexInit();
        // The server's line, then its KEXINIT. Negotiation runs once that KEXINIT is received, so
        // a failure to negotiate throws out of Open.
        Receive("\xff" + peer.line + "\r\n");
        Receive(peer.KexInitMessage());
    }
    // The server answers the client's key exchange messages until the
    // client has sent its NEWKEYS.
    void Exchange()
    {
        for (;;) {
            // 30 is KEXDH_INIT or ECDH_INIT, 32 GEX_INIT and 34 GEX_REQUEST. For group exchange
            // the loop runs twice: 34 is answered with the group, the client sends 32, and its
            // answer is the reply. The client then sends NEWKEYS (21) and the loop ends. A reply
            // that fails its checks throws from Receive.
            const int number = static_cast<unsigned char>(LastSent()[0]);
            if (number != 30 && number != 32 && number != 34)
                return;
            Receive(peer.Answer(LastSent()));
        }
    }
    void Handshake()
    {
        // A full first round up to the accepted service; the server's NEWKEYS must come before the
        // accept, which the client reads only under the new incoming keys.
        Open();
        Exchange();
        Receive(kServerNewKeys);
        Receive(kServiceAccept);
    }
    // A re-exchange the server starts; its KEXINIT gets a fresh cookie.
    void ServerKexInit()
    {
        // A changed cookie makes this KEXINIT differ from the one before, so the round's exchange
        // hash differs too.
        ++peer.kexInit.cookie[0];
        Receive(peer.KexInitMessage());
        // The client answers the server's KEXINIT with its own, then its first key exchange
        // message. That makes the client's KEXINIT the second-to-last message sent, and the peer
        // must hash that one.
        peer.clientKexInit = sent->messages[sent->messages.size() - 2];
    }

    // The scripted server. It offers every method by default, so tests narrow its lists before
    // calling Open.
    SshTest::KexPeer peer;
};

std::string ToString(const CryptoPP::SecByteBlock& block)
{
    // A byte-for-byte copy, so key material can be compared with the peer's strings.
    return std::string(reinterpret_cast<const char*>(block.data()), block.size());
}

// Runs step and expects it to end the connection with code and description.
void ExpectCause(const std::function<void()>& step, word32 code, const std::string& description)
{
    // Only CauseToDisconnect is caught. Any other exception leaves the test, and gtest reports it
    // as a failure.
    try {
        step();
        // Reaching this line means the step returned normally, which is itself the failure.
        ADD_FAILURE() << "no disconnect; expected \"" << description << "\"";
    } catch (const SSH::CauseToDisconnect& e) {
        EXPECT_EQ(e.ReasonCode(), code) << e.Description();
        EXPECT_EQ(e.Description(), description);
    }
}

}  // namespace

TEST(Kex, EveryMethodAndHostKeyTypeCompletesTheFirstExchange)
{
    struct Case
    {
        const char* method;
        const char* hostKey;
        bool rawDsaSignature;
        // 20 KEXINIT, 30 the DH or ECDH init, 21 NEWKEYS, 5 SERVICE_REQUEST; group exchange sends
        // its request (34) and then its init (32) in place of the 30.
        std::vector<int> sent;  // message numbers the client sends
    };
    const Case cases[] = {
        {"curve25519-sha256", "ssh-ed25519", false, {20, 30, 21, 5}},
        {"curve25519-sha256@libssh.org", "ecdsa-sha2-nistp256", false, {20, 30, 21, 5}},
        {"ecdh-sha2-nistp256", "ecdsa-sha2-nistp384", false, {20, 30, 21, 5}},
        {"ecdh-sha2-nistp384", "ecdsa-sha2-nistp521", false, {20, 30, 21, 5}},
        {"ecdh-sha2-nistp521", "rsa-sha2-512", false, {20, 30, 21, 5}},
        {"diffie-hellman-group16-sha512", "rsa-sha2-256", false, {20, 30, 21, 5}},
        {"diffie-hellman-group18-sha512", "ssh-ed25519", false, {20, 30, 21, 5}},
        {"diffie-hellman-group14-sha256", "ssh-rsa", false, {20, 30, 21, 5}},
        {"diffie-hellman-group14-sha1", "ssh-rsa", false, {20, 30, 21, 5}},
        {"diffie-hellman-group1-sha1", "ssh-dss", false, {20, 30, 21, 5}},
        // Older servers send a DSA signature without its wrapping.
        {"diffie-hellman-group14-sha1", "ssh-dss", true, {20, 30, 21, 5}},
        // A 4096-bit group whose generator is a quadratic non-residue, and
        // an odd exponent on the server's side, so f is a non-residue too.
        {"diffie-hellman-group-exchange-sha256", "ssh-rsa", false, {20, 34, 32, 21, 5}},
        {"diffie-hellman-group-exchange-sha1", "ecdsa-sha2-nistp256", false, {20, 34, 32, 21, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.hostKey);
        Conversation talk;
        talk.peer.kexInit.lists[KexInitPacket::KEX_ALGORITHMS] = c.method;
        talk.peer.kexInit.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS] = c.hostKey;
        talk.peer.rawDsaSignature = c.rawDsaSignature;
        talk.Open();
        talk.Exchange();

        const TransportState& state = talk.state;
        EXPECT_EQ(talk.SentNumbers(), c.sent);
        // The GEX_REQUEST (number 34, 0x22) carries min, preferred and max in that order.
        if (c.sent[1] == 34) {  // min 1024, n 2048, max 8192
            EXPECT_EQ(talk.sent->messages[1], "\x22" + Uint32(1024) + Uint32(2048) + Uint32(8192));
        }
        EXPECT_EQ(talk.LastSent(), "\x05" + SshString("ssh-userauth"));
        // Both sides derive the same K and H independently, and the first round's H becomes the
        // session id.
        EXPECT_EQ(state.K, talk.peer.K);
        EXPECT_EQ(ToString(state.H), talk.peer.H);
        EXPECT_EQ(ToString(state.sessionId), talk.peer.H);
        // The method's hash fixes the length of H: 20 bytes for SHA-1, 32 for SHA-256 and 64 for
        // SHA-512.
        EXPECT_EQ(talk.state.selectedKexHandler->Hash().DigestSize(), talk.peer.H.size());
        // The handler hears the key's own type: "ssh-rsa" also for rsa-sha2-*.
        const SshTest::TestHostKey& hostKey = *talk.peer.HostKeyFor(c.hostKey);
        // "first" marks the key's first appearance in the connection; later rounds report "again".
        EXPECT_EQ(talk.hostKeys.calls, std::vector<std::string>{hostKey.Type() + " first"});
        EXPECT_EQ(talk.hostKeys.lastKey, hostKey.Blob());
        EXPECT_EQ(state.serverHostKeyAlgorithm, c.hostKey);
        // The client's NEWKEYS is out, but the server's has not arrived, so only the outgoing
        // direction has switched.
        EXPECT_EQ(state.outState, SSH::OutState::NEWKEYS_SENT);
        EXPECT_EQ(state.inState, SSH::InState::WAITING_FOR_NEWKEYS);
        // The outgoing key set switches with our NEWKEYS, the incoming one
        // with the server's; the authenticated cipher takes no MAC.
        EXPECT_EQ(state.Outgoing().cipher.Name(), "chacha20-poly1305@openssh.com");
        EXPECT_EQ(state.Outgoing().mac.Name(), "none");
        EXPECT_EQ(state.Outgoing().compressor.Name(), "none");
        EXPECT_EQ(state.Incoming().cipher.Name(), "none");

        talk.Receive(kServerNewKeys);
        EXPECT_EQ(state.Incoming().cipher.Name(), "chacha20-poly1305@openssh.com");
        EXPECT_EQ(state.Incoming().mac.Name(), "none");
        EXPECT_EQ(state.Incoming().compressor.Name(), "none");
        EXPECT_EQ(state.inState, SSH::InState::WAITING_FOR_SERVICE_ACCEPT);
        talk.Receive(kServiceAccept);
        EXPECT_EQ(state.inState, SSH::InState::IN_SERVICE_STARTED);
        EXPECT_EQ(state.outState, SSH::OutState::OUT_SERVICE_STARTED);
        // Three events for the first round, all reporting count 1 and kind 0.
        EXPECT_EQ(talk.manager.events,
                  (std::vector<std::string>{"start 1 kind 0", "outgoing keys", "newkeys 1 kind 0"}));
    }
}

// The exchange hash covers the KEXINITs exactly as they went over the wire:
// a server's reserved field that is not 0 is hashed as it came.
TEST(Kex, TheExchangeHashCoversTheKexInitsAsReceived)
{
    Conversation talk;
    // A non-zero value in the reserved field, which the client must neither reject nor normalise
    // before hashing.
    talk.peer.reserved = 0x01020304;
    talk.Open();
    talk.Exchange();
    EXPECT_EQ(talk.LastSent(), "\x05" + SshString("ssh-userauth"));
    EXPECT_EQ(ToString(talk.state.H), talk.peer.H);
    // The client stored the server's KEXINIT payload as it arrived, with the reserved field
    // included.
    EXPECT_EQ(talk.state.peerKexInitPayload, talk.peer.KexInitMessage());
}

// The name-list a "failed to negotiate ..." text is about.
int CategoryList(const std::string& failure)
{
    // Each category name also occurs in the "we offered" text built from it. No name is part of
    // another, so the first match found is the right one.
    const std::pair<const char*, int> categories[] = {
        {"key exchange", KexInitPacket::KEX_ALGORITHMS},
        {"host key", KexInitPacket::SERVER_HOST_KEY_ALGORITHMS},
        {"client to server encryption", KexInitPacket::ENCRYPTION_CLIENT_TO_SERVER},
        {"server to client encryption", KexInitPacket::ENCRYPTION_SERVER_TO_CLIENT},
        {"client to server MAC", KexInitPacket::MAC_CLIENT_TO_SERVER},
        {"server to client MAC", KexInitPacket::MAC_SERVER_TO_CLIENT},
        {"client to server compression", KexInitPacket::COMPRESSION_CLIENT_TO_SERVER},
        {"server to client compression", KexInitPacket::COMPRESSION_SERVER_TO_CLIENT},
    };
    for (const auto& [name, list] : categories)
        if (failure.find(name) != std::string::npos)
            return list;
    // A failure text that names no category makes the test fail with this exception.
    throw std::runtime_error("no category in " + failure);
}

TEST(Kex, NegotiationTakesTheClientsOrderAndChecksCategoriesInWireOrder)
{
    // failure and kex are exclusive: rows that negotiate give the method expected, and rows that
    // fail give the text's opening.
    struct Case
    {
        std::vector<std::pair<int, std::string>> serverLists;
        const char* failure;  // nullptr: negotiated
        const char* kex = nullptr;
    };
    // Our list decides the order. With the server at
    // "sntrup761x25519…,ecdh-sha2-nistp521,curve25519-sha256" the first of our entries it shares
    // is chosen, curve25519-sha256, even though the server lists it last.
    const Case cases[] = {
        {{{KexInitPacket::KEX_ALGORITHMS, "diffie-hellman-group1-sha1,diffie-hellman-group14-sha1"}},
         nullptr, "diffie-hellman-group14-sha1"},
        {{{KexInitPacket::KEX_ALGORITHMS, "sntrup761x25519-sha512@openssh.com,ecdh-sha2-nistp521,curve25519-sha256"}},
         nullptr, "curve25519-sha256"},
        {{{KexInitPacket::KEX_ALGORITHMS, "sntrup761x25519-sha512@openssh.com"}},
         "failed to negotiate key exchange algorithm"},
        // Our markers name no method, even when a server echoes them.
        {{{KexInitPacket::KEX_ALGORITHMS, "ext-info-c,kex-strict-c-v00@openssh.com"}},
         "failed to negotiate key exchange algorithm"},
        {{{KexInitPacket::SERVER_HOST_KEY_ALGORITHMS, "ssh-ed448"}}, "failed to negotiate host key algorithm"},
        // Client to server is checked first even when both directions fail.
        {{{KexInitPacket::ENCRYPTION_CLIENT_TO_SERVER, "aes192-cbc"}, {KexInitPacket::ENCRYPTION_SERVER_TO_CLIENT, "aes192-cbc"}},
         "failed to negotiate client to server encryption algorithm"},
        {{{KexInitPacket::ENCRYPTION_SERVER_TO_CLIENT, "aes192-cbc"}},
         "failed to negotiate server to client encryption algorithm"},
        // A MAC list matters only where the cipher takes a MAC.
        {{{KexInitPacket::ENCRYPTION_CLIENT_TO_SERVER, "aes128-ctr"}, {KexInitPacket::MAC_CLIENT_TO_SERVER, "umac-64@openssh.com"}},
         "failed to negotiate client to server MAC algorithm"},
        {{{KexInitPacket::ENCRYPTION_SERVER_TO_CLIENT, "aes128-ctr"}, {KexInitPacket::MAC_SERVER_TO_CLIENT, "umac-64@openssh.com"}},
         "failed to negotiate server to client MAC algorithm"},
        {{{KexInitPacket::ENCRYPTION_SERVER_TO_CLIENT, "aes128-gcm@openssh.com"},
          {KexInitPacket::MAC_CLIENT_TO_SERVER, "umac-64@openssh.com"}, {KexInitPacket::MAC_SERVER_TO_CLIENT, "umac-64@openssh.com"}},
         nullptr, "curve25519-sha256"},
        {{{KexInitPacket::COMPRESSION_CLIENT_TO_SERVER, "zlib@example.com"}},
         "failed to negotiate client to server compression algorithm"},
        {{{KexInitPacket::COMPRESSION_SERVER_TO_CLIENT, "zlib@example.com"}},
         "failed to negotiate server to client compression algorithm"},
        // Names are compared exactly, case included.
        {{{KexInitPacket::SERVER_HOST_KEY_ALGORITHMS, "SSH-RSA"}}, "failed to negotiate host key algorithm"},
    };
    for (const Case& c : cases) {
        Conversation talk;
        // Only the named lists are changed; every other list keeps the peer's full default offer.
        for (const auto& [list, names] : c.serverLists)
            talk.peer.kexInit.lists[list] = names;
        SCOPED_TRACE(c.failure ? c.failure : c.kex);
        // A successful row must also complete the round, up to the service request sent after
        // NEWKEYS.
        if (!c.failure) {
            talk.Open();
            EXPECT_EQ(talk.state.negotiated.kex, c.kex);
            talk.Exchange();
            EXPECT_EQ(talk.LastSent()[0], SSH::SSH_MSG_SERVICE_REQUEST);
            continue;
        }
        // The text names the category and both lists as they were sent.
        try {
            talk.Open();
            ADD_FAILURE() << "negotiated";
        } catch (const SSH::CauseToDisconnect& e) {
            const int list = CategoryList(c.failure);
            EXPECT_EQ(e.ReasonCode(), SSH::SSH_DISCONNECT_KEY_EXCHANGE_FAILED);
            // The description quotes both name-lists exactly as they went over the wire in the
            // failing category.
            EXPECT_EQ(e.Description(), std::string(c.failure) + ": we offered " + talk.state.ownKexInit.lists[list]
                                           + "; the server offered " + talk.peer.kexInit.lists[list]);
        }
    }
}

TEST(Kex, AWronglyGuessedKexPacketIsDiscardedAndARightOneActedOn)
{
    struct Case
    {
        bool follows;
        std::string serverKex, serverHostKeys;
        // A guess is right only when both sides' first choices agree for the method and the host
        // key algorithm alike.
        const char* ignoredFor;  // the method negotiated after a wrong guess; nullptr: acted on
    };
    const std::string ours = SSH::DhKexHandler::SupportedMethods();
    const std::string hostKeys = SshKeys::kSignatureAlgorithms;
    // In the third row the server's first method, group1, differs from ours even though group14 is
    // negotiated. In the fourth only the host key lists differ: ssh-dss comes first on the
    // server's list and ssh-ed25519 on ours.
    const Case cases[] = {
        {false, ours, hostKeys, nullptr},
        {true, ours, hostKeys, nullptr},
        {true, "diffie-hellman-group1-sha1,diffie-hellman-group14-sha1", hostKeys, "diffie-hellman-group14-sha1"},
        {true, ours, "ssh-dss,ssh-ed25519", "curve25519-sha256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serverKex + " " + c.serverHostKeys + (c.follows ? ", guess follows" : ""));
        Conversation talk;
        talk.peer.kexInit.firstKexPacketFollows = c.follows;
        talk.peer.kexInit.lists[KexInitPacket::KEX_ALGORITHMS] = c.serverKex;
        talk.peer.kexInit.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS] = c.serverHostKeys;
        talk.Open();
        EXPECT_TRUE(talk.tracer.Has(c.ignoredFor ? "Will ignore first key exchange method packet"
                                                 : "Will act on first key exchange method packet"));
        // The next key exchange packet is discarded unread after a wrong
        // guess, and otherwise taken as the reply (and refused, being garbage).
        const std::string guess = "\x1f" + std::string(3, '\xff');
        if (!c.ignoredFor) {
            ExpectCause([&] { talk.Receive(guess); }, SSH::SSH_DISCONNECT_PROTOCOL_ERROR, "unexpected end of packet");
            continue;
        }
        // The wrongly guessed packet is dropped, and the real exchange then runs as usual.
        talk.Receive(guess);
        talk.Exchange();
        EXPECT_EQ(talk.LastSent()[0], SSH::SSH_MSG_SERVICE_REQUEST);
        EXPECT_EQ(talk.state.negotiated.kex, c.ignoredFor);
    }
}

TEST(Kex, ServerRepliesThatFailTheirChecksEndTheConnection)
{
    using Setup = std::function<void(Conversation&)>;
    struct Case
    {
        const char* name;
        Setup setup;
        word32 code;
        const char* description;
    };
    // The setup lambdas capture these helpers by reference ([&]), which is valid because they
    // outlive the loop over the cases.
    const auto onlyMethod = [](Conversation& talk, const char* method) {
        talk.peer.kexInit.lists[KexInitPacket::KEX_ALGORITHMS] = method;
    };
    const auto onlyHostKey = [](Conversation& talk, const char* algorithm) {
        talk.peer.kexInit.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS] = algorithm;
    };
    // The codes follow RFC 4253: 2 protocol error, 3 key exchange failed, 9 host key not
    // verifiable. The first row sends a DSA blob while the negotiated algorithm is the default
    // ssh-ed25519.
    const Case cases[] = {
        {"K_S of another type", [](Conversation& t) { t.peer.hostKeyBlob = SshTest::TestHostKey::Dsa().Blob(); },
         2, "invalid host key algorithm"},
        {"bad signature", [](Conversation& t) { t.peer.corruptSignature = true; }, 9, "signature check failed"},
        // A key the server does not hold: the signature is its own key's.
        {"K_S the server cannot sign for",
         [](Conversation& t) { t.peer.hostKeyBlob = SshString("ssh-ed25519") + SshString(std::string(32, '\x42')); },
         9, "signature check failed"},
        {"bad ECDSA signature",
         [&](Conversation& t) {
             onlyHostKey(t, "ecdsa-sha2-nistp384");
             t.peer.corruptSignature = true;
         },
         9, "signature check failed"},
        {"bad bare DSA signature",
         [&](Conversation& t) {
             onlyHostKey(t, "ssh-dss");
             t.peer.corruptSignature = true;
             t.peer.rawDsaSignature = true;
         },
         9, "signature check failed"},
        {"host key refused", [](Conversation& t) { t.hostKeys.accept = false; }, 9, "host key verification failed"},
        {"no host key handler", [](Conversation& t) { t.kex.SetHostKeyHandler(nullptr); }, 9,
         "host key verification failed"},
        // X25519 points of small order make the secret all zero.
        {"curve25519, Q_S = 0",
         [](Conversation& t) { t.peer.alterQ = [](std::string& q) { q.assign(32, '\0'); }; }, 3,
         "invalid ECDH value"},
        {"curve25519, Q_S of 31 bytes", [](Conversation& t) { t.peer.alterQ = [](std::string& q) { q.pop_back(); }; },
         3, "invalid ECDH value"},
        {"nistp256, Q_S off the curve",
         [&](Conversation& t) {
             onlyMethod(t, "ecdh-sha2-nistp256");
             t.peer.alterQ = [](std::string& q) { q.back() ^= 1; };
         },
         3, "invalid ECDH value"},
        {"nistp384, Q_S compressed",
         [&](Conversation& t) {
             onlyMethod(t, "ecdh-sha2-nistp384");
             // The point is rebuilt in SEC1 compressed form: prefix 2 or 3 by the parity of the
             // last byte of y, followed by the 48-byte x of P-384. The client takes only the
             // uncompressed form.
             t.peer.alterQ = [](std::string& q) { q = std::string(1, char(2 + (q.back() & 1))) + q.substr(1, 48); };
         },
         3, "invalid ECDH value"},
        {"f = 1",
         [&](Conversation& t) {
             onlyMethod(t, "diffie-hellman-group14-sha256");
             // A valid f lies strictly between 1 and p - 1, so this row, p - 1 and p each fall on
             // or past an end of that range.
             t.peer.alterF = [](Integer& f, const Integer&) { f = 1; };
         },
         3, "invalid DH value"},
        {"f = p - 1",
         [&](Conversation& t) {
             onlyMethod(t, "diffie-hellman-group16-sha512");
             t.peer.alterF = [](Integer& f, const Integer& p) { f = p - 1; };
         },
         3, "invalid DH value"},
        {"f = p",
         [&](Conversation& t) {
             onlyMethod(t, "diffie-hellman-group14-sha1");
             t.peer.alterF = [](Integer& f, const Integer& p) { f = p; };
         },
         3, "invalid DH value"},
        // The fixed groups' generator 2 spans the quadratic residues only;
        // -4 is none, so it cannot be the server's g^y.
        {"fixed group, f outside the subgroup",
         [&](Conversation& t) {
             onlyMethod(t, "diffie-hellman-group14-sha1");
             // -4 is -1 times the square 4, and -1 is a non-residue for these safe primes, so p -
             // 4 is outside the subgroup that 2 generates.
             t.peer.alterF = [](Integer& f, const Integer& p) { f = p - 4; };
         },
         3, "invalid DH value"},
        {"group exchange, f = p - 1",
         [&](Conversation& t) {
             onlyMethod(t, "diffie-hellman-group-exchange-sha256");
             t.peer.alterF = [](Integer& f, const Integer& p) { f = p - 1; };
         },
         3, "invalid DH value"},
        {"group exchange, even p",
         [&](Conversation& t) {
             onlyMethod(t, "diffie-hellman-group-exchange-sha1");
             // The proposed p is odd, so adding 1 makes it even.
             t.peer.gexP += 1;
         },
         3, "server-proposed DH group parameters did not validate"},
        {"group exchange, g = 1",
         [&](Conversation& t) {
             onlyMethod(t, "diffie-hellman-group-exchange-sha1");
             // g = 1 has order 1 and g = p - 1 has order 2, so neither generates a useful group.
             t.peer.gexG = 1;
         },
         3, "server-proposed DH group parameters did not validate"},
        {"group exchange, g = p - 1",
         [&](Conversation& t) {
             onlyMethod(t, "diffie-hellman-group-exchange-sha256");
             t.peer.gexG = t.peer.gexP - 1;
         },
         3, "server-proposed DH group parameters did not validate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Conversation talk;
        c.setup(talk);
        talk.Open();
        // Every fault in this table shows up while the reply is handled, inside Exchange rather
        // than Open.
        ExpectCause([&] { talk.Exchange(); }, c.code, c.description);
        // Only a key that has signed the exchange reaches the handler, which
        // may record it.
        if (c.description != std::string("host key verification failed")) {
            EXPECT_TRUE(talk.hostKeys.calls.empty());
        }
    }
}

// Key generation and agreement cost time that grows with the group, which
// the server picks, and a group smaller than asked for is weaker than
// agreed: only groups of 1024 to 8192 bits, the sizes asked for, are taken.
// The groups here pass validation (p = 3 mod 4, so (p-1)/2 is odd, and
// g = 2), so only the size can refuse one.
TEST(Kex, GroupExchangeTakesOnlyGroupsOfTheSizesAskedFor)
{
    // 1023 and 8193 lie one bit outside the accepted 1024 to 8192, and the two ends are inside it.
    for (const unsigned int bits : {1023u, 1024u, 8192u, 8193u}) {
        SCOPED_TRACE(bits);
        Conversation talk;
        talk.peer.kexInit.lists[KexInitPacket::KEX_ALGORITHMS] = "diffie-hellman-group-exchange-sha256";
        // 2^(bits-1) + 3 has exactly `bits` bits and is 3 mod 4; for 1024 bits that is 2^1023 + 3.
        talk.peer.gexP = Integer::Power2(bits - 1) + 3;
        talk.peer.gexG = 2;
        talk.Open();
        if (bits == 1024 || bits == 8192) {
            talk.Exchange();
            EXPECT_EQ(talk.SentNumbers(), (std::vector<int>{20, 34, 32, 21, 5}));
        } else {
            ExpectCause([&] { talk.Exchange(); }, SSH::SSH_DISCONNECT_KEY_EXCHANGE_FAILED,
                        "server-proposed DH group parameters did not validate");
            // Only the KEXINIT and the GEX_REQUEST went out; a refused group gets no GEX_INIT.
            EXPECT_EQ(talk.SentNumbers(), (std::vector<int>{20, 34}));
        }
    }
}

// The host key types the handler prefers (those on record, say) lead our
// list, each part in our own order.
TEST(Kex, PreferredHostKeyTypesLeadTheHostKeyList)
{
    struct Case
    {
        std::vector<std::string> preferred;
        std::string list;
    };
    // Preferring "ssh-rsa" pulls all three algorithms of that key type to the front. The unknown
    // "ssh-ed448" is dropped, and the remaining preferred types lead in our own order, nistp384
    // before dss.
    const Case cases[] = {
        {{}, SshKeys::kSignatureAlgorithms},
        {{"ssh-rsa"}, "rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,"
                      "ecdsa-sha2-nistp521,ssh-dss"},
        {{"ssh-dss", "ecdsa-sha2-nistp384", "ssh-ed448"},
         "ecdsa-sha2-nistp384,ssh-dss,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp521,rsa-sha2-512,"
         "rsa-sha2-256,ssh-rsa"},
    };
    for (const Case& c : cases) {
        Conversation talk;
        talk.hostKeys.preferred = c.preferred;
        talk.peer.kexInit.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS] = "ssh-ed25519,ssh-rsa,ssh-dss";
        talk.Open();
        EXPECT_EQ(talk.state.ownKexInit.lists[KexInitPacket::SERVER_HOST_KEY_ALGORITHMS], c.list);
        talk.Exchange();
        // The server offers ed25519, rsa and dss, so the chosen key type is the first preferred
        // one, or ssh-ed25519 when nothing is preferred.
        EXPECT_EQ(SshKeys::KeyTypeOf(talk.state.serverHostKeyAlgorithm),
                  c.preferred.empty() ? "ssh-ed25519" : c.preferred.front());
    }
}

// With both sides' markers, the first key exchange admits nothing but its
// own messages, KEXINIT first; a disconnect still ends it with its reason.
// Without the server's marker the same messages pass.
TEST(Kex, StrictKeyExchangeAdmitsOnlyItsOwnMessagesUntilTheFirstNewKeys)
{
    // SSH_MSG_IGNORE (2) with empty data, and SSH_MSG_DEBUG (4) with always_display set, the
    // message "hello" and an empty language tag.
    const std::string ignore = "\x02" + SshString("");
    const std::string debug = "\x04\x01" + SshString("hello") + SshString("");
    struct Case
    {
        const char* name;
        std::function<void(Conversation&)> run;
        const char* violation;  // nullptr: accepted under strict key exchange too
    };
    const Case cases[] = {
        {"IGNORE before KEXINIT",
         [&](Conversation& t) {
             t.Receive("\xff" + t.peer.line + "\r\n");
             t.Receive(ignore);
             t.Receive(t.peer.KexInitMessage());
         },
         "strict key exchange violation: KEXINIT was not the first packet"},
        {"DEBUG before the reply",
         [&](Conversation& t) {
             t.Receive("\xff" + t.peer.line + "\r\n");
             t.Receive(t.peer.KexInitMessage());
             t.Receive(debug);
         },
         "strict key exchange violation: unexpected SSH_MSG_DEBUG during the first key exchange"},
        {"IGNORE before the server's NEWKEYS",
         [&](Conversation& t) {
             t.Receive("\xff" + t.peer.line + "\r\n");
             t.Receive(t.peer.KexInitMessage());
             t.Exchange();
             t.Receive(ignore);
         },
         "strict key exchange violation: unexpected SSH_MSG_IGNORE during the first key exchange"},
        {"IGNORE after the server's NEWKEYS, and in a re-exchange",
         [&](Conversation& t) {
             t.Receive("\xff" + t.peer.line + "\r\n");
             t.Receive(t.peer.KexInitMessage());
             t.Exchange();
             t.Receive(kServerNewKeys);
             t.Receive(ignore);
             t.Receive(kServiceAccept);
             t.ServerKexInit();
             t.Receive(ignore);
         },
         nullptr},
    };
    // Each case runs both ways; without the server's marker every sequence must be accepted.
    for (const bool strict : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (strict ? ", strict" : ", not strict"));
            Conversation talk;
            if (strict)
                talk.peer.kexInit.lists[KexInitPacket::KEX_ALGORITHMS] += ",kex-strict-s-v00@openssh.com";
            // Open is not used here because some cases must slip a message in before the server's
            // KEXINIT.
            talk.SendOwnKexInit();
            if (strict && c.violation) {
                ExpectCause([&] { c.run(talk); }, SSH::SSH_DISCONNECT_PROTOCOL_ERROR, c.violation);
                continue;
            }
            c.run(talk);
            // Strict key exchange holds only when the server sent its marker.
            EXPECT_EQ(talk.state.strictKex, strict);
        }
    }
}

// SSH_MSG_EXT_INFO (RFC 8308): "server-sig-algs" is kept once the keys are
// in use, a later one replaces it, and one that claims more extensions
// than it holds is refused.
TEST(Kex, ExtInfoLeavesTheServersSignatureAlgorithms)
{
    // The count is passed separately from the entries, so a message can claim more extensions than
    // it carries.
    const auto extInfo = [](std::vector<std::pair<std::string, std::string>> extensions, word32 count) {
        std::string message = "\x07" + Uint32(count);
        for (const auto& [name, value] : extensions)
            message += SshString(name) + SshString(value);
        return message;
    };
    Conversation talk;
    talk.Open();
    // In clear, before the keys: anyone on the path could have sent it.
    talk.Receive(extInfo({{"server-sig-algs", "ssh-rsa"}}, 1));
    EXPECT_EQ(talk.manager.ServerSignatureAlgorithms(), "");
    talk.Exchange();
    talk.Receive(kServerNewKeys);
    // Two extensions, the first one unknown to the check; only "server-sig-algs" is kept.
    talk.Receive(extInfo({{"delay-compression", std::string("\0\0\0\0", 4)},
                          {"server-sig-algs", "ssh-ed25519,rsa-sha2-512,rsa-sha2-256"}},
                         2));
    EXPECT_EQ(talk.manager.ServerSignatureAlgorithms(), "ssh-ed25519,rsa-sha2-512,rsa-sha2-256");
    talk.Receive(kServiceAccept);
    talk.Receive(extInfo({{"server-sig-algs", "rsa-sha2-256"}}, 1));
    EXPECT_EQ(talk.manager.ServerSignatureAlgorithms(), "rsa-sha2-256");
    // The message claims 0x7fffffff extensions but holds one, so parsing runs past its end.
    ExpectCause([&] { talk.Receive(extInfo({{"server-sig-algs", "ssh-ed25519"}}, 0x7fffffff)); },
                SSH::SSH_DISCONNECT_PROTOCOL_ERROR, "unexpected end of packet");
}

TEST(Kex, MessagesOutOfTurnEndTheConnection)
{
    struct Case
    {
        const char* name;
        std::function<void(Conversation&)> run;
        const char* description;
    };
    const Case cases[] = {
        {"NEWKEYS before the reply", [](Conversation& t) { t.Receive(kServerNewKeys); }, "unexpected SSH_MSG_NEWKEYS"},
        {"GEX_REPLY in a fixed group", [](Conversation& t) { t.Receive("\x21"); },
         "unexpected message number 33, should be 31"},
        {"KEXINIT during the exchange", [](Conversation& t) { t.Receive(t.peer.KexInitMessage()); },
         "received KexInit packet inappropriate for current transport state"},
        {"reply after the exchange",
         [](Conversation& t) {
             // Message 0 is the client's KEXINIT and message 1 its KEXDH_INIT, which is answered a
             // second time here once the round is over.
             const std::string init = t.sent->messages[1];
             t.Exchange();
             t.Receive(t.peer.Answer(init));
         },
         "unexpected key exchange packet"},
        {"second NEWKEYS",
         [](Conversation& t) {
             t.Exchange();
             t.Receive(kServerNewKeys);
             t.Receive(kServerNewKeys);
         },
         "unexpected SSH_MSG_NEWKEYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Conversation talk;
        talk.Open();
        ExpectCause([&] { c.run(talk); }, SSH::SSH_DISCONNECT_PROTOCOL_ERROR, c.description);
    }
}

TEST(Kex, ReExchangesKeepTheSessionIdAndHoldOtherMessagesUntilBothSidesSwitched)
{
    Conversation talk;
    talk.Handshake();
    talk.auth.Succeed();
    // The first round's H, which every later round must keep as the session id.
    const std::string sessionId = talk.peer.H;
    const std::string firstKexList = talk.state.ownKexInit.lists[KexInitPacket::KEX_ALGORITHMS];
    // Number 83 belongs to the connection layer and is unknown to it.
    const auto connectionMessage = [](char tag) { return "\x53" + Uint32(0) + SshString(std::string(1, tag)); };

    // Started by the server: its KEXINIT, then connection messages while the
    // exchange runs; they are answered (here: unimplemented, with their own
    // sequence numbers) only once the server's NEWKEYS is in.
    talk.ServerKexInit();
    // The client answered the server's KEXINIT with its own and then its key exchange init.
    EXPECT_EQ(talk.SentNumbers().back(), 30);
    // The extensions are announced in the first KEXINIT only.
    EXPECT_EQ(firstKexList, std::string(SSH::DhKexHandler::SupportedMethods()) + ",ext-info-c,kex-strict-c-v00@openssh.com");
    EXPECT_EQ(talk.state.ownKexInit.lists[KexInitPacket::KEX_ALGORITHMS], SSH::DhKexHandler::SupportedMethods());
    // Message 'a' takes this number, the server's reply takes first + 1 and 'b' takes first + 2,
    // which is why the answers carry first and first + 2.
    const word32 first = talk.state.Incoming().Sequence();  // the next message's number
    talk.Receive(connectionMessage('a'));
    talk.Exchange();
    talk.Receive(connectionMessage('b'));
    // The client's NEWKEYS is out, but the held messages still wait for the server's.
    EXPECT_EQ(talk.SentNumbers().back(), SSH::SSH_MSG_NEWKEYS);
    EXPECT_EQ(talk.state.outState, SSH::OutState::OUT_SERVICE_STARTED);
    EXPECT_TRUE(talk.tracer.Has("Message queued for later processing - queued messages: 2, bytes: 20"));
    talk.Receive(kServerNewKeys);
    EXPECT_EQ(talk.state.inState, SSH::InState::IN_SERVICE_STARTED);
    // The last two sent messages are the SSH_MSG_UNIMPLEMENTED (3) answers, released only after
    // the server's NEWKEYS.
    const std::vector<std::string> answers(talk.sent->messages.end() - 2, talk.sent->messages.end());
    EXPECT_EQ(answers, (std::vector<std::string>{"\x03" + Uint32(first), "\x03" + Uint32(first + 2)}));
    EXPECT_EQ(ToString(talk.state.H), talk.peer.H);
    // Each round gets a new H, but the session id stays the first round's.
    EXPECT_NE(talk.peer.H, sessionId);
    EXPECT_EQ(ToString(talk.state.sessionId), sessionId);

    // Started by us: nothing of the connection layer is handled until the
    // round is over either.
    talk.manager.StartKex(false);
    // Message 'c' arrives before the server's KEXINIT and is held for the whole round.
    talk.Receive(connectionMessage('c'));
    EXPECT_EQ(talk.SentNumbers().back(), SSH::SSH_MSG_KEXINIT);
    talk.peer.clientKexInit = talk.LastSent();
    // A fresh cookie, as in ServerKexInit, which is not used here because the client's KEXINIT was
    // captured above.
    ++talk.peer.kexInit.cookie[0];
    talk.Receive(talk.peer.KexInitMessage());
    talk.Exchange();
    talk.Receive(kServerNewKeys);
    EXPECT_EQ(talk.SentNumbers().back(), SSH::SSH_MSG_UNIMPLEMENTED);
    EXPECT_EQ(ToString(talk.state.H), talk.peer.H);
    EXPECT_EQ(ToString(talk.state.sessionId), sessionId);

    EXPECT_EQ(talk.hostKeys.calls,
              (std::vector<std::string>{"ssh-ed25519 first", "ssh-ed25519 again", "ssh-ed25519 again"}));
    const std::vector<std::string>& events = talk.manager.events;
    // The first round's three events are skipped; the server-started round and then the
    // client-started round each start, switch keys and send NEWKEYS.
    EXPECT_EQ(std::vector<std::string>(events.begin() + 3, events.end()),
              (std::vector<std::string>{"start 2 kind 2", "outgoing keys", "newkeys 2 kind 2", "start 3 kind 1",
                                        "outgoing keys", "newkeys 3 kind 1"}));
}

// A server may re-key before it accepts the service: the one service
// request of the first round stays the only one, and the accept is taken
// after the second.
TEST(Kex, AReExchangeBeforeTheServiceAcceptAsksForTheServiceOnce)
{
    Conversation talk;
    talk.Open();
    talk.Exchange();
    talk.Receive(kServerNewKeys);
    talk.ServerKexInit();
    talk.Exchange();
    talk.Receive(kServerNewKeys);
    const std::vector<int> sent = talk.SentNumbers();
    // The first round's service request is not repeated after the second round.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), SSH::SSH_MSG_SERVICE_REQUEST), 1);
    EXPECT_EQ(sent.back(), SSH::SSH_MSG_NEWKEYS);
    EXPECT_EQ(talk.state.inState, SSH::InState::WAITING_FOR_SERVICE_ACCEPT);
    talk.Receive(kServiceAccept);
    EXPECT_EQ(talk.state.inState, SSH::InState::IN_SERVICE_STARTED);
    // The authenticator began once, on the one accept.
    EXPECT_EQ(talk.auth.begun, 1);
}

TEST(Kex, TheSwitchedInMacChecksEveryLaterPacketOfTheServer)
{
    Conversation talk;
    // With no cipher, the only integrity protection is the MAC, so the test can compute it with
    // Crypto++ by hand.
    talk.state.SetEncryptionAlgorithms("none");
    talk.state.SetMacAlgorithms("hmac-sha1");
    talk.state.SetCompressionAlgorithms("none");
    talk.peer.kexInit.lists[KexInitPacket::KEX_ALGORITHMS] = "diffie-hellman-group14-sha1";
    talk.Open();
    talk.Exchange();

    // From here on the server's packets go through the decoder; NEWKEYS
    // itself still comes without a MAC.
    talk.Feed(SshTest::Packet(kServerNewKeys));
    ASSERT_EQ(talk.state.Incoming().mac.Name(), "hmac-sha1");

    const CryptoPP::SecByteBlock H(Bytes(talk.peer.H), talk.peer.H.size());
    CryptoPP::SHA1 sha1;
    // Letter 'F' selects the server-to-client integrity key of RFC 4253. The session id equals H
    // in the first round, so H is passed twice, and hmac-sha1 needs 20 bytes.
    const CryptoPP::SecByteBlock macKey = SSH::DeriveKey(sha1, talk.peer.K, H, H, 'F', 20);
    const auto withMac = [&](const std::string& payload) {
        const std::string packet = SshTest::Packet(payload);
        std::string mac;
        CryptoPP::HMAC<CryptoPP::SHA1> hmac(macKey, macKey.size());
        // The MAC covers the incoming sequence number followed by the whole packet. The number is
        // read when withMac runs, so each packet must be built right before it is fed.
        CryptoPP::StringSource(Uint32(talk.state.Incoming().Sequence()) + packet, true,
                               new CryptoPP::HashFilter(hmac, new CryptoPP::StringSink(mac)));
        return packet + mac;
    };

    const std::string good = withMac(kServiceAccept);
    talk.Feed(good);
    EXPECT_EQ(talk.state.inState, SSH::InState::IN_SERVICE_STARTED);

    // Built after the good packet was fed, so it carries the next sequence number.
    std::string bad = withMac("\x02" + SshString("x"));
    // Flipping one bit in the MAC's last byte leaves the packet itself intact.
    bad.back() ^= 0x40;
    ExpectCause([&] { talk.Feed(bad); }, SSH::SSH_DISCONNECT_MAC_ERROR, "MAC check failed");
}

TEST(KexConfiguration, PreferenceListsAreCheckedWhenSet)
{
    CryptoPP::AutoSeededRandomPool rng;
    TransportState state(rng, nullptr, 1, 1, -1);
    using Setter = void (TransportState::*)(const std::string&);
    struct Case
    {
        Setter set;
        const char* name;
        std::vector<std::string> valid, invalid;
    };
    // Invalid lists include an empty list, a leading, trailing or doubled comma, an unknown name,
    // a name in the wrong case and a space after a comma.
    const Case cases[] = {
        {&TransportState::SetEncryptionAlgorithms, "SetEncryptionAlgorithms",
         {"aes128-cbc", "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes192-ctr", "twofish-cbc,none,arcfour"},
         {"", "aes128-cbc,", ",aes128-cbc", "aes192-cbc", "AES128-CBC", "a,,b"}},
        {&TransportState::SetMacAlgorithms, "SetMacAlgorithms", {"hmac-sha2-512-etm@openssh.com,hmac-sha2-256", "hmac-md5-96,none"},
         {"", "umac-64@openssh.com", "hmac-sha1,,none"}},
        {&TransportState::SetCompressionAlgorithms, "SetCompressionAlgorithms", {"none", "zlib@openssh.com,none,zlib"},
         {"", "zlib@example.com", "zlib, none"}},
        {&TransportState::SetHostKeyAlgorithms, "SetHostKeyAlgorithms", {"ssh-dss", "rsa-sha2-256,ssh-ed25519"},
         {"", "ssh-ed448", "null", "ssh-rsa,"}},
    };
    for (const Case& c : cases) {
        for (const std::string& list : c.valid) {
            EXPECT_NO_THROW((state.*c.set)(list)) << list;
        }
        for (const std::string& list : c.invalid) {
            try {
                (state.*c.set)(list);
                ADD_FAILURE() << c.name << " took \"" << list << "\"";
            } catch (const CryptoPP::InvalidArgument& e) {
                // Each setter reports with the same message format, naming the setter itself.
                EXPECT_EQ(e.GetWhat(), std::string("KexInitPacket::") + c.name + "(): invalid algorithm list");
            }
        }
    }
    // The last valid list stays in place; a refused list leaves the earlier value untouched.
    EXPECT_EQ(state.encryptionAlgorithms, "twofish-cbc,none,arcfour");

    SSH::ClientDhKexHandler kex;
    EXPECT_NO_THROW(kex.SetMethods("diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha1"));
    EXPECT_EQ(kex.MethodList(), "diffie-hellman-group1-sha1,diffie-hellman-group-exchange-sha1");
    // SetMethods refuses an empty list, a method it does not know, a marker and a trailing comma.
    for (const char* list : {"", "sntrup761x25519-sha512@openssh.com", "ext-info-c", "diffie-hellman-group1-sha1,"})
        EXPECT_THROW(kex.SetMethods(list), CryptoPP::InvalidArgument) << list;

    // The host key list makes the state a client's, like a client handler.
    state.SetHostKeyAlgorithms("ssh-dss");
    EXPECT_EQ(state.side, TransportState::CLIENT);
    // Accepted because the client handler matches the side already fixed.
    state.AddKexHandler(kex);
    TransportState server(rng, nullptr, 1, 1, -1);
    server.FixSide(TransportState::SERVER);
    try {
        // Once FixSide has made the state a server's, a client's host key list conflicts with it.
        server.SetHostKeyAlgorithms("ssh-rsa");
        ADD_FAILURE() << "a server took a client's host key list";
    } catch (const CryptoPP::InvalidArgument& e) {
        EXPECT_EQ(e.GetWhat(), "Operation conflicts with previous operations determining protocol side");
    }
}
