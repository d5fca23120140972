// The blocking facade of the exec client: its exceptions, time-outs and log
// lines when connections fail or stall.

#include "ruxapilib/ApiLog.h"
#include "ruxapilib/RuxSshExecClient.h"
#include "ruxapilib/SshException.h"
#include "ruxapilib/reruvu/ssh/Channel.h"

#include "tests/ruxapilib/ApiTestLog.h"
#include "tests/ruxapilib/ThrownSshException.h"
#include "tests/ruxapilib/reruvu/ExecTestClient.h"
#include "tests/ruxapilib/reruvu/LoopbackPorts.h"
#include "tests/support/AsyncsshServer.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/Process.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The facade with its state changes on record.
class ObservedClient : public RuxSshExecClient
{
public:
    std::vector<std::string> Changes() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_changes;
    }

protected:
    void OnStateChange(std::int32_t oldState, std::int32_t newState) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_changes.push_back(StateName(oldState) + " -> " + StateName(newState));
        }
        RuxSshExecClient::OnStateChange(oldState, newState);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_changes;
};

using Client = RefPtr<ThreadFinal<ObservedClient>>;

Client MakeClient(int port)
{
    Client client(new ThreadFinal<ObservedClient>());
    client->SetServer(HostAddress::FromText("127.0.0.1", port));
    client->SetUserName("root");
    return client;
}

template <class F>
std::string Thrown(F f)
{
    return thrownSshException(f);
}

bool WaitForState(const Client& client, std::int32_t state)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (client->GetState() != state) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void ShutDown(const Client& client)
{
    client->Shutdown();
    ASSERT_TRUE(client->WaitForWorkerEnd(10000));
    EXPECT_EQ(client->GetState(), SshExecClient::NOTRUNNING);
}

const std::string kRefused = "Error connecting to server: Connect() failed: Connection refused";

}  // namespace

// A refused connection fails within microseconds, often before connect_x
// has seen the attempt start; every call must still end with the report.
TEST(RuxSshExecClient, ConnectFailureEndsEvenWhenFasterThanTheCaller)
{
    Client client = MakeClient(ExecTest::ClosedPort());
    const auto start = Clock::now();
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Thrown([&] { client->connect_x(); }), "201 Failure connecting: " + kRefused) << "attempt " << i;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(client->Changes().front(), "NOTRUNNING -> DISCONNECTED");
    EXPECT_EQ(client->Changes().back(), "CONNECTING -> DISCONNECTED");
    ShutDown(client);
}

// An application instruction ends the attempt without a report.
TEST(RuxSshExecClient, ConnectEndedByTheApplicationTimesOut)
{
    const std::pair<void (RuxSshExecClient::*)(), std::int32_t> instructions[] = {
        {&RuxSshExecClient::disconnect_x, SshExecClient::DISCONNECTED},
        {&RuxSshExecClient::Shutdown, SshExecClient::NOTRUNNING},
    };
    for (const auto& [instruction, finalState] : instructions) {
        ExecTest::StallingListener listener;
        Client client = MakeClient(listener.Port());
        auto connecting = std::async(std::launch::async, [&] { return Thrown([&] { client->connect_x(); }); });
        ASSERT_TRUE(WaitForState(client, SshExecClient::CONNECTING));
        (client.get()->*instruction)();
        ASSERT_EQ(connecting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(connecting.get(), "201 Failure connecting: timed out");
        EXPECT_TRUE(WaitForState(client, finalState));
        ShutDown(client);
    }
}

TEST(RuxSshExecClient, ExecFailuresAndTimeOuts)
{
    // The request fails with the connection's report; both outputs empty.
    Client refused = MakeClient(ExecTest::ClosedPort());
    std::string response = "r", out = "o", err = "e";
    EXPECT_EQ(Thrown([&] { refused->exec_x("getCommandFormat", response, out, err, 10); }), "202 " + kRefused);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    ShutDown(refused);

    // No result in time (0: only one already there): outputs untouched.
    for (const std::int32_t timeout : {0, 1, -5}) {
        ExecTest::StallingListener listener;
        Client stalled = MakeClient(listener.Port());
        response = "r", out = "o", err = "e";
        const auto start = Clock::now();
        EXPECT_EQ(Thrown([&] { stalled->exec_x("getCommandFormat", response, out, err, timeout); }),
                  "202 Timed out waiting for response");
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(timeout > 0 ? timeout * 1000 + 900 : 900));
        EXPECT_EQ(response + out + err, "roe");
        ShutDown(stalled);
    }
}

