// The blocking facade of the exec client: its exceptions, time-outs and log
// lines when connections fail or stall.

#include "ruxapilib/ApiLog.h"
#include "ruxapilib/RuxSshExecClient.h"
#include "ruxapilib/SshException.h"

#include "tests/ruxapilib/reruvu/LoopbackPorts.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

// The exception's reason code and message, or "no exception".
template <class F>
std::string Thrown(F f)
{
    try {
        f();
    } catch (const SshException& e) {
        return std::to_string(e.getReasonCode()) + " " + e.getMessage();
    }
    return "no exception";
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
    ASSERT_TRUE(WaitForState(client, SshExecClient::NOTRUNNING));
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
    ruxtest::TempDir dir;
    const std::string logFile = dir.file("api.log");
    ruxtest::writeFile(dir.file("log.properties"),
                       "log4cpp.rootCategory=DEBUG, A\n"
                       "log4cpp.appender.A=org.apache.log4cpp.FileAppender\n"
                       "log4cpp.appender.A.fileName=" + logFile + "\n"
                       "log4cpp.appender.A.layout=org.apache.log4cpp.PatternLayout\n"
                       "log4cpp.appender.A.layout.ConversionPattern=%p %m%n\n");
    ApiLog::configure(dir.file("log.properties"));
    ASSERT_TRUE(ApiLog::isConfigured());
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
    while (ruxtest::readFile(logFile).find("Destruct") == std::string::npos && Clock::now() < deadline)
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
    const std::string log = ruxtest::readFile(logFile);
    size_t at = 0;
    for (const std::string& line : expected) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << log;
        at = found == std::string::npos ? at : found + line.size();
    }
}

// A server whose key differs from the one on record is refused during the
// key exchange, and nothing is written to the record.
TEST(RuxSshExecClient, ChangedHostKeyIsRefused)
{
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    ruxtest::SshdServer server(options);
    ruxtest::TempDir dir;
    const std::string knownHosts = dir.file("known_hosts");

    // The server's RSA key (the client's first choice) with one character
    // of its base64 changed: a well-formed record of another key.
    std::istringstream pub(ruxtest::readFile(server.hostKeyFile("rsa") + ".pub"));
    std::string type, key;
    pub >> type >> key;
    key[40] = key[40] == 'A' ? 'B' : 'A';
    const std::string record = server.address() + " " + type + " " + key + "\n";
    ruxtest::writeFile(knownHosts, record);

    Client client(new ThreadFinal<ObservedClient>());
    client->SetServer(HostAddress::FromText(server.address(), 22));
    client->SetUserName("root");
    client->SetKeyFilePath(server.userKeyPath());
    client->SetKnownHostsFile(knownHosts);
    EXPECT_EQ(Thrown([&] { client->connect_x(); }),
              "201 Failure connecting: We terminated the session with the following reason: "
              "SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, description: host key verification failed");
    EXPECT_EQ(ruxtest::readFile(knownHosts), record);
    ShutDown(client);
}
