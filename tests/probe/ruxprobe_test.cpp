// ruxprobe as operators run it: against a real sshd, and against addresses
// where there is nothing to find.

#include "tests/support/KeyFiles.h"
#include "tests/support/Process.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

namespace {

// Runs the built ruxprobe binary as a child process, against a test sshd started by each test and
// against addresses where nothing answers, and checks its stdout, stderr, exit status and the
// server's log. Each run builds an argv headed by kProbe and hands it to runProcess. Lines splits
// the output so it can be compared by position: eleven lines of what the server offered, eight
// negotiated lines, then three host key fingerprints checked against ssh-keygen through
// KeygenField. kProbe is the binary's path inside the build directory named by RUX_BINARY_DIR.
const std::string kProbe = std::string(RUX_BINARY_DIR) + "/ruxprobe";

// Splits on '\n' with getline, so a trailing newline adds no empty last element, a final line
// without a newline still counts, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The second field of ssh-keygen's one-line answer for a public key file:
// "2048 MD5:aa:bb:... comment (RSA)" gives "MD5:aa:bb:...".
std::string KeygenField(const std::vector<std::string>& args)
{
    // A non-zero exit is recorded as a test failure, but parsing still goes on, so an empty answer
    // just yields an empty string.
    const ruxtest::ProcessResult result = ruxtest::runProcess(args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::istringstream fields(result.out);
    std::string bits, value;
    // The first whitespace-separated token (the bit count) is discarded and the second is kept.
    fields >> bits >> value;
    return value;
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
    // 22 lines in all: the 11 offered lines, 8 negotiated lines and 3 fingerprint lines.
    ASSERT_EQ(lines.size(), prefixes.size() + 11) << result.out;
    for (size_t i = 0; i < prefixes.size(); ++i)
        EXPECT_EQ(lines[i].rfind(prefixes[i], 0), 0u) << lines[i];
    // These legacy algorithms must be on offer, because the restricted runs further down negotiate
    // exactly them.
    EXPECT_NE(lines[1].find("diffie-hellman-group-exchange-sha1"), std::string::npos);
    EXPECT_NE(lines[2].find("ssh-dss"), std::string::npos);
    EXPECT_NE(lines[3].find("3des-cbc"), std::string::npos);
    EXPECT_NE(lines[6].find("hmac-md5-96"), std::string::npos);
    // The same list reappears word for word in the failed-negotiation message at the end of this
    // test.
    EXPECT_EQ(lines[7], "server-compression-c2s: none,zlib@openssh.com");
    EXPECT_EQ(lines[9], "server-lang-c2s: ");
    // Our preferences decide: of this server's host keys (RSA and DSA) we
    // prefer RSA with SHA-512, the authenticated cipher takes no MAC, and
    // we compress only when asked to.
    const std::vector<std::string> negotiated = {
        "kex: curve25519-sha256", "hostkey-algorithm: rsa-sha2-512",
        "cipher-c2s: chacha20-poly1305@openssh.com", "cipher-s2c: chacha20-poly1305@openssh.com",
        "mac-c2s: <implicit>", "mac-s2c: <implicit>", "compression-c2s: none", "compression-s2c: none"};
    // Skipping the 11 offered lines and dropping the 3 fingerprint lines leaves the 8 negotiated
    // lines.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + prefixes.size(), lines.end() - 3), negotiated);
    // The host key's fingerprints as OpenSSH gives them.
    const std::string hostKey = server.hostKeyFile("rsa") + ".pub";
    // substr(4) drops ssh-keygen's "MD5:" prefix, since the probe prints the bare hex: "MD5:aa:bb"
    // becomes "aa:bb".
    EXPECT_EQ("hostkey-md5: " + KeygenField({"/usr/bin/ssh-keygen", "-l", "-E", "md5", "-f", hostKey}).substr(4),
              lines[lines.size() - 3]);
    EXPECT_EQ("hostkey-bubblebabble: " + KeygenField({"/usr/bin/ssh-keygen", "-B", "-f", hostKey}),
              lines[lines.size() - 2]);
    // Unlike the MD5 case, the SHA-256 field keeps its "SHA256:" prefix in the probe's output.
    EXPECT_EQ("hostkey-sha256: " + KeygenField({"/usr/bin/ssh-keygen", "-l", "-f", hostKey}), lines.back());

    // -t 1 traces what went out and came in.
    EXPECT_NE(result.err.find("Sending version: 5353482D322E302D312E383220726572757675"), std::string::npos);
    // The trailing "(" pins each message name to a trace line that carries detail after it.
    EXPECT_NE(result.err.find("Received SSH_MSG_KEXINIT ("), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Received SSH_MSG_SERVICE_ACCEPT ("), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Sending SSH_MSG_DISCONNECT ("), std::string::npos) << result.err;

    EXPECT_TRUE(server.waitForLog("Received disconnect from ")) << server.logText();
    // 11 is the SSH disconnect reason code SSH_DISCONNECT_BY_APPLICATION, which sshd logs between
    // colons.
    EXPECT_NE(server.logText().find(":11:  [preauth]"), std::string::npos) << server.logText();

    // The options restrict what we offer, old names and new.
    const struct
    {
        // Options inserted between kProbe and the address.
        std::vector<std::string> options;
        // The eight negotiated lines expected for these options.
        std::vector<std::string> negotiated;
        // A line sshd logs only when this negotiation took place, so it can be told apart from
        // earlier runs in the shared log.
        const char* serverLog;
    } restrictions[] = {
        {{"-c", "3des-cbc", "-m", "hmac-md5-96,hmac-sha1", "-z", "none", "-k", "diffie-hellman-group-exchange-sha1",
          "-H", "ssh-dss"},
         {"kex: diffie-hellman-group-exchange-sha1", "hostkey-algorithm: ssh-dss", "cipher-c2s: 3des-cbc",
          "cipher-s2c: 3des-cbc", "mac-c2s: hmac-md5-96", "mac-s2c: hmac-md5-96", "compression-c2s: none",
          "compression-s2c: none"},
         "kex: client->server cipher: 3des-cbc MAC: hmac-md5-96 compression: none"},
        {{"-c", "aes192-ctr,aes128-gcm@openssh.com", "-m", "hmac-sha2-512-etm@openssh.com", "-z", "zlib@openssh.com"},
         {"kex: curve25519-sha256", "hostkey-algorithm: rsa-sha2-512", "cipher-c2s: aes192-ctr",
          "cipher-s2c: aes192-ctr", "mac-c2s: hmac-sha2-512-etm@openssh.com", "mac-s2c: hmac-sha2-512-etm@openssh.com",
          "compression-c2s: zlib@openssh.com", "compression-s2c: zlib@openssh.com"},
         "kex: client->server cipher: aes192-ctr MAC: hmac-sha2-512-etm@openssh.com compression: zlib@openssh.com"},
    };
    // In the second case the kex and host key lists are left at their defaults, and aes192-ctr
    // wins over aes128-gcm because the client's order decides among algorithms both sides support.
    for (const auto& r : restrictions) {
        std::vector<std::string> argv = {kProbe};
        argv.insert(argv.end(), r.options.begin(), r.options.end());
        argv.push_back(server.address());
        const ruxtest::ProcessResult restricted = ruxtest::runProcess(argv);
        ASSERT_EQ(restricted.exitCode, 0) << restricted.out;
        const std::vector<std::string> restrictedLines = Lines(restricted.out);
        // Counting back from the end (end-11 to end-3) picks out the eight negotiated lines
        // whatever precedes them.
        EXPECT_EQ(std::vector<std::string>(restrictedLines.end() - 11, restrictedLines.end() - 3), r.negotiated);
        EXPECT_TRUE(server.waitForLog(r.serverLog)) << server.logText();
    }

    // Lists sshd shares nothing with fail in negotiation, after what the
    // server offered and with both lists in the text.
    const ruxtest::ProcessResult noZlib = ruxtest::runProcess({kProbe, "-z", "zlib", server.address()});
    // The offer is printed before negotiation fails, so the output is the 11 offered lines
    // followed by one error line.
    EXPECT_EQ(noZlib.exitCode, 1);
    const std::vector<std::string> noZlibLines = Lines(noZlib.out);
    ASSERT_EQ(noZlibLines.size(), prefixes.size() + 1) << noZlib.out;
    // The same server offers the same lists, so the first run's offered lines must match exactly.
    EXPECT_EQ(std::vector<std::string>(noZlibLines.begin(), noZlibLines.end() - 1),
              std::vector<std::string>(lines.begin(), lines.begin() + prefixes.size()));
    EXPECT_EQ(noZlibLines.back(), "error: We terminated the session with the following reason: "
                                  "SSH_DISCONNECT_KEY_EXCHANGE_FAILED, description: failed to negotiate client to "
                                  "server compression algorithm: we offered zlib; the server offered "
                                  "none,zlib@openssh.com");
}

// sshd as shipped: the probe speaks what it offers by default, and shows
// its Ed25519 host key as ssh-keygen does.
TEST(Ruxprobe, CompletesTheExchangeWithSshdAtItsDefaults)
{
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    options.sshdDefaults = true;
    ruxtest::SshdServer server(options);

    const ruxtest::ProcessResult result = ruxtest::runProcess({kProbe, server.address()});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 11u + 11u) << result.out;
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 11, lines.end() - 3),
              (std::vector<std::string>{"kex: curve25519-sha256", "hostkey-algorithm: ssh-ed25519",
                                        "cipher-c2s: chacha20-poly1305@openssh.com",
                                        "cipher-s2c: chacha20-poly1305@openssh.com", "mac-c2s: <implicit>",
                                        "mac-s2c: <implicit>", "compression-c2s: none",
                                        "compression-s2c: none"}));
    const std::string hostKey = server.hostKeyFile("ed25519") + ".pub";
    EXPECT_EQ("hostkey-sha256: " + KeygenField({"/usr/bin/ssh-keygen", "-l", "-f", hostKey}), lines.back());
    EXPECT_TRUE(server.waitForLog("kex: host key algorithm: ssh-ed25519")) << server.logText();
}

