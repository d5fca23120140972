// ruxprobe as operators run it: against a real sshd, and against addresses
// where there is nothing to find.

#include "tests/support/Process.h"
#include "tests/support/SshdServer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

const std::string kProbe = std::string(RUX_BINARY_DIR) + "/ruxprobe";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST(Ruxprobe, PrintsWhatSshdOffersAndDisconnectsByApplication)
{
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    ruxtest::SshdServer server(options);

    const ruxtest::ProcessResult result =
        ruxtest::runProcess({kProbe, "-t", "1", "-p", std::to_string(server.port()), server.address()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    const std::vector<std::string> lines = Lines(result.out);
    const std::vector<std::string> prefixes = {
        "server-version: SSH-2.0-OpenSSH_", "server-kex: ", "server-hostkey: ", "server-cipher-c2s: ",
        "server-cipher-s2c: ", "server-mac-c2s: ", "server-mac-s2c: ", "server-compression-c2s: ",
        "server-compression-s2c: ", "server-lang-c2s: ", "server-lang-s2c: "};
    ASSERT_EQ(lines.size(), prefixes.size()) << result.out;
    for (size_t i = 0; i < prefixes.size(); ++i)
        EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
    EXPECT_NE(lines[1].find("diffie-hellman-group-exchange-sha1"), std::string::npos);
    EXPECT_NE(lines[2].find("ssh-dss"), std::string::npos);
    EXPECT_NE(lines[3].find("3des-cbc"), std::string::npos);
    EXPECT_NE(lines[6].find("hmac-md5-96"), std::string::npos);
    EXPECT_EQ(lines[7], "server-compression-c2s: none,zlib@openssh.com");
    EXPECT_EQ(lines[9], "server-lang-c2s: ");

    // -t 1 traces what went out and came in.
    EXPECT_NE(result.err.find("Sending version: 5353482D322E302D312E383220726572757675"), std::string::npos);
    EXPECT_NE(result.err.find("Received SSH_MSG_KEXINIT ("), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Sending SSH_MSG_DISCONNECT ("), std::string::npos) << result.err;

    EXPECT_TRUE(server.waitForLog("Received disconnect from ")) << server.logText();
    EXPECT_NE(server.logText().find(":11:  [preauth]"), std::string::npos) << server.logText();
}

TEST(Ruxprobe, FailuresPrintTheSessionText)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        // Port 1 on the loopback: nothing listens there.
        {{"-p", "1", "127.0.0.1"}, "error: Error connecting to server: Connect() failed: Connection refused\n"},
        {{"no-such-host.invalid"},
         "error: Error connecting to server: Error resolving connect-to address: getaddrinfo() failed: "},
        {{"-p", "x", "127.0.0.1"}, "error: invalid arguments\n"},
        {{}, "error: invalid arguments\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kProbe};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ruxtest::ProcessResult result = ruxtest::runProcess(argv);
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
    }
}