TEST(RuxSshExecClient, LogLines)
{
    ruxtest::ApiTestLog& testLog = ruxtest::ApiTestLog::instance();
    ASSERT_TRUE(testLog.active());
    const size_t mark = testLog.mark();
    {
        Client client = MakeClient(ExecTest::ClosedPort());
        EXPECT_NE(Thrown([&] { client->connect_x(); }), "no exception");
        std::string response, out, err;
        EXPECT_NE(Thrown([&] { client->exec_x("x", response, out, err, 10); }), "no exception");
        client->disconnect_x();
        ShutDown(client);
    }
    // The worker may hold the last reference a moment longer.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (testLog.since(mark).find("Destruct") == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    const std::string expected[] = {
        "DEBUG Construct RuxSshExecClient\n",
        "DEBUG RuxSshExecClient::connect_x\n",
        "INFO SSH State: NOTRUNNING -> DISCONNECTED\n",
        "INFO SSH State: DISCONNECTED -> CONNECTING\n",
        "INFO SSH State: CONNECTING -> DISCONNECTED\n",
        "ERROR ---> SSH RESPONSE HAD ERROR: " + kRefused + "\n",
        "DEBUG RuxSshExecClient::disconnect_x\n",
        "INFO SSH State: DISCONNECTED -> NOTRUNNING\n",
        "DEBUG Destruct RusSshExecClient\n",
    };
    const std::string log = testLog.since(mark);
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << log;
        at = found == std::string::npos ? at : found + line.size();
    }
}

// The key type known_hosts records and compares is the key's own, from its
// blob, whatever signature algorithm the exchange settled on.
TEST(RuxSshExecClientHostKeys, KeyTypeComesFromTheBlob)
{
    class Exposed : public RuxSshExecClient
    {
    public:
        using RuxSshExecClient::VerifyHostKey;
    };
    ruxtest::TempDir dir;
    std::string type, base64, blob;
    std::istringstream(ruxtest::readFile(KeyFiles::Key("rsa", "openssh") + ".pub")) >> type >> base64;
    CryptoPP::StringSource(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(blob)));

    RefPtr<ThreadFinal<Exposed>> client(new ThreadFinal<Exposed>());
    const int port = ExecTest::ClosedPort();
    client->SetServer(HostAddress::FromText("127.0.0.1", port));
    client->SetKnownHostsFile(dir.file("known_hosts"));
    EXPECT_NE(Thrown([&] { client->connect_x(); }), "no exception");  // names the host the key is for
    EXPECT_TRUE(client->VerifyHostKey(CryptoPP::SecByteBlock(reinterpret_cast<const CryptoPP::byte*>(blob.data()),
                                                             blob.size()),
                                      "rsa-sha2-512", false));
    EXPECT_EQ(ruxtest::readFile(dir.file("known_hosts")),
              "[127.0.0.1]:" + std::to_string(port) + " ssh-rsa " + base64 + "\n");
    client->Shutdown();
    EXPECT_TRUE(client->WaitForWorkerEnd(10000));
}

// ---- Against sshd ---------------------------------------------------------------------------

namespace {

class RuxSshExecClientSshd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ruxtest::SshdOptions options;
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        options.noForceCommand = true;
        server = std::make_unique<ruxtest::SshdServer>(options);
    }
    static void TearDownTestSuite()
    {
        server.reset();
    }

    Client Connectable()
    {
        Client client(new ThreadFinal<ObservedClient>());
        client->SetServer(HostAddress::FromText(server->address(), 22));
        client->SetUserName("root");
        client->SetKeyFilePath(server->userKeyPath());
        client->SetKnownHostsFile(knownHosts);
        return client;
    }

    // A command that runs until its session ends; Started() waits until
    // it does run.
    std::string LongCommand() const
    {
        std::remove(dir.file("started").c_str());
        return "echo started > " + dir.file("started") + "; sleep 30";
    }
    bool Started() const { return ruxtest::waitForFileText(dir.file("started"), "started", 10000); }

    static std::unique_ptr<ruxtest::SshdServer> server;
    ruxtest::TempDir dir;
    const std::string knownHosts = dir.file("known_hosts");
};

std::unique_ptr<ruxtest::SshdServer> RuxSshExecClientSshd::server;

struct Exec
{
    std::string response, out, err;
};

}  // namespace

