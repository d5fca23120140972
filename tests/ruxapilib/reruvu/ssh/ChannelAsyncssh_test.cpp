// Password authentication and the connection layer against asyncssh: a
// server that checks a password, and servers that break the protocol in
// one way each.

#include "tests/ruxapilib/reruvu/ssh/ExecTestChannel.h"
#include "tests/ruxapilib/reruvu/ssh/SessionTestUtil.h"
#include "tests/support/AsyncsshServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using SshTest::ExecResult;
using SshTest::SessionManager;
using SshTest::SessionOutcome;
using SshTest::SessionTestAuthenticator;

namespace {

// The only password the servers below accept; any case that sends another string is expected to
// fail authentication.
const char kPassword[] = "correct horse";

// What the client sent, in order: each message's name and payload size.
std::vector<std::string> SentMessages(const SshTest::RecordingTracer& tracer)
{
    // Keeps lines that start with "Sending SSH_MSG_", drops the 8-character "Sending " prefix and
    // cuts at " bytes", so a line such as "Sending SSH_MSG_IGNORE (32505 bytes" becomes
    // "SSH_MSG_IGNORE (32505"; in a line without " bytes" find returns npos, and the substring
    // then runs to the line's end.
    std::vector<std::string> sent;
    for (const std::string& line : tracer.lines)
        if (line.rfind("Sending SSH_MSG_", 0) == 0)
            sent.push_back(line.substr(8, line.find(" bytes") - 8));
    return sent;
}

}  // namespace