TEST(Ruxprobe, FailuresPrintTheSessionText)
{
    // out is an expected prefix of stdout; in this mode errors go to stdout, not stderr.
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    };
    // Cases whose expectation has no trailing newline, such as the resolver error or the bare
    // "error: " for a missing key file, accept any rest of the message.
    const Case cases[] = {
        // Port 1 on the loopback: nothing listens there.
        {{"-p", "1", "127.0.0.1"}, "error: Error connecting to server: Connect() failed: Connection refused\n"},
        {{"no-such-host.invalid"},
         "error: Error connecting to server: Error resolving connect-to address: getaddrinfo() failed: "},
        {{"-p", "x", "127.0.0.1"}, "error: invalid arguments\n"},
        {{"-c"}, "error: invalid arguments\n"},
        {{"-l", "root", "127.0.0.1"}, "error: invalid arguments\n"},
        // Key files are read before anything is dialled.
        {{"-l", "root", "-i", "/nonexistent/key", "127.0.0.1"}, "error: "},
        // Lists are checked before anything is dialled.
        {{"-c", "aes192-cbc", "127.0.0.1"}, "error: KexInitPacket::SetEncryptionAlgorithms(): invalid algorithm list\n"},
        {{"-m", "hmac-sha1,", "127.0.0.1"}, "error: KexInitPacket::SetMacAlgorithms(): invalid algorithm list\n"},
        {{"-z", "zlib@example.com", "127.0.0.1"},
         "error: KexInitPacket::SetCompressionAlgorithms(): invalid algorithm list\n"},
        {{"-k", "sntrup761x25519-sha512@openssh.com", "127.0.0.1"},
         "error: DhKexHandler::SetMethods(): invalid method list\n"},
        {{"-H", "ssh-ed448", "127.0.0.1"}, "error: KexInitPacket::SetHostKeyAlgorithms(): invalid algorithm list\n"},
        {{}, "error: invalid arguments\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kProbe};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ruxtest::ProcessResult result = ruxtest::runProcess(argv);
        EXPECT_EQ(result.exitCode, 1) << result.out;
        // Compares only the first c.out.size() characters; shorter output yields a shorter
        // substring and therefore fails.
        EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
    }
}