// A whole life: connect, commands on one session with the response rule,
// a time-out that leaves the session usable, disconnect and connect again;
// the host key is learnt on the way.
TEST_F(RuxSshExecClientSshd, SessionLife)
{
    ruxtest::ApiTestLog& testLog = ruxtest::ApiTestLog::instance();
    ASSERT_TRUE(testLog.active());
    const size_t mark = testLog.mark();

    Client client = Connectable();
    client->SetTraceLevel(1);
    client->connect_x();
    EXPECT_EQ(client->Changes(),
              (std::vector<std::string>{"NOTRUNNING -> DISCONNECTED", "DISCONNECTED -> CONNECTING",
                                        "CONNECTING -> HANDSHAKE", "HANDSHAKE -> CONNECTED"}));
    client->connect_x();
    EXPECT_EQ(client->Changes().size(), 4u) << "connected already: nothing happens";
    std::istringstream recorded(ruxtest::readFile(knownHosts));
    std::string name, type;
    recorded >> name >> type;
    EXPECT_EQ(name + " " + type, server->address() + " ssh-rsa");

    struct Case
    {
        std::string command;
        Exec expected;
    };
    const Case cases[] = {
        {"printf 'Done\\n'; printf 'warning\\n' >&2", {"Done\n", "Done\n", "warning\n"}},
        {"printf 'bad parameter\\r\\n' >&2", {"-1\tbad parameter\r\n", "", "bad parameter\r\n"}},
        {"printf ' -\\n'; printf 'oops' >&2", {"-1\toops", " -\n", "oops"}},
        {"printf '0\\t4711\\n'", {"0\t4711\n", "0\t4711\n", ""}},
        {"true", {"", "", ""}},
    };
    for (const Case& c : cases) {
        Exec got{"x", "x", "x"};
        ASSERT_EQ(Thrown([&] { client->exec_x(c.command, got.response, got.out, got.err, 10); }), "no exception")
            << c.command;
        EXPECT_EQ(got.response, c.expected.response) << c.command;
        EXPECT_EQ(got.out, c.expected.out) << c.command;
        EXPECT_EQ(got.err, c.expected.err) << c.command;
    }

    // Too slow: the caller gives up, the session stays.
    Exec got{"r", "o", "e"};
    EXPECT_EQ(Thrown([&] { client->exec_x("sleep 2", got.response, got.out, got.err, 1); }),
              "202 Timed out waiting for response");
    EXPECT_EQ(got.response + got.out + got.err, "roe");
    EXPECT_EQ(Thrown([&] { client->exec_x("echo x", got.response, got.out, got.err, 0); }),
              "202 Timed out waiting for response");
    ASSERT_EQ(Thrown([&] { client->exec_x("echo again", got.response, got.out, got.err, 10); }), "no exception");
    EXPECT_EQ(got.response, "again\n");
    EXPECT_EQ(client->GetState(), SshExecClient::CONNECTED);

    client->disconnect_x();
    ASSERT_TRUE(WaitForState(client, SshExecClient::DISCONNECTED));
    EXPECT_TRUE(server->waitForLog(":11: ")) << "a disconnect by application:\n" << server->logText();

    // Not connected: exec_x connects first, then connect_x has nothing to do.
    ASSERT_EQ(Thrown([&] { client->exec_x("echo back", got.response, got.out, got.err, 10); }), "no exception");
    EXPECT_EQ(got.response, "back\n");
    const size_t changes = client->Changes().size();
    client->connect_x();
    EXPECT_EQ(client->Changes().size(), changes);
    EXPECT_EQ(client->Changes().back(), "HANDSHAKE -> CONNECTED");

    // Connecting again before the worker has acted on a disconnect lets
    // that session end and opens a new one, instead of returning at once
    // with a session about to go.
    client->disconnect_x();
    client->connect_x();
    const std::vector<std::string> after = client->Changes();
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(changes), after.end()),
              (std::vector<std::string>{"CONNECTED -> DISCONNECTED", "DISCONNECTED -> CONNECTING",
                                        "CONNECTING -> HANDSHAKE", "HANDSHAKE -> CONNECTED"}));
    ShutDown(client);

    const std::string log = testLog.since(mark);
    for (const std::string& line : {
             "INFO Permanently added the ssh-rsa host key of '" + server->address() + "' to the list of known hosts in " +
                 knownHosts + "\n",
             "DEBUG the ssh-rsa host key of '" + server->address() + "' matches " + knownHosts + " line 1\n",
             std::string("INFO SSH State: HANDSHAKE -> CONNECTED\n"),
             std::string("INFO ---> SSH RESPONSE STD ERR (first line): bad parameter\n"),
             std::string("INFO ---> SSH RESPONSE STD ERR (first line): oops\n"),
             std::string("DEBUG SSH: Sending SSH_MSG_CHANNEL_REQUEST ("),
         })
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Callers on several threads share one session; each gets its own output.
TEST_F(RuxSshExecClientSshd, ConcurrentCallers)
{
    Client client = Connectable();
    client->connect_x();
    std::vector<std::future<std::string>> callers;
    for (int i = 0; i < 10; ++i)
        callers.push_back(std::async(std::launch::async, [&client, i] {
            Exec got;
            const std::string thrown = Thrown([&] {
                client->exec_x("sleep 0.2; echo caller " + std::to_string(i) + "; echo e" + std::to_string(i) + " >&2",
                               got.response, got.out, got.err, 20);
            });
            return thrown + "|" + got.response + "|" + got.err;
        }));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(callers[i].get(), "no exception|caller " + std::to_string(i) + "\n|e" + std::to_string(i) + "\n");
    EXPECT_EQ(client->Changes().back(), "HANDSHAKE -> CONNECTED") << "all on one session";
    ShutDown(client);
}

