// The user keys people have, end to end: ruxcli and ruxprobe log in to
// sshd at its own defaults with each key type in each format ssh-keygen
// (and openssl, where it writes one ssh-keygen does not) writes, without a
// passphrase, with one from SSH_ASKPASS, and through a test-started
// ssh-agent; the texts of key files that cannot be used; and the
// passphrase prompt on a real terminal.
//
// The keys, the agent and the server are made once for the suite.

#include "tests/support/KeyFiles.h"
#include "tests/support/Process.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ruxtest::ProcessResult;
using Env = std::map<std::string, std::string>;

const std::string kRuxcli = std::string(RUX_BINARY_DIR) + "/ruxcli";
const std::string kProbe = std::string(RUX_BINARY_DIR) + "/ruxprobe";
// Runs a program in a session of its own: it has no terminal to ask on.
const std::string kSetsid = "/usr/bin/setsid";
// At most this many logins at once: sshd's MaxStartups begins to drop
// unauthenticated connections past 10.
const size_t kParallelLogins = 4;

struct KeyKind {
    const char* type;
    const char* format;
};
// ssh-keygen writes Ed25519 keys in its own format only; openssl writes
// them in PKCS #8.
const KeyKind kKinds[] = {
    {"ed25519", "openssh"},  {"ed25519", "pkcs8"},                           //
    {"ecdsa256", "openssh"}, {"ecdsa256", "pem"}, {"ecdsa256", "pkcs8"},    //
    {"ecdsa384", "openssh"}, {"ecdsa384", "pem"}, {"ecdsa384", "pkcs8"},    //
    {"ecdsa521", "openssh"}, {"ecdsa521", "pem"}, {"ecdsa521", "pkcs8"},    //
    {"rsa", "openssh"},      {"rsa", "pem"},      {"rsa", "pkcs8"},         //
    {"dsa", "openssh"},      {"dsa", "pem"},      {"dsa", "pkcs8"},
};

class RuxcliKeys : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = std::make_unique<ruxtest::TempDir>("ruxcli-keys");
        // The askpass program prints the passphrase and notes each prompt.
        askpass = dir->file("askpass");
        ruxtest::writeFile(askpass, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> " + dir->file("prompts") +
                                        "\necho " + KeyFiles::kPassphrase + "\n");
        ASSERT_EQ(ruxtest::runProcess({"/bin/chmod", "+x", askpass}).exitCode, 0);

        // sshd as shipped; DSA keys are taken where a server accepts them.
        ruxtest::SshdOptions options;
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        options.sshdDefaults = true;
        options.configLines = {"PubkeyAcceptedAlgorithms +ssh-dss"};
        for (const KeyKind& kind : kKinds)
            options.authorizedKeys.push_back(KeyFiles::Key(kind.type, kind.format) + ".pub");
        options.authorizedKeys.push_back(KeyFiles::Key("ed25519", "pkcs8", true) + ".pub");
        server = std::make_unique<ruxtest::SshdServer>(options);

        // The agent asks its own askpass before it signs with a key added
        // with -c; this one always says no.
        agentSocket = dir->file("agent.sock");
        const ProcessResult agent =
            ruxtest::runProcess({"/usr/bin/ssh-agent", "-a", agentSocket}, {{"SSH_ASKPASS", "/bin/false"}});
        ASSERT_EQ(agent.exitCode, 0) << agent.err;
        const size_t pid = agent.out.find("SSH_AGENT_PID=");
        ASSERT_NE(pid, std::string::npos) << agent.out;
        agentPid = std::stoi(agent.out.substr(pid + 14));
        for (const KeyKind& kind : kKinds) {
            if (std::string(kind.format) == "pkcs8" && std::string(kind.type) == "ed25519")
                continue;  // ssh-add does not read it either
            AddToAgent({KeyFiles::Key(kind.type, kind.format, true)});
        }
    }

    static void TearDownTestSuite()
    {
        if (agentPid > 0)
            kill(agentPid, SIGTERM);
        server.reset();
        dir.reset();
    }

    static void AddToAgent(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {"/usr/bin/ssh-add"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const ProcessResult added = ruxtest::runProcess(
            argv, {{"SSH_AUTH_SOCK", agentSocket}, {"SSH_ASKPASS", askpass}, {"SSH_ASKPASS_REQUIRE", "force"}});
        ASSERT_EQ(added.exitCode, 0) << added.err;
    }

    // The environment of a run: never the operator's agent, askpass or
    // known hosts.
    static Env Environment(const Env& extra = {})
    {
        Env env = {{"RUX_KNOWN_HOSTS", dir->file("known_hosts")},
                   {"SSH_AUTH_SOCK", ""},
                   {"SSH_ASKPASS", ""},
                   {"SSH_ASKPASS_REQUIRE", ""}};
        for (const auto& [name, value] : extra)
            env[name] = value;
        return env;
    }

    // ruxcli as a script runs it (no terminal), with the key file.
    static ProcessResult Ruxcli(const std::string& keyFile, const Env& extra = {})
    {
        return ruxtest::runProcess({kSetsid, "-w", kRuxcli, keyFile, "root", server->address(), "testsystem", "web01"},
                                   Environment(extra));
    }

    static std::unique_ptr<ruxtest::TempDir> dir;
    static std::unique_ptr<ruxtest::SshdServer> server;
    static std::string askpass;
    static std::string agentSocket;
    static int agentPid;
};

