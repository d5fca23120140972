// The client's user authentication, fed the server's messages through a
// Manager without a socket.

#include "ruxapilib/reruvu/ssh/ClientAuthenticator.h"

#include "ruxapilib/reruvu/sshkeys/UserKey.h"
#include "ruxapilib/reruvu/sshkeys/Signing.h"
#include "tests/ruxapilib/reruvu/ssh/ChannelTestUtil.h"
#include "tests/support/KeyFiles.h"

#include <gtest/gtest.h>

using CryptoPP::SecByteBlock;
using SshTest::Bytes;
using SshTest::SshString;
using SshTest::Uint32;

namespace {

// Exposes the protected send methods to the tests and records each callback as a short string in
// events. When implemented is false, the handlers for message 60 fall back to the base class.
class RecordingAuthenticator : public SSH::ClientAuthenticator
{
public:
    using ClientAuthenticator::SendUserAuth_Kbdi_InfoResponse;
    using ClientAuthenticator::SendUserAuth_Password;
    using ClientAuthenticator::SendUserAuth_PublicKey;

    // Empty, so nothing is sent on its own and each test chooses which request is outstanding.
    void BeginAuthentication() override {}
    void SendPassword(const std::string& password, bool flush = true)
    {
        SendUserAuth_Password("root", Bytes(password), password.size(), flush);
    }

    void OnUserAuthBanner(const std::string& message, const std::string& languageTag) override
    {
        events.push_back("banner " + message + " " + languageTag);
    }
    void OnUserAuthFailure(const std::string& methods, bool partialSuccess) override
    {
        events.push_back("failure " + methods + (partialSuccess ? " partial" : ""));
        // Sends a new request from inside the failure callback. The failure-and-success test
        // expects this retry to stay outstanding afterwards.
        if (retryWithPassword)
            SendPassword("again");
    }
    void OnUserAuthSuccess() override { events.push_back("success"); }
    void HandleUserAuth_Password_ChangeReq(const std::string& prompt, const std::string& languageTag) override
    {
        if (!implemented)
            return ClientAuthenticator::HandleUserAuth_Password_ChangeReq(prompt, languageTag);
        events.push_back("change request " + prompt);
    }
    void HandleUserAuth_PublicKey_PkOk(const std::string& algorithm, const SecByteBlock& blob) override
    {
        if (!implemented)
            return ClientAuthenticator::HandleUserAuth_PublicKey_PkOk(algorithm, blob);
        events.push_back("pk ok " + algorithm);
    }
    void HandleUserAuth_Kbdi_InfoRequest(const std::string& name, const std::string& instruction,
                                         const std::vector<KbdiPrompt>& prompts) override
    {
        if (!implemented)
            return ClientAuthenticator::HandleUserAuth_Kbdi_InfoRequest(name, instruction, prompts);
        std::string text = "info request " + name;
        for (const KbdiPrompt& prompt : prompts)
            text += " " + prompt.prompt + (prompt.echo ? "+" : "-");
        events.push_back(text);
    }