// Each case starts its own server and client, so no state carries from one case to the next.
TEST(ChannelAsyncssh, PasswordAuthenticationIsPaddedAndFlushedFromTheCompressor)
{
    struct Case
    {
        const char* compression;
        const char* password;
        std::string outcome;
    };
    const Case cases[] = {
        {"none", kPassword, "stopped"},
        {"zlib", kPassword, "stopped"},
        {"none", "wrong", "Authentication failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.compression) + " " + c.password);
        ruxtest::AsyncsshOptions options;
        options.compression = c.compression;
        // The server always expects kPassword; only the password the client sends varies by case.
        options.password = kPassword;
        ruxtest::AsyncsshServer server(options);

        SshTest::KexClient client;
        SessionTestAuthenticator auth("", "someone", c.password);
        SessionManager manager(client.state, auth);
        std::shared_ptr<ExecResult> result;
        // The exec is only started from this callback once the session has logged in, which is why
        // the wrong-password case never reads result.
        manager.openChannels = [&](SessionManager& m) { result = SshTest::StartExec(m, "hello"); };
        manager.stopWhen = [&] { return result && result->finished; };
        const SessionOutcome outcome = SshTest::RunSession(manager, server.address());
        // A stopped run is compared by its kind and any other run by its description, so the
        // single outcome column holds either "stopped" or an error text; the server's log is
        // printed on a mismatch.
        EXPECT_EQ(outcome.kind == "stopped" ? outcome.kind : outcome.description, c.outcome)
            << server.logText();

        // The request, then the ignore message that pads it to 300 bytes,
        // then with compression the two that push it out of the history.
        const std::vector<std::string> sent = SentMessages(client.tracer);
        // rfind with position 0 is a starts-with test; this finds the first authentication request
        // the client sent.
        const auto request = std::find_if(sent.begin(), sent.end(), [](const std::string& message) {
            return message.rfind("SSH_MSG_USERAUTH_REQUEST", 0) == 0;
        });
        ASSERT_NE(request, sent.end());
        const bool zlib = std::string(c.compression) == "zlib";
        // Without compression at least one message must follow the request, with zlib at least
        // three, so the indexed reads below stay in range.
        ASSERT_GE(sent.end() - request, zlib ? 4 : 2);
        EXPECT_EQ(request[1].rfind("SSH_MSG_IGNORE (", 0), 0u) << request[1];
        if (zlib) {
            EXPECT_EQ(request[2], "SSH_MSG_IGNORE (32505");
            EXPECT_EQ(request[3], "SSH_MSG_IGNORE (32505");
        }
        // Only a run that logged in has an exec result to check.
        if (c.outcome != "stopped")
            continue;
        EXPECT_EQ(result->stdoutStart, "ran: hello\n");
        EXPECT_EQ(result->stderrText, "to stderr\n");
        EXPECT_EQ(result->exitStatus, 0);
    }
}

// Each case starts a server that breaks the protocol in the named way and checks both how the
// client ended and what the server logged.
TEST(ChannelAsyncssh, MisbehavingServersEndTheConnectionOrAreHandled)
{
    struct Case
    {
        const char* misbehave;
        bool exec;           // open an exec channel once logged in
        bool wrongPassword;  // counted, not fatal
        std::string kind;
        std::string description;
        const char* serverLog;  // what the server must have logged
    };
    const Case cases[] = {
        {"exceed-window", true, false, "cause", "data exceeds window size",
         "Received disconnect: data exceeds window size (2)"},
        {"zero-max-packet", true, false, "cause", "SSH: channel open failure: invalid max packet size",
         "Received disconnect:  (11)"},
        {"success-after-failure", false, true, "cause",
         "unexpected user authentication message: SSH_MSG_USERAUTH_SUCCESS",
         "Received disconnect: unexpected user authentication message: SSH_MSG_USERAUTH_SUCCESS (11)"},
        {"close-without-eof", true, false, "stopped", "", "Closing channel"},
        {"open-channel-to-client", false, false, "stopped", "", "open refused: 3 channel type not supported en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.misbehave);
        ruxtest::AsyncsshOptions options;
        options.password = kPassword;
        options.misbehave = c.misbehave;
        // A fresh server per case, always expecting kPassword.
        ruxtest::AsyncsshServer server(options);

        SshTest::KexClient client;
        // Only the success-after-failure case sends a wrong password, so the server's success
        // message comes after a failure.
        SessionTestAuthenticator auth("", "someone", c.wrongPassword ? "wrong" : kPassword);
        // Set in every case; in the third case the rejected password leaves the session running
        // until the server's out-of-order success arrives.
        auth.countFailures = true;
        SessionManager manager(client.state, auth);
        std::shared_ptr<ExecResult> result;
        if (c.exec)
            manager.openChannels = [&](SessionManager& m) { result = SshTest::StartExec(m, "hello"); };
        // Cases without an exec stop as soon as the server has opened a channel toward the client,
        // the event the open-channel-to-client case is waiting for.
        manager.stopWhen = [&] { return c.exec ? result && result->finished : manager.incomingOpens > 0; };
        const SessionOutcome outcome = SshTest::RunSession(manager, server.address());
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.description, c.description);
        // The server's side of each case is checked as well: waitForLog must find the given text,
        // and the full log is printed otherwise.
        EXPECT_TRUE(server.waitForLog(c.serverLog)) << server.logText();

        if (std::string(c.misbehave) == "close-without-eof") {
            // A message end, then a message series end, and our CLOSE.
            EXPECT_EQ(result->stdoutStart, "partial output\n");
            EXPECT_EQ(result->eofs, 1);
            EXPECT_EQ(result->closes, 1);
            // The client answered the server's close with exactly one CLOSE and never sent an EOF
            // of its own.
            const std::vector<std::string> sent = SentMessages(client.tracer);
            EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                    [](const std::string& m) { return m.rfind("SSH_MSG_CHANNEL_CLOSE", 0) == 0; }),
                      1);
            EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                                    [](const std::string& m) { return m.rfind("SSH_MSG_CHANNEL_EOF", 0) == 0; }),
                      0);
        }
    }
}

TEST(ChannelAsyncssh, ASilentServerGetsAKeepAliveAndThenIsGivenUp)
{
    ruxtest::AsyncsshOptions options;
    options.password = kPassword;
    options.misbehave = "silent-after-auth";
    ruxtest::AsyncsshServer server(options);

    SshTest::KexClient client;
    SessionTestAuthenticator auth("", "someone", kPassword);
    SessionManager manager(client.state, auth);
    // Both keep-alive times are 1, so the silent server is given up well within the ten-second
    // bound checked below.
    manager.SetKeepAliveTimes(1, 1);
    const auto began = std::chrono::steady_clock::now();
    const SessionOutcome outcome = SshTest::RunSession(manager, server.address());
    EXPECT_EQ(outcome.kind, "not responding");
    // The silence begins only after authentication, so the client must have logged in before it
    // gave up.
    EXPECT_TRUE(auth.IsAuthenticated());
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    const std::vector<std::string> sent = SentMessages(client.tracer);
    // A global request among the sent messages is the keep-alive the test name refers to.
    EXPECT_NE(std::find_if(sent.begin(), sent.end(),
                           [](const std::string& m) { return m.rfind("SSH_MSG_GLOBAL_REQUEST", 0) == 0; }),
              sent.end());
}