std::unique_ptr<ruxtest::TempDir> RuxcliKeys::dir;
std::unique_ptr<ruxtest::SshdServer> RuxcliKeys::server;
std::string RuxcliKeys::askpass;
std::string RuxcliKeys::agentSocket;
int RuxcliKeys::agentPid = 0;

// What ruxcli prints once its session ran the operation (the simulator
// knows no system yet).
const std::string kOperationRan = "testSystem: rc = 11 message = System web01 not found\n\n";
const std::string kFailurePrefix = "SshException: reasonCode=201,message=Failure connecting: "
                                   "Session terminated by exception: ";

TEST_F(RuxcliKeys, EveryKeyTypeAndFormatLogsInPlainWithAskpassAndThroughTheAgent)
{
    struct Case {
        std::string name;
        std::string keyFile;
        Env env;
    };
    std::vector<Case> cases;
    for (const KeyKind& kind : kKinds) {
        const std::string name = std::string(kind.type) + " " + kind.format;
        const std::string encrypted = KeyFiles::Key(kind.type, kind.format, true);
        cases.push_back({name + " plain", KeyFiles::Key(kind.type, kind.format), {}});
        cases.push_back({name + " askpass", encrypted, {{"SSH_ASKPASS", askpass}, {"SSH_ASKPASS_REQUIRE", "force"}}});
        if (!(std::string(kind.type) == "ed25519" && std::string(kind.format) == "pkcs8"))
            cases.push_back({name + " agent", encrypted, {{"SSH_AUTH_SOCK", agentSocket}}});
    }
    // The agent's key named by its public key file alone.
    cases.push_back({"ecdsa384 agent, public key file", KeyFiles::Key("ecdsa384", "pem", true) + ".pub",
                     {{"SSH_AUTH_SOCK", agentSocket}}});

    std::vector<std::future<ProcessResult>> runs;
    for (size_t first = 0; first < cases.size(); first += kParallelLogins) {
        for (size_t i = first; i < cases.size() && i < first + kParallelLogins; ++i)
            runs.push_back(std::async(std::launch::async, [&, i] { return Ruxcli(cases[i].keyFile, cases[i].env); }));
        for (size_t i = first; i < runs.size(); ++i)
            runs[i].wait();
    }
    const std::string prompts = ruxtest::readFile(dir->file("prompts"));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const ProcessResult result = runs[i].get();
        EXPECT_EQ(result.out, kOperationRan);
        EXPECT_EQ(result.err, "");
        if (cases[i].env.count("SSH_ASKPASS")) {
            EXPECT_NE(prompts.find("Enter passphrase for key '" + cases[i].keyFile + "': \n"), std::string::npos)
                << prompts;
        }
    }
}