// Callers of connect_x on several threads share one attempt, and each
// returns as soon as the session is up.
TEST_F(RuxSshExecClientSshd, ConcurrentConnects)
{
    Client client = Connectable();
    std::vector<std::future<std::string>> callers;
    for (int i = 0; i < 8; ++i)
        callers.push_back(std::async(std::launch::async, [&client] { return Thrown([&] { client->connect_x(); }); }));
    for (auto& caller : callers) {
        ASSERT_EQ(caller.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "a caller stalled";
        EXPECT_EQ(caller.get(), "no exception");
    }
    EXPECT_EQ(client->Changes(),
              (std::vector<std::string>{"NOTRUNNING -> DISCONNECTED", "DISCONNECTED -> CONNECTING",
                                        "CONNECTING -> HANDSHAKE", "HANDSHAKE -> CONNECTED"}));
    ShutDown(client);
}

// More commands at once than the server allows sessions (OpenSSH's
// default MaxSessions, 10): the ones past the client's channel limit wait
// for a channel instead of being refused.
TEST_F(RuxSshExecClientSshd, MoreCallersThanTheServerAllowsSessions)
{
    Client client = Connectable();
    std::vector<std::future<std::string>> callers;
    for (int t = 0; t < 16; ++t)
        callers.push_back(std::async(std::launch::async, [&client, t] {
            std::string failures;
            for (int i = 0; i < 5; ++i) {
                const std::string id = std::to_string(t) + "." + std::to_string(i);
                Exec got;
                const std::string thrown =
                    Thrown([&] { client->exec_x("echo " + id, got.response, got.out, got.err, 60); });
                if (thrown != "no exception" || got.response != id + "\n")
                    failures += id + ": " + thrown + "; ";
            }
            return failures;
        }));
    for (auto& caller : callers)
        EXPECT_EQ(caller.get(), "");
    EXPECT_EQ(client->Changes().back(), "HANDSHAKE -> CONNECTED") << "all on one session";
    ShutDown(client);
}

// The caller's own disconnect ends the session and what runs in it; what
// the caller asks for after it gets a new session.
TEST_F(RuxSshExecClientSshd, RequestsAfterADisconnectGetANewSession)
{
    Client client = Connectable();
    client->connect_x();
    const std::string command = LongCommand();
    auto running = std::async(std::launch::async, [&] {
        Exec got;
        return Thrown([&] { client->exec_x(command, got.response, got.out, got.err, 30); });
    });
    ASSERT_TRUE(Started());
    client->disconnect_x();
    Exec got;
    EXPECT_EQ(Thrown([&] { client->exec_x("echo again", got.response, got.out, got.err, 10); }), "no exception");
    EXPECT_EQ(got.response, "again\n");
    ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(running.get(), "202 Application requested disconnect during SSH session");
    const std::vector<std::string> changes = client->Changes();
    ASSERT_GE(changes.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(changes.end() - 5, changes.end()),
              (std::vector<std::string>{"HANDSHAKE -> CONNECTED", "CONNECTED -> DISCONNECTED",
                                        "DISCONNECTED -> CONNECTING", "CONNECTING -> HANDSHAKE",
                                        "HANDSHAKE -> CONNECTED"}));
    ShutDown(client);
}

// An answer past the limit (16 MiB unless set) fails the command instead of
// filling the memory; its channel is closed, however much more the command
// would write, and the session goes on.
TEST_F(RuxSshExecClientSshd, AnswersPastTheLimitFail)
{
    Client client = Connectable();
    struct Case
    {
        std::uint32_t limit;  // 0: the default
        std::string command;
        std::string thrown;
    };
    const std::string exceeded = "202 The answer exceeded the limit of ";
    const Case cases[] = {
        {0, "head -c 16777217 /dev/zero", exceeded + "16777216 bytes"},
        {1000, "head -c 1000 /dev/zero", "no exception"},
        {1000, "head -c 1001 /dev/zero", exceeded + "1000 bytes"},
        {1000, "yes; echo never ends", exceeded + "1000 bytes"},
        {1000, "yes >&2", exceeded + "1000 bytes"},
    };
    for (const Case& c : cases) {
        if (c.limit)
            client->SetAnswerLimit(c.limit);
        Exec got;
        EXPECT_EQ(Thrown([&] { client->exec_x(c.command, got.response, got.out, got.err, 30); }), c.thrown)
            << c.command;
        EXPECT_EQ(got.response.size(), c.thrown == "no exception" ? c.limit : 0) << c.command;
    }
    Exec got;
    EXPECT_EQ(Thrown([&] { client->exec_x("echo fine", got.response, got.out, got.err, 10); }), "no exception");
    EXPECT_EQ(client->Changes().back(), "HANDSHAKE -> CONNECTED") << "one session throughout";
    ShutDown(client);
}

// Streamed output waits for a handler slower than the server with at most
// the hold bound in the request: the server is held back by the window,
// and nothing is lost once the handler catches up.
TEST_F(RuxSshExecClientSshd, StreamedOutputHoldsTheServerBackForASlowHandler)
{
    Client client = Connectable();
    const int lines = 3000000;  // about 20 MiB, far past the bound
    std::string expected;
    for (int i = 1; i <= lines; ++i)
        expected += std::to_string(i) + "\n";
    RefPtr<SshExecRequest> request(new SshExecRequest());
    request->command = "seq " + std::to_string(lines);
    const auto held = [&] {
        CriticalSectionLock lock(request->lock);
        return request->outputHeld;
    };
    std::string received;
    bool stalled = false;
    std::uint32_t heldAfterStall = 0;
    client->run_x(request, 60, [&](std::vector<SshExecRequest::OutputChunk>& chunks) {
        for (const SshExecRequest::OutputChunk& chunk : chunks)
            received += chunk.bytes;
        if (stalled)
            return;
        stalled = true;
        // The handler stops until the request is full, and a while longer,
        // in which the server would push on were it let.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (held() < RuxSshExecClient::StreamedOutputHeld && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        heldAfterStall = held();
    });
    EXPECT_GE(heldAfterStall, RuxSshExecClient::StreamedOutputHeld) << "the server filled the request";
    EXPECT_LE(heldAfterStall, RuxSshExecClient::StreamedOutputHeld + SSH::Channel::DeliveryLimit);
    EXPECT_TRUE(received == expected) << received.size() << " bytes of " << expected.size();
    CriticalSectionLock lock(request->lock);
    EXPECT_TRUE(request->exitStatusReceived && request->exitStatus == 0);
}

// A handler that gives up (throws, or outlasts the time-out) takes no more
// output: the command is aborted rather than held back for as long as the
// session lasts, and the session goes on.
TEST_F(RuxSshExecClientSshd, StreamedCommandEndsWhenItsHandlerGivesUp)
{
    Client client = Connectable();
    struct Case
    {
        bool throws;  // else it sleeps past the time-out
        std::string thrown;
    };
    const Case cases[] = {
        {true, "handler gave up"},
        {false, "202 Timed out waiting for response"},
    };
    for (const Case& c : cases) {
        RefPtr<SshExecRequest> request(new SshExecRequest());
        request->command = "yes";
        std::string thrown = "no exception";
        try {
            client->run_x(request, 1, [&](std::vector<SshExecRequest::OutputChunk>&) {
                if (c.throws)
                    throw std::runtime_error("handler gave up");
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            });
        } catch (const SshException& e) {
            thrown = std::to_string(e.getReasonCode()) + " " + e.getMessage();
        } catch (const std::runtime_error& e) {
            thrown = e.what();
        }
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_TRUE(request->m_doneEvent.Wait(10000)) << c.thrown << ": the channel is still open";
    }
    Exec got;
    EXPECT_EQ(Thrown([&] { client->exec_x("echo fine", got.response, got.out, got.err, 10); }), "no exception");
    EXPECT_EQ(client->Changes().back(), "HANDSHAKE -> CONNECTED") << "one session throughout";
    ShutDown(client);
}

TEST_F(RuxSshExecClientSshd, ConnectFailures)
{
    // The server's RSA key (the client's first choice) with one character
    // of its base64 changed: a well-formed record of another key.
    std::istringstream pub(ruxtest::readFile(server->hostKeyFile("rsa") + ".pub"));
    std::string type, key;
    pub >> type >> key;
    key[40] = key[40] == 'A' ? 'B' : 'A';
    const std::string changedKey = server->address() + " " + type + " " + key + "\n";
    // Only an Ed25519 key on record, while the server (serving RSA and DSA
    // keys) can offer no key of that type: as a man in the middle would.
    std::istringstream ed25519(ruxtest::readFile(server->hostKeyFile("ed25519") + ".pub"));
    ed25519 >> type >> key;
    const std::string otherType = server->address() + " " + type + " " + key + "\n";
    ruxtest::TempDir keys;
    const std::string unknownKey = keys.file("id_dsa");
    ASSERT_EQ(
        ruxtest::runProcess({"/usr/bin/ssh-keygen", "-q", "-t", "dsa", "-m", "PEM", "-N", "", "-f", unknownKey})
            .exitCode,
        0);

    const std::string refused = "201 Failure connecting: We terminated the session with the following reason: "
                                "SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, description: host key verification failed: ";
    const std::string offered = "the ssh-rsa host key of '" + server->address() + "' (SHA256:";
    const std::string noDirectory = dir.file("missing/directory/known_hosts");
    struct Case
    {
        const char* what;
        int port;
        std::string keyFile;
        std::string knownHostsPath;  // the test's file when empty
        std::string knownHostsContent;
        std::string thrown;  // the start of the text
        std::string detail;  // found in the rest
    };
    const Case cases[] = {
        {"refused port", ExecTest::ClosedPort(), "", "", "", "201 Failure connecting: " + kRefused, ""},
        {"unknown key", 22, unknownKey, "", "",
         "201 Failure connecting: Session terminated by exception: Authentication failed: the server refused "
         "publickey ssh-dss " + KeyFiles::Fingerprint(unknownKey + ".pub") + " (it accepts: publickey)",
         ""},
        {"changed host key", 22, "", "", changedKey, refused + offered,
         "differs from the one recorded in " + knownHosts + " line 1; someone may be intercepting the connection. "
         "If the host's key was changed on purpose, delete line 1 of " + knownHosts + " (ssh-keygen -R '" +
             server->address() + "' -f '" + knownHosts + "' deletes all of the host's lines) and connect again"},
        {"host key of a type not on record", 22, "", "", otherType, refused + offered,
         "is not on record, but " + knownHosts + " line 1 records a ssh-ed25519 key for the host; someone may be "
         "intercepting the connection. If the host's key was changed on purpose, delete line 1 of " + knownHosts},
        {"host key that cannot be recorded", 22, "", noDirectory, "", refused + "cannot record " + offered,
         "in " + noDirectory + ": No such file or directory; a host key is trusted only once it is on record"},
        {"known hosts file that is no file", 22, "", "/dev/zero", "",
         refused + "cannot read /dev/zero to check the ssh-rsa host key of '" + server->address() +
             "': not a regular file",
         ""},
    };
    for (const Case& c : cases) {
        ruxtest::writeFile(knownHosts, c.knownHostsContent);
        Client client = Connectable();
        if (c.port != 22)
            client->SetServer(HostAddress::FromText("127.0.0.1", c.port));
        if (!c.keyFile.empty())
            client->SetKeyFilePath(c.keyFile);
        if (!c.knownHostsPath.empty())
            client->SetKnownHostsFile(c.knownHostsPath);
        const std::string thrown = Thrown([&] { client->connect_x(); });
        EXPECT_EQ(thrown.substr(0, c.thrown.size()), c.thrown) << c.what << ": " << thrown;
        EXPECT_NE(thrown.find(c.detail, c.thrown.size()), std::string::npos) << c.what << ": " << thrown;
        EXPECT_EQ(client->GetState(), SshExecClient::DISCONNECTED) << c.what;
        if (c.thrown.rfind(refused, 0) == 0) {
            EXPECT_EQ(ruxtest::readFile(knownHosts), c.knownHostsContent) << c.what << ": a refused key is recorded";
        }
        ShutDown(client);
    }
}

// A host with a DSA key on record is asked for that key (as OpenSSH does),
// although RSA comes first in our own list, and is met as known.
TEST_F(RuxSshExecClientSshd, AKnownHostIsAskedForTheKeyTypeOnRecord)
{
    std::istringstream pub(ruxtest::readFile(server->hostKeyFile("dsa") + ".pub"));
    std::string type, key;
    pub >> type >> key;
    const std::string recorded = server->address() + " " + type + " " + key + "\n";
    ruxtest::writeFile(knownHosts, recorded);
    const size_t logBefore = server->logText().size();

    Client client = Connectable();
    EXPECT_EQ(Thrown([&] { client->connect_x(); }), "no exception");
    ShutDown(client);
    EXPECT_EQ(ruxtest::readFile(knownHosts), recorded);
    EXPECT_TRUE(server->waitForLog("kex: host key algorithm: ssh-dss"));
    EXPECT_EQ(server->logText().find("kex: host key algorithm: rsa-sha2-512", logBefore), std::string::npos);
}

// The application ends the session under a waiting caller: the caller's
// request fails with the instruction's text, and the states show where
// the worker went.
TEST_F(RuxSshExecClientSshd, InstructionsUnderAWaitingCaller)
{
    struct Case
    {
        void (RuxSshExecClient::*instruction)();
        bool stall;  // during the TCP connect, else during a command
        std::string thrown;
        std::vector<std::string> changes;
    };
    const Case cases[] = {
        {&RuxSshExecClient::disconnect_x, true, "202 Application requested disconnect while connect in progress",
         {"NOTRUNNING -> DISCONNECTED", "DISCONNECTED -> CONNECTING", "CONNECTING -> DISCONNECTED"}},
        {&RuxSshExecClient::Shutdown, true, "202 Application requested shutdown while connect in progress",
         {"NOTRUNNING -> DISCONNECTED", "DISCONNECTED -> CONNECTING", "CONNECTING -> NOTRUNNING"}},
        {&RuxSshExecClient::disconnect_x, false, "202 Application requested disconnect during SSH session",
         {"NOTRUNNING -> DISCONNECTED", "DISCONNECTED -> CONNECTING", "CONNECTING -> HANDSHAKE",
          "HANDSHAKE -> CONNECTED", "CONNECTED -> DISCONNECTED"}},
        {&RuxSshExecClient::Shutdown, false, "202 Application requested shutdown during SSH session",
         {"NOTRUNNING -> DISCONNECTED", "DISCONNECTED -> CONNECTING", "CONNECTING -> HANDSHAKE",
          "HANDSHAKE -> CONNECTED", "CONNECTED -> NOTRUNNING"}},
    };
    for (const Case& c : cases) {
        ExecTest::StallingListener listener;
        Client client = Connectable();
        if (c.stall)
            client->SetServer(HostAddress::FromText("127.0.0.1", listener.Port()));
        const std::string command = LongCommand();
        auto caller = std::async(std::launch::async, [&] {
            Exec got;
            return Thrown([&] { client->exec_x(command, got.response, got.out, got.err, 30); });
        });
        ASSERT_TRUE(WaitForState(client, c.stall ? SshExecClient::CONNECTING : SshExecClient::CONNECTED));
        if (!c.stall) {
            ASSERT_TRUE(Started());
        }
        (client.get()->*c.instruction)();
        ASSERT_EQ(caller.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(caller.get(), c.thrown);
        ASSERT_TRUE(WaitForState(client, c.changes.back() == "CONNECTED -> NOTRUNNING" ||
                                                 c.changes.back() == "CONNECTING -> NOTRUNNING"
                                             ? SshExecClient::NOTRUNNING
                                             : SshExecClient::DISCONNECTED));
        EXPECT_EQ(client->Changes(), c.changes) << c.thrown;
        ShutDown(client);
    }
}

// Once the owner has let go and the worker has ended, nothing of the client
// remains: no thread, no descriptor.
TEST_F(RuxSshExecClientSshd, LeavesNoThreadOrDescriptorBehind)
{
    const ExecTest::Resources before;
    {
        Client client = Connectable();
        Exec got;
        client->exec_x("echo x", got.response, got.out, got.err, 10);
        EXPECT_EQ(got.response, "x\n");
        client->Shutdown();
    }
    EXPECT_TRUE(before.Restored());
}

// Password logins, and the host key check on a re-exchange the server
// starts: a key that no longer matches the record ends the session.
TEST(RuxSshExecClientAsyncssh, PasswordLoginAndReExchangeCheck)
{
    ruxtest::AsyncsshOptions options;
    options.password = "s3cret pass";
    options.rekeyBytes = 20000;
    ruxtest::AsyncsshServer server(options);
    ruxtest::TempDir dir;
    const std::string knownHosts = dir.file("known_hosts");

    auto makeClient = [&](const std::string& password) {
        Client client(new ThreadFinal<ObservedClient>());
        client->SetServer(HostAddress::FromText(server.address(), 22));
        client->SetUserName("operator");
        client->SetPassword(password);
        client->SetKnownHostsFile(knownHosts);
        return client;
    };

    Client wrong = makeClient("guess");
    EXPECT_EQ(Thrown([&] { wrong->connect_x(); }),
              "201 Failure connecting: Session terminated by exception: Authentication failed: the server refused "
              "password (it accepts: keyboard-interactive,password)");
    ShutDown(wrong);

    Client client = makeClient(options.password);
    client->connect_x();
    Exec got;
    client->exec_x("first", got.response, got.out, got.err, 10);
    EXPECT_EQ(got.out + got.err, "ran: first\nto stderr\n");

    // The recorded key changes under the running session; the server's
    // next exchange is then refused.
    std::string record = ruxtest::readFile(knownHosts);
    ASSERT_EQ(record.rfind(server.address() + " ssh-rsa ", 0), 0u) << record;
    const size_t at = record.size() / 2;
    record[at] = record[at] == 'A' ? 'B' : 'A';
    ruxtest::writeFile(knownHosts, record);
    const std::string longCommand(30000, 'x');
    const std::string refused = "202 We terminated the session with the following reason: "
                                "SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, description: host key verification failed: "
                                "the ssh-rsa host key of '" + server.address() + "' (SHA256:";
    const std::string thrown = Thrown([&] { client->exec_x(longCommand, got.response, got.out, got.err, 10); });
    EXPECT_EQ(thrown.substr(0, refused.size()), refused) << thrown;
    EXPECT_NE(thrown.find(") differs from the one recorded in " + knownHosts + " line 1; "), std::string::npos)
        << thrown;
    ShutDown(client);
}

// Servers that refuse a channel (with no other channel open: the refusal
// stands) or an exec request, drop an exec request, or ask for a new
// password.
TEST(RuxSshExecClientAsyncssh, RefusalsByTheServer)
{
    struct Case
    {
        const char* misbehave;
        std::string thrown;
    };
    const Case cases[] = {
        {"refuse-session", "202 Session channel open request failed: SSH_OPEN_CONNECT_FAILED, description: Session refused"},
        {"refuse-exec", "202 The session channel opened but the exec request failed"},
        {"close-on-exec", "202 Channel closed before receipt of exec request response"},
        {"change-password",
         "201 Failure connecting: Session terminated by exception: Authentication failed: server requests a "
         "password change"},
    };
    for (const Case& c : cases) {
        ruxtest::AsyncsshOptions options;
        options.password = "pw";
        options.misbehave = c.misbehave;
        ruxtest::AsyncsshServer server(options);
        ruxtest::TempDir dir;
        Client client(new ThreadFinal<ObservedClient>());
        client->SetServer(HostAddress::FromText(server.address(), 22));
        client->SetUserName("operator");
        client->SetPassword(options.password);
        client->SetKnownHostsFile(dir.file("known_hosts"));
        Exec got;
        EXPECT_EQ(Thrown([&] {
                      client->connect_x();
                      client->exec_x("x", got.response, got.out, got.err, 10);
                  }),
                  c.thrown)
            << c.misbehave;
        if (c.thrown.rfind("202", 0) == 0) {
            EXPECT_EQ(client->GetState(), SshExecClient::CONNECTED) << "the session goes on";
        }
        ShutDown(client);
    }
}
