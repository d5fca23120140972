#include "tests/support/Process.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TestAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ruxtest;

namespace {

ProcessResult ssh(const SshdServer& server, const std::string& command,
                  const std::vector<std::string>& options = {})
{
    std::vector<std::string> args = server.sshClientArgs(options);
    args.push_back(command);
    return runProcess(args, {}, 60);
}

bool acceptsConnections(const std::string& address, int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    close(fd);
    return ok;
}

// A reaped process has no /proc entry; an orphan nobody reaped yet is a zombie.
bool processGone(int pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    return stat.empty() || stat.find(") Z ") != std::string::npos;
}

SshdOptions shell()
{
    SshdOptions options;
    options.noForceCommand = true;
    options.keyDirectory = SshdServer::sharedKeyDirectory();
    return options;
}

}  // namespace

TEST(SshdServer, DsaKeyLogsInAndTheSimulatorAnswers)
{
    SshdServer server;
    EXPECT_EQ(server.port(), 22);
    EXPECT_EQ(server.address().rfind(testNetwork() + ".", 0), 0u);
    EXPECT_NE(readFile(server.userKeyPath()).find("-----BEGIN DSA PRIVATE KEY-----"),
              std::string::npos);
    EXPECT_FALSE(readFile(server.hostKeyFile("rsa") + ".pub").empty());
    EXPECT_FALSE(readFile(server.hostKeyFile("dsa") + ".pub").empty());

    ProcessResult r = ssh(server, "DeleteSystem web01");
    EXPECT_EQ(r.out, "11\tSystem web01 not found\n") << r.err;
    EXPECT_EQ(server.simulatorCommands(), std::vector<std::string>{"DeleteSystem web01"});
    EXPECT_TRUE(server.waitForLog("Accepted publickey for root")) << server.logText();
    EXPECT_NE(server.logText().find("ssh-dss"), std::string::npos);
}

TEST(SshdServer, ForceCommandReplacesTheClientsCommand)
{
    SshdOptions options = shell();
    options.noForceCommand = false;
    options.forceCommand = "echo forced \"$SSH_ORIGINAL_COMMAND\" $GREETING";
    options.environment = {{"GREETING", "hello"}};
    SshdServer server(options);
    EXPECT_EQ(ssh(server, "echo asked").out, "forced echo asked hello\n");
}

TEST(SshdServer, RestrictedAlgorithmsAreHonoured)
{
    SshdOptions options = shell();
    options.configLines = {"Ciphers aes128-cbc", "MACs hmac-sha1",
                           "KexAlgorithms diffie-hellman-group14-sha1"};
    SshdServer server(options);

    // Empty `refusal`: the login works.
    struct Case {
        std::vector<std::string> options;
        std::string refusal;
    } cases[] = {
        {{"-c", "aes128-cbc"}, ""},
        {{"-c", "aes256-ctr"}, "no matching cipher found"},
        {{"-c", "aes128-cbc", "-m", "hmac-md5"}, "no matching MAC found"},
        {{"-c", "aes128-cbc", "-o", "KexAlgorithms=diffie-hellman-group1-sha1"},
         "no matching key exchange method found"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = {"-o", "LogLevel=INFO"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        ProcessResult r = ssh(server, "echo ok", options);
        if (c.refusal.empty())
            EXPECT_EQ(r.out, "ok\n") << r.err;
        else
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
    }
    EXPECT_NE(server.logText().find("kex: client->server cipher: aes128-cbc MAC: hmac-sha1"),
              std::string::npos);
}

TEST(SshdServer, AtItsDefaultsSshdNamesNoAlgorithmAndServesEveryModernHostKey)
{
    SshdOptions options = shell();
    options.sshdDefaults = true;
    SshdServer server(options);
    const std::string config = readFile(server.directory() + "/sshd_config");
    for (const char* keyword : {"KexAlgorithms", "HostKeyAlgorithms", "Ciphers", "MACs", "PubkeyAccepted"})
        EXPECT_EQ(config.find(keyword), std::string::npos) << keyword << " in\n" << config;

    // The DSA user key is refused at sshd's defaults, so every attempt ends
    // at authentication; sshd's log tells which host key it used.
    for (const std::string hostKey :
         {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521", "rsa-sha2-512"}) {
        const size_t logBefore = server.logText().size();
        ProcessResult r = ssh(server, "echo ok", {"-o", "LogLevel=INFO", "-o", "HostKeyAlgorithms=" + hostKey});
        EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << hostKey << ": " << r.err;
        EXPECT_TRUE(server.waitForLog("kex: host key algorithm: " + hostKey)) << server.logText().substr(logBefore);
    }
    ProcessResult legacy = ssh(server, "echo ok", {"-o", "LogLevel=INFO", "-o", "KexAlgorithms=diffie-hellman-group1-sha1"});
    EXPECT_NE(legacy.err.find("no matching key exchange method found"), std::string::npos) << legacy.err;
}

TEST(SshdServer, TwoServersRunSideBySideAndStopCleanly)
{
    SshdServer first(shell());
    int pid;
    std::string address;
    {
        SshdServer second(shell());
        EXPECT_NE(first.address(), second.address());
        EXPECT_EQ(ssh(first, "echo one").out, "one\n");
        EXPECT_EQ(ssh(second, "echo two").out, "two\n");
        pid = second.pid();
        address = second.address();
    }
    EXPECT_TRUE(processGone(pid)) << "sshd " << pid << " still running";
    EXPECT_FALSE(acceptsConnections(address, 22));
    EXPECT_TRUE(acceptsConnections(first.address(), 22));
}

TEST(SshdServer, AServerOutlivesNoCrashedTest)
{
    SshdOptions options = shell();
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A test that dies without unwinding: no destructor stops its server.
        close(report[0]);
        try {
            SshdServer server(options);
            int pid = server.pid();
            ssize_t ignored = write(report[1], &pid, sizeof pid);
            (void)ignored;
            _exit(0);  // leaves without running ~SshdServer, as a crash would
        } catch (...) {
            _exit(1);
        }
    }
    close(report[1]);
    int pid = 0;
    ssize_t got = read(report[0], &pid, sizeof pid);
    close(report[0]);
    waitpid(child, nullptr, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof pid));
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = processGone(pid);
        usleep(50000);
    }
    EXPECT_TRUE(gone) << "sshd " << pid << " kept running after its test died";
}

TEST(SshdServer, StartFailureCarriesSshdsOwnComplaint)
{
    SshdServer running(shell());
    struct Case {
        std::string configLine, address, complaint;
    } cases[] = {
        {"Ciphers no-such-cipher", "auto", "no-such-cipher"},
        {"", running.address(), "Address already in use"},
    };
    for (const Case& c : cases) {
        SshdOptions options = shell();
        if (!c.configLine.empty())
            options.configLines = {c.configLine};
        options.address = c.address;
        try {
            SshdServer server(options);
            ADD_FAILURE() << "sshd started despite: " << c.complaint;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.complaint), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(acceptsConnections(running.address(), 22));
}

TEST(Process, CollectsBothStreamsFeedsInputAndEnforcesTheTimeLimit)
{
    ProcessResult r = runProcess({"/bin/sh", "-c", "cat; echo \"$X\" >&2; exit 3"}, {{"X", "err"}},
                                 10, "input");
    EXPECT_EQ(r.out, "input");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.exitCode, 3);

    ProcessResult slow = runProcess({"/bin/sleep", "30"}, {}, 1);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(slow.exitCode, -1);
}