// ruxprobe's own login takes every kind as well.
TEST_F(RuxcliKeys, RuxprobeLogsInWithEveryKeyType)
{
    for (const char* type : {"ed25519", "ecdsa256", "ecdsa384", "ecdsa521", "rsa", "dsa"}) {
        const ProcessResult result = ruxtest::runProcess(
            {kSetsid, "-w", kProbe, "-l", "root", "-i", KeyFiles::Key(type, "openssh", true), server->address()},
            Environment({{"SSH_ASKPASS", askpass}, {"SSH_ASKPASS_REQUIRE", "force"}}));
        EXPECT_EQ(result.exitCode, 0) << type << "\n" << result.out;
        EXPECT_EQ(result.out.substr(result.out.rfind('\n', result.out.size() - 2) + 1), "auth: success\n") << type;
    }
}

// Every key file that cannot be used is named, with what is wrong with it.
TEST_F(RuxcliKeys, KeyFilesThatCannotBeUsedSaySo)
{
    const std::string empty = dir->file("empty");
    ruxtest::writeFile(empty, "");
    const std::string text = dir->file("notes.txt");
    ruxtest::writeFile(text, "host appliance\nuser api\n");
    const std::string ed448 = dir->file("ed448");
    ruxtest::writeFile(ed448, KeyFiles::Shell("openssl genpkey -algorithm ed448"));
    const std::string shortRsa = dir->file("rsa768");
    ruxtest::writeFile(shortRsa, KeyFiles::Shell("openssl genrsa 768 2>/dev/null | openssl rsa -traditional"));
    const std::string stranger = dir->file("stranger");
    ASSERT_EQ(ruxtest::runProcess({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", stranger}).exitCode,
              0);
    // A key the agent signs with only after its user confirms, which the
    // agent's askpass refuses.
    const std::string confirmed = dir->file("confirmed");
    ASSERT_EQ(ruxtest::runProcess({"/usr/bin/ssh-keygen", "-q", "-t", "ecdsa", "-N", "", "-f", confirmed}).exitCode,
              0);
    AddToAgent({"-c", confirmed});

    const std::string encrypted = KeyFiles::Key("ed25519", "openssh", true);
    const std::string publicKey = KeyFiles::Key("ed25519", "openssh") + ".pub";
    const std::string wrongAskpass = dir->file("wrong-askpass");
    ruxtest::writeFile(wrongAskpass, "#!/bin/sh\necho not-the-passphrase\n");
    ASSERT_EQ(ruxtest::runProcess({"/bin/chmod", "+x", wrongAskpass}).exitCode, 0);
    const auto file = [](const std::string& path) { return "key file '" + path + "': "; };
    struct Case {
        const char* what;
        std::string keyFile;
        Env env;
        std::string text;
    };
    const Case cases[] = {
        {"no key file named", "", {}, "no key file given: the key file name is empty"},
        {"empty", empty, {}, file(empty) + "the file is empty"},
        {"missing", dir->file("none"), {}, file(dir->file("none")) + "open() failed: Linux error: 2: No such file or directory"},
        {"a public key",
         publicKey,
         {},
         file(publicKey) + "this is a public key; a private key is needed, or an ssh-agent (SSH_AUTH_SOCK) that holds it"},
        {"a public key the agent does not hold",
         stranger + ".pub",
         {{"SSH_AUTH_SOCK", agentSocket}},
         file(stranger + ".pub") + "this is a public key; a private key is needed, or an ssh-agent (SSH_AUTH_SOCK) "
                                   "that holds it (the ssh-agent at '" + agentSocket + "' does not hold it)"},
        {"unknown format", text, {}, file(text) + "not a private key in a known format (OpenSSH, PEM or PKCS #8)"},
        {"unsupported type", ed448, {}, file(ed448) + "unsupported key type 1.3.101.113"},
        {"RSA under 1024 bits", shortRsa, {}, file(shortRsa) + "RSA key of 768 bits is too short: at least 1024 bits are needed"},
        {"wrong passphrase",
         encrypted,
         {{"SSH_ASKPASS", wrongAskpass}, {"SSH_ASKPASS_REQUIRE", "force"}},
         file(encrypted) + "wrong passphrase"},
        {"askpass that fails",
         encrypted,
         {{"SSH_ASKPASS", "/bin/false"}, {"SSH_ASKPASS_REQUIRE", "force"}},
         file(encrypted) + "SSH_ASKPASS program '/bin/false' failed with exit status 1"},
        {"passphrase needed, no way to ask", encrypted, {}, file(encrypted) +
             "the key is encrypted and needs a passphrase, and there is no terminal to ask it on: set SSH_ASKPASS "
             "to a program that prints it (SSH_ASKPASS_REQUIRE=force to use it from a terminal too), or add the key "
             "to an ssh-agent (SSH_AUTH_SOCK)"},
        {"askpass never asked", encrypted, {{"SSH_ASKPASS", askpass}, {"SSH_ASKPASS_REQUIRE", "never"}}, file(encrypted) +
             "the key is encrypted and needs a passphrase, and there is no terminal to ask it on: set SSH_ASKPASS "
             "to a program that prints it (SSH_ASKPASS_REQUIRE=force to use it from a terminal too), or add the key "
             "to an ssh-agent (SSH_AUTH_SOCK)"},
        {"agent refuses",
         confirmed,
         {{"SSH_AUTH_SOCK", agentSocket}},
         "ssh-agent at '" + agentSocket + "': refused to sign with key " + KeyFiles::Fingerprint(confirmed + ".pub")},
        {"a key the server does not know",
         stranger,
         {},
         "Authentication failed: the server refused publickey ssh-ed25519 " + KeyFiles::Fingerprint(stranger + ".pub") +
             " (it accepts: publickey)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result = Ruxcli(c.keyFile, c.env);
        EXPECT_EQ(result.out, kFailurePrefix + c.text + "\n");
        EXPECT_EQ(result.exitCode, 0);
    }
}

// On a terminal the passphrase is asked there, with echo off, and asked
// again after a wrong one. The terminal is a pseudo-terminal a Python
// script drives as a user would.
TEST_F(RuxcliKeys, PassphraseIsAskedOnTheTerminalWithEchoOff)
{
    const std::string key = KeyFiles::Key("ecdsa256", "openssh", true);
    const std::string script = R"(
import os, pty, select, sys, time
key, probe, address, passphrase = sys.argv[1:5]
pid, fd = pty.fork()
if pid == 0:
    os.execv(probe, [probe, '-l', 'root', '-i', key, address])
seen = b''
def until(text, limit=30):
    global seen
    end = time.time() + limit
    while text not in seen:
        ready, _, _ = select.select([fd], [], [], max(0, end - time.time()))
        if not ready:
            sys.exit('no %r in %r' % (text, seen))
        try:
            seen += os.read(fd, 1024)
        except OSError:
            sys.exit('ended without %r in %r' % (text, seen))
until(("Enter passphrase for key '%s': " % key).encode())
os.write(fd, b'guess\n')
until(("Bad passphrase, try again for key '%s': " % key).encode())
os.write(fd, passphrase.encode() + b'\n')
until(b'auth: success')
os.waitpid(pid, 0)
sys.stdout.write(seen.decode())
)";
    const ProcessResult result =
        ruxtest::runProcess({"/usr/bin/python3", "-c", script, key, kProbe, server->address(), KeyFiles::kPassphrase},
                            Environment(), 60);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.find("guess"), std::string::npos) << "echoed: " << result.out;
    EXPECT_EQ(result.out.find(KeyFiles::kPassphrase), std::string::npos) << "echoed: " << result.out;
}

}  // namespace