TEST(Ruxprobe, LogsInWithAKeyFileOrPrintsWhyNot)
{
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    ruxtest::SshdServer server(options);
    ruxtest::TempDir dir("ruxprobe");
    const std::string garbage = dir.file("garbage");
    // A file that parses as no key format, for the last case.
    ruxtest::writeFile(garbage, "not a key\n");

    struct Case
    {
        std::string keyFile;
        std::string lastLine;
    };
    // Keys of the run's key files, unknown to this server.
    const std::string dsa = KeyFiles::Key("dsa", "pem"), rsa = KeyFiles::Key("rsa", "pem");
    // Shared prefix of both refusal messages; the RSA key is offered under the rsa-sha2-512
    // signature name and the DSA key as ssh-dss.
    const std::string refused = "error: Authentication failed: the server refused publickey ";
    const Case cases[] = {
        {server.userKeyPath(), "auth: success"},
        {dsa, refused + "ssh-dss " + KeyFiles::Fingerprint(dsa + ".pub") + " (it accepts: publickey)"},
        {rsa, refused + "rsa-sha2-512 " + KeyFiles::Fingerprint(rsa + ".pub") + " (it accepts: publickey)"},
        {garbage, "error: key file '" + garbage + "': not a private key in a known format (OpenSSH, PEM or PKCS #8)"},
    };
    for (const Case& c : cases) {
        const ruxtest::ProcessResult result =
            ruxtest::runProcess({kProbe, "-l", "root", "-i", c.keyFile, server.address()});
        const std::vector<std::string> lines = Lines(result.out);
        // Guards the lines.back() below, which would be undefined on empty output.
        ASSERT_FALSE(lines.empty()) << result.err;
        EXPECT_EQ(lines.back(), c.lastLine);
        // The expected exit status follows from the last line: 0 only for a successful login, 1
        // otherwise.
        EXPECT_EQ(result.exitCode, c.lastLine == "auth: success" ? 0 : 1) << result.out;
    }
    // Only the first case, with the server's own user key, can produce this log line.
    EXPECT_TRUE(server.waitForLog("Accepted publickey for root")) << server.logText();
}