    std::vector<std::string> events;
    bool implemented = true;
    bool retryWithPassword = false;
};

// Fixture that feeds messages to a client with no socket and captures what it sends.
class AuthTest : public SshTest::MemoryClientTest<RecordingAuthenticator>
{
protected:
    AuthTest()
    {
        // Both directions start with the service already running, so user-auth messages reach the
        // authenticator directly.
        state.inState = SSH::InState::IN_SERVICE_STARTED;
        state.outState = SSH::OutState::OUT_SERVICE_STARTED;
    }
    // What receiving the message threw, "" when nothing.
    std::string Outcome(const std::string& message)
    {
        try {
            Receive(message);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

// Expected password request: message 50 with user root, service ssh-connection, method password, a
// FALSE byte and the password as a length-prefixed string.
std::string PasswordRequest(const std::string& password)
{
    return "\x32" + SshString("root") + SshString("ssh-connection") + SshString("password") + '\0'
           + SshString(password);
}

// Failure message 51 offering two methods, with partial success false.
const std::string kFailure = "\x33" + SshString("publickey,password") + '\0';

}  // namespace

TEST_F(AuthTest, MessageSixtyIsReadByTheOutstandingMethod)
{
    const std::string sixtyPrompt = "\x3c" + SshString("new password") + SshString("en");
    // Name "login", empty instruction and language, then two prompts: "Password:" not echoed and
    // "Code:" echoed.
    const std::string infoRequest = "\x3c" + SshString("login") + SshString("") + SshString("") + Uint32(2)
                                    + SshString("Password:") + '\0' + SshString("Code:") + '\1';
    // Message 60 means different things depending on which request is outstanding, so each case
    // first sends a password request (2), a keyboard-interactive response (8) or nothing.
    struct Case
    {
        const char* name;
        int outstanding;  // method kind of the request sent first; 0: none
        bool implemented;
        std::string message;
        std::string result;  // the event, the error text, or "unimplemented"
    };
    const Case cases[] = {
        {"no request", 0, true, sixtyPrompt, "unimplemented"},
        {"password", 2, true, sixtyPrompt, "change request new password"},
        {"PK_OK during password", 2, true, "\x3c" + SshString("ssh-dss") + SshString("blob"),
         "change request ssh-dss"},
        {"keyboard-interactive", 8, true, infoRequest, "info request login Password:- Code:+"},
        {"61 without GSS-API", 2, true, "\x3d" + SshString("token"), "unimplemented"},
        {"64 without GSS-API", 8, true, "\x40" + Uint32(1) + Uint32(2) + SshString("") + SshString(""),
         "unimplemented"},
        {"password, no handler", 2, false, sixtyPrompt,
         "SSH: Authentication requests sent require method HandleUserAuth_Password_ChangeReq() to be implemented"},
        {"keyboard-interactive, no handler", 8, false, infoRequest,
         "SSH: Authentication requests sent require method HandleUserAuth_Kbdi_InfoRequest() to be implemented"},
        {"short message", 2, true, "\x3c" + Uint32(5) + "ab", "SSH: cause to disconnect: unexpected end of packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh client for each case, so no outstanding request carries over from one case to
        // the next.
        SshTest::MemoryClient<SshTest::UnitManager, RecordingAuthenticator> client;
        client.state.inState = SSH::InState::IN_SERVICE_STARTED;
        client.state.outState = SSH::OutState::OUT_SERVICE_STARTED;
        RecordingAuthenticator& fresh = client.auth;
        fresh.implemented = c.implemented;
        if (c.outstanding == 2)
            fresh.SendPassword("secret");
        else if (c.outstanding == 8)
            fresh.SendUserAuth_Kbdi_InfoResponse({});
        // Only what is sent in reply to the received message counts.
        client.Sent().clear();

        std::string result;
        try {
            client.Receive(c.message);
            if (!fresh.events.empty())
                result = fresh.events.back();
            else if (client.Sent().size() == 1 && client.Sent()[0][0] == 3)
                result = "unimplemented";
        } catch (const std::exception& e) {
            result = e.what();
        }
        EXPECT_EQ(result, c.result);
        // A handled answer leaves no request outstanding.
        if (!fresh.events.empty()) {
            EXPECT_EQ(fresh.CurrentMethod(), 0);
        }
    }
}

TEST_F(AuthTest, AnEmptyInfoRequestIsAnsweredAtOnce)
{
    // Makes keyboard-interactive the outstanding method before the request arrives.
    auth.SendUserAuth_Kbdi_InfoResponse({});
    Sent().clear();
    // An info request with zero prompts is answered at once with message 61 and a count of 0. The
    // handler is not called, and keyboard-interactive stays outstanding.
    Receive("\x3c" + SshString("") + SshString("") + SshString("en") + Uint32(0));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"\x3d" + Uint32(0)}));
    EXPECT_TRUE(auth.events.empty());
    EXPECT_EQ(auth.CurrentMethod(), SSH::ClientAuthenticator::METHOD_KEYBOARD_INTERACTIVE);
}

TEST_F(AuthTest, FailureAndSuccessNeedARequestAndSuccessOpensTheConnection)
{
    // Failure and success without an outstanding request both end the connection with the
    // by-application reason.
    EXPECT_EQ(Outcome(kFailure), "SSH: cause to disconnect: unexpected user authentication message: "
                                 "SSH_MSG_USERAUTH_FAILURE");
    try {
        Receive("\x34");
        ADD_FAILURE() << "success without a request";
    } catch (const SSH::CauseToDisconnect& e) {
        EXPECT_EQ(e.ReasonCode(), SSH::SSH_DISCONNECT_BY_APPLICATION);
        EXPECT_EQ(e.Description(), "unexpected user authentication message: SSH_MSG_USERAUTH_SUCCESS");
    }
    // A banner may come at any time before success.
    Receive("\x35" + SshString("Welcome") + SshString("en"));

    // A client that tries again keeps its new request outstanding.
    auth.retryWithPassword = true;
    auth.SendPassword("first");
    // The retry inside OnUserAuthFailure leaves password outstanding, while the next failure,
    // which sends no retry, clears it.
    Receive(kFailure);
    EXPECT_EQ(auth.CurrentMethod(), SSH::ClientAuthenticator::METHOD_PASSWORD);
    auth.retryWithPassword = false;
    Receive("\x33" + SshString("password") + '\1');
    EXPECT_EQ(auth.CurrentMethod(), 0);
    EXPECT_FALSE(auth.IsAuthenticated());

    auth.SendPassword("second");
    Receive("\x34");
    EXPECT_TRUE(auth.IsAuthenticated());
    EXPECT_EQ(auth.CurrentMethod(), 0);
    // Later user-auth messages no longer reach the authenticator.
    EXPECT_EQ(Outcome("\x34"), "");
    EXPECT_EQ(auth.events, (std::vector<std::string>{"banner Welcome en", "failure publickey,password",
                                                     "failure password partial", "success"}));
}

TEST_F(AuthTest, PasswordRequestsArePaddedAndFlushedFromTheCompressor)
{
    // A 16-byte block cipher on the outgoing side sets the padding block size.
    state.Outgoing().cipher.SetAlgorithmWithKey("aes128-cbc", SecByteBlock(16), SecByteBlock(16), false);
    const std::string longPassword(300, 'p');
    // The flush marker: an ignore message carrying 32500 zero bytes.
    const std::string flush = "\x02" + SshString(std::string(32500, '\0'));
    struct Case
    {
        const char* name;
        std::string password;
        const char* compression;
        bool flushFlag;
        size_t ignores;  // ignore messages after the request, padding included
        size_t flushes;
    };
    // A short request is followed by one ignore message for padding, and a request of 300 bytes or
    // more by none. Under zlib with flush asked there are three ignores, two of them flush
    // markers; without flush there is only the padding ignore.
    const Case cases[] = {
        {"short", std::string(20, 'p'), "none", true, 1, 0},
        {"300 bytes of payload or more", longPassword, "none", true, 0, 0},
        {"compressed", std::string(20, 'p'), "zlib", true, 3, 2},
        {"compressed, no flush asked", std::string(20, 'p'), "zlib", false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state.Outgoing().compressor.SetAlgorithm(c.compression, true);
        Sent().clear();
        auth.SendPassword(c.password, c.flushFlag);
        ASSERT_EQ(Sent().size(), 1 + c.ignores);
        EXPECT_EQ(Sent()[0], PasswordRequest(c.password));
        size_t flushes = 0;
        for (size_t i = 1; i < Sent().size(); ++i) {
            EXPECT_EQ(Sent()[i][0], '\x02');
            // Only ignore messages that equal the marker exactly are counted as flushes.
            flushes += Sent()[i] == flush;
        }
        EXPECT_EQ(flushes, c.flushes);
        EXPECT_EQ(auth.CurrentMethod(), SSH::ClientAuthenticator::METHOD_PASSWORD);
    }
    // With 16-byte blocks, a 20-byte password's request and its padding
    // take as many blocks as a 300-byte request.
    state.Outgoing().compressor.SetAlgorithm("none", true);
    Sent().clear();
    auth.SendPassword(std::string(20, 'p'));
    // Payload plus 4 length bytes, 1 padding-length byte and at least 4 padding bytes, rounded up
    // to 16. 300 gives (309 + 15) / 16 * 16 = 320. The 20-byte password's 64-byte request gives
    // 80, so the ignore message must take the other 240.
    auto packetLength = [](size_t payload) { return (payload + 9 + 15) / 16 * 16; };
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(packetLength(Sent()[0].size()) + packetLength(Sent()[1].size()), packetLength(300));
}

TEST_F(AuthTest, PublicKeyRequestsCarryASignatureOverTheSessionIdentifier)
{
    // A 20-byte session identifier, used as the start of the data that is signed.
    state.sessionId = SecByteBlock(Bytes("0123456789abcdefghij"), 20);
    // The RSA key is used with the rsa-sha2-512 algorithm name, not the key's own type name.
    const std::pair<std::string, const char*> cases[] = {
        {KeyFiles::Dsa(), "ssh-dss"},
        {KeyFiles::Rsa(), "rsa-sha2-512"},
        {KeyFiles::Ed25519(), "ssh-ed25519"},
    };
    for (const auto& [keyFile, algorithm] : cases) {
        SCOPED_TRACE(algorithm);
        Sent().clear();
        SshKeys::NoPassphraseInterface none;
        const auto key = SshKeys::UserKey::Load(keyFile, none, "");
        auth.SendUserAuth_PublicKey("root", *key, algorithm);
        ASSERT_EQ(Sent().size(), 1u);
        const SecByteBlock& blob = key->PublicKeyBlob();
        const std::string blobText(reinterpret_cast<const char*>(blob.data()), blob.size());
        // Message 50 for publickey with the TRUE byte, then the algorithm name and public key
        // blob; the signature follows.
        const std::string head = "\x32" + SshString("root") + SshString("ssh-connection") + SshString("publickey")
                                 + '\1' + SshString(algorithm) + SshString(blobText);
        const std::string& request = Sent()[0];
        ASSERT_EQ(request.compare(0, head.size(), head), 0);
        EXPECT_EQ(auth.CurrentMethod(), SSH::ClientAuthenticator::METHOD_PUBLICKEY);

        // The signed data: the session identifier, then the request up to the key.
        const SecByteBlock signData =
            SSH::ClientAuthenticator::BuildUserAuthSignData(state.sessionId, "root", algorithm, blob);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(signData.data()), signData.size()),
                  SshString("0123456789abcdefghij") + head);
        // Skips the signature's 4-byte length prefix and takes the rest of the request as the
        // signature.
        const std::string signature = request.substr(head.size() + 4);
        ASSERT_EQ(request.size(), head.size() + 4 + signature.size());
        // The signature must verify under the public key blob over the session identifier followed
        // by the request head.
        EXPECT_TRUE(SshKeys::VerifySignature(blob, algorithm, SecByteBlock(Bytes(signature), signature.size()),
                                             signData, signData.size()));
    }
}