// With a command the probe runs it through the library's exec client: the
// command's two streams byte for byte, its exit status, and the session's
// failures with status 255.
TEST(Ruxprobe, RunsACommandThroughTheExecClient)
{
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    options.noForceCommand = true;
    ruxtest::SshdServer server(options);
    ruxtest::TempDir dir("ruxprobe");
    // Points the probe at a known_hosts file that does not exist yet, so the first session records
    // the host and a later test can plant a different key in it.
    const std::map<std::string, std::string> env = {{"RUX_KNOWN_HOSTS", dir.file("known_hosts")}};
    const std::vector<std::string> login = {kProbe, "-l", "root", "-i", server.userKeyPath()};
    // Prepends the login options, so every run logs in as root with the server's user key.
    auto run = [&](std::vector<std::string> args) {
        args.insert(args.begin(), login.begin(), login.end());
        return ruxtest::runProcess(args, env, 120);
    };

    // 100 MB of every byte value, through the growing window.
    const std::string bigFile = dir.file("big");
    // The file is read back at 253 to compare with what came over the session.
    ASSERT_EQ(ruxtest::runProcess({"/bin/sh", "-c", "head -c 100000000 /dev/urandom > " + bigFile}).exitCode, 0);
    const ruxtest::ProcessResult cat = run({server.address(), "cat " + bigFile});
    EXPECT_EQ(cat.exitCode, 0) << cat.err;
    EXPECT_EQ(cat.out.size(), 100000000u);
    // EXPECT_TRUE on == keeps gtest from printing both 100 MB strings when they differ.
    EXPECT_TRUE(cat.out == ruxtest::readFile(bigFile)) << "the copy differs";
    EXPECT_EQ(cat.err, "");

    // Both trailing arguments end up in the command: both printf calls run, and exit 7 becomes the
    // probe's own exit status.
    const ruxtest::ProcessResult both = run({"-v", server.address(), "printf out;", "printf err >&2; exit 7"});
    EXPECT_EQ(both.exitCode, 7);
    EXPECT_EQ(both.out, "out");
    const std::vector<std::string> errLines = Lines(both.err);
    // With -v the probe's session lines go to stderr ahead of the command's stderr, so "auth:
    // success" comes second to last and the command's "err" comes last.
    ASSERT_GE(errLines.size(), 2u) << both.err;
    EXPECT_EQ(errLines.front().rfind("server-version: SSH-2.0-OpenSSH_", 0), 0u) << both.err;
    EXPECT_EQ(errLines[errLines.size() - 2], "auth: success");
    EXPECT_EQ(errLines.back(), "err");

    // The host was learnt on first contact.
    EXPECT_EQ(ruxtest::readFile(dir.file("known_hosts")).rfind(server.address() + " ssh-rsa AAAA", 0), 0u);

    struct Case
    {
        std::vector<std::string> args;
        std::string err;
    };
    // Session failures go to stderr with exit status 255 and leave stdout empty, unlike argument
    // errors, which give status 1 and a message on stdout.
    const Case failures[] = {
        {{"-p", "1", "127.0.0.1", "true"},
         "error: Failure connecting: Error connecting to server: Connect() failed: Connection refused\n"},
        {{server.address(), "kill -TERM $$"}, "error: the command was killed by signal TERM\n"},
        {{"-T", "1", server.address(), "sleep 5"}, "error: Timed out waiting for response\n"},
    };
    for (const Case& c : failures) {
        const ruxtest::ProcessResult result = run(c.args);
        EXPECT_EQ(result.exitCode, 255) << c.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }

    // Output is passed on while the command runs: the command (on this
    // machine) finds its first line in the probe's output file before it
    // ends.
    const std::string outFile = dir.file("streamed");
    // The remote command prints "first", then polls outFile up to 200 times at 0.05 s intervals;
    // it prints "streamed" only if the probe had already written that line out.
    const std::string waitForFirst = "echo first; for i in $(seq 200); do grep -q first " + outFile +
                                     " && break; sleep 0.05; done; grep -q first " + outFile +
                                     " && echo streamed || echo held back";
    // sh takes outFile as $1 ("sh" fills $0), shifts it away, and execs the probe with stdout
    // redirected to that file.
    std::vector<std::string> redirected = {"/bin/sh", "-c", "out=$1; shift; exec \"$@\" > \"$out\"", "sh", outFile};
    redirected.insert(redirected.end(), login.begin(), login.end());
    redirected.insert(redirected.end(), {server.address(), waitForFirst});
    const ruxtest::ProcessResult streamed = ruxtest::runProcess(redirected, env, 60);
    EXPECT_EQ(streamed.exitCode, 0) << streamed.err;
    // Exact contents, so "held back" or any extra output fails the test.
    EXPECT_EQ(ruxtest::readFile(outFile), "first\nstreamed\n");

    // A recorded host key that differs refuses the session.
    ASSERT_EQ(ruxtest::runProcess({"/usr/bin/ssh-keygen", "-q", "-t", "rsa", "-b", "1024", "-N", "", "-f",
                                   dir.file("other")})
                  .exitCode,
              0);
    // Overwrites the learnt entry so the server's address maps to the freshly generated key
    // instead of its real one.
    ruxtest::writeFile(dir.file("known_hosts"), server.address() + " " + ruxtest::readFile(dir.file("other.pub")));
    const ruxtest::ProcessResult refused = run({server.address(), "true"});
    EXPECT_EQ(refused.exitCode, 255);
    EXPECT_EQ(refused.out, "");
    const std::string refusal = "error: Failure connecting: We terminated the session with the following reason: "
                                "SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, description: host key verification failed: "
                                "the ssh-rsa host key of '" + server.address() + "' (SHA256:";
    // Only the prefix is compared because the SHA-256 fingerprint of the server's key varies
    // between runs.
    EXPECT_EQ(refused.err.substr(0, refusal.size()), refusal) << refused.err;
    EXPECT_NE(refused.err.find(") differs from the one recorded in " + dir.file("known_hosts") + " line 1; "),
              std::string::npos)
        << refused.err;

    // A command needs a key to log in with, and keeps the exec client's key
    // exchange and host key lists.
    const std::vector<std::string> invalid[] = {
        {kProbe, server.address(), "true"},
        {kProbe, "-k", "diffie-hellman-group1-sha1", "-l", "root", "-i", server.userKeyPath(), server.address(),
         "true"},
        {kProbe, "-H", "ssh-dss", "-l", "root", "-i", server.userKeyPath(), server.address(), "true"},
    };
    // Each set is rejected during argument checking: the first has no key, and the other two ask
    // for a kex or host key algorithm outside the exec client's lists.
    for (const std::vector<std::string>& args : invalid) {
        const ruxtest::ProcessResult result = ruxtest::runProcess(args, env);
        EXPECT_EQ(result.exitCode, 1) << args[1];
        EXPECT_EQ(result.out, "error: invalid arguments\n") << args[1];
    }
}
