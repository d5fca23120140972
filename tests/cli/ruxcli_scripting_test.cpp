// ruxcli as scripts use it, end to end against sshd running the appliance
// simulator: exit statuses and JSON objects by outcome, batches over one
// session, addresses with ports and IPv6, passwords from standard input,
// and what the process leaves for others to see (files, memory, output
// that could not be written).

#include "tests/support/Process.h"
#include "tests/support/SimulatorState.h"
#include "tests/support/TestAddress.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using ruxtest::ProcessResult;
using Lines = std::vector<std::string>;

const std::string kRuxcli = std::string(RUX_BINARY_DIR) + "/ruxcli";
const std::string kExampleLogging = std::string(RUX_SOURCE_DIR) + "/conf/CppLogger.properties";
const std::string kNamedCatalogue = std::string(RUX_SOURCE_DIR) + "/sim/catalogue.tsv";
const std::string kLogin = "Accepted publickey for root";
const std::string kCatalogueRequest = "getCommandFormat";

// web01 (ID 1001) with root (password Secret1) and svc (a password with a
// backslash and non-ASCII letters), a pending request 5001; db01 empty.
const Lines kSeed = {
    R"(AddSystem --systemname "web01" --networkaddress "10.0.0.5" --platformname "Linux")",
    R"(AddSystem --systemname "db01" --networkaddress "10.0.0.7" --platformname "Linux")",
    R"(AddAccount --systemname "web01" --accountname "root" --password "Secret1")",
    "AddAccount --systemname \"web01\" --accountname \"svc\" --password \"B\\ack-\xc3\xb6\xe2\x82\xac\"",
    R"(AddPwdRequest --systemname "web01" --accountname "root" --forusername "jdoe")",
};

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// A loopback port nobody listens on, of the given family.
int FreePort(int family)
{
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(address).sin6_family = AF_INET6;
        reinterpret_cast<sockaddr_in6&>(address).sin6_addr = in6addr_loopback;
    } else {
        reinterpret_cast<sockaddr_in&>(address).sin_family = AF_INET;
        reinterpret_cast<sockaddr_in&>(address).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

class RuxcliScripting : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        suiteDir = std::make_unique<ruxtest::TempDir>("ruxcli-scripting-suite");
        ruxtest::writeFile(CataloguePath(), ruxtest::readFile(kNamedCatalogue));
        server = std::make_unique<ruxtest::SshdServer>(ServerOptions());
        seed = std::make_unique<ruxtest::SeededState>(kSeed);
    }
    static void TearDownTestSuite()
    {
        seed.reset();
        server.reset();
        suiteDir.reset();
    }

    // The simulator behind sshd reads its catalogue from CataloguePath().
    static ruxtest::SshdOptions ServerOptions()
    {
        ruxtest::SshdOptions options;
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        options.environment["RUXSIM_CATALOGUE"] = CataloguePath();
        return options;
    }
    static std::string CataloguePath() { return suiteDir->file("catalogue.tsv"); }

    void SetUp() override { Reset(); }

    // Fresh simulator state holding kSeed, an empty command log, a fresh
    // working directory (and known_hosts file in it).
    void Reset()
    {
        seed->restore(server->simulatorStatePath());
        std::remove(server->simulatorLogPath().c_str());
        workDir = std::make_unique<ruxtest::TempDir>("ruxcli-scripting");
    }

    // ruxcli OPTIONS KEY root ADDRESS WORDS... in the working directory.
    Lines Command(const Lines& options, const Lines& words, const std::string& address = "") const
    {
        Lines argv = {"/usr/bin/env", "-C", workDir->path(), kRuxcli};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {server->userKeyPath(), "root", address.empty() ? server->address() : address});
        argv.insert(argv.end(), words.begin(), words.end());
        return argv;
    }

    ProcessResult Run(const Lines& options, const Lines& words, const std::string& input = "",
                      const std::string& address = "")
    {
        return ruxtest::runProcess(Command(options, words, address), Environment(), 60, input);
    }

    std::map<std::string, std::string> Environment() const
    {
        return {{"RUX_KNOWN_HOSTS", KnownHostsPath()}};
    }
    std::string KnownHostsPath() const { return workDir->file("known_hosts"); }

    // A batch file in the working directory.
    std::string BatchFile(const std::string& content) const
    {
        const std::string path = workDir->file("batch");
        ruxtest::writeFile(path, content);
        return path;
    }

    // The shipped logging configuration, in the working directory.
    void EnableLogging() const
    {
        ruxtest::writeFile(workDir->file("CppLogger.properties"), ruxtest::readFile(kExampleLogging));
    }

    static Lines Received() { return server->simulatorCommands(); }

    static std::unique_ptr<ruxtest::TempDir> suiteDir;
    static std::unique_ptr<ruxtest::SshdServer> server;
    static std::unique_ptr<ruxtest::SeededState> seed;
    std::unique_ptr<ruxtest::TempDir> workDir;
};

std::unique_ptr<ruxtest::TempDir> RuxcliScripting::suiteDir;
std::unique_ptr<ruxtest::SshdServer> RuxcliScripting::server;
std::unique_ptr<ruxtest::SeededState> RuxcliScripting::seed;

}  // namespace

// Each outcome class: its --status exit status and its JSON object, and
// what reached the appliance.
TEST_F(RuxcliScripting, StatusAndJsonTellEachOutcome)
{
    const std::string usage = "Usage: " + kRuxcli + " <keyfile> <apiusername> <vomx address> ";
    const Lines catalogueOnly = {kCatalogueRequest};
    struct Case
    {
        Lines words;
        int status;
        std::string json;
        Lines received;  // after the catalogue request; {"*"}: anything
    };
    const Case cases[] = {
        {{"deletesystem", "db01"}, 0,
         R"({"operation": "deletesystem", "ok": true, "rc": 0, "message": "System db01 deleted", "id": null,)"
         R"( "error": null})",
         {"*"}},
        {{"AddAccount", "web01", "admin", "pw"}, 0,
         R"({"operation": "addaccount", "ok": true, "rc": 0, "message": "Account admin added to system web01",)"
         R"( "id": "1001-3", "error": null})",
         {"*"}},
        {{"requestpassword", "web01", "root", "jdoe", "audit"}, 0,
         R"({"operation": "requestpassword", "ok": true, "rc": 0, "message": "Request 5002 for root on system)"
         R"( web01 is awaiting approval", "id": "5002", "error": null})",
         {"*"}},
        {{"retrievepassword", "web01", "svc"}, 0,
         "{\"operation\": \"retrievepassword\", \"ok\": true, \"rc\": 0, \"message\": null, \"id\": null, "
         "\"password\": \"B\\\\ack-\xc3\xb6\xe2\x82\xac\", \"error\": null}",
         {"*"}},
        {{"deletesystem", "web01"}, 2,
         R"({"operation": "deletesystem", "ok": false, "rc": 14, "message": "System web01 still has 2)"
         R"j( account(s)", "id": null, "error": null})j",
         {"*"}},
        {{"retrievepassword", "web01", "nobody"}, 2,
         R"({"operation": "retrievepassword", "ok": false, "rc": 12, "message": "Account nobody not found on)"
         R"( system web01", "id": null, "password": null, "error": null})",
         {"*"}},
        {{"deletesystem", "web\"01"}, 3,
         R"({"operation": "deletesystem", "ok": false, "rc": null, "message": null, "id": null, "error":)"
         R"( {"type": "ValidationException", "reasonCode": null, "message": "systemname value contains a)"
         R"( character that cannot be sent: '\"'"}})",
         {}},
        // A number with anything after it is no number: nothing is sent.
        {{"checkpassword", "web01", "root", "3O"}, 3,
         R"({"operation": "checkpassword", "ok": false, "rc": null, "message": null, "id": null, "error":)"
         R"j( {"type": "ConversionError", "reasonCode": null, "message": "convertToInteger(\"3O\")"}})j",
         {}},
        {{"addsystem", "web02", "10.0.0.6", "Linux", "Web", "12abc", "svc", "pw"}, 3,
         R"({"operation": "addsystem", "ok": false, "rc": null, "message": null, "id": null, "error":)"
         R"j( {"type": "ConversionError", "reasonCode": null, "message": "convertToInteger(\"12abc\")"}})j",
         {}},
        {{"deletesystem"}, 1,
         R"({"operation": "deletesystem", "ok": false, "rc": null, "message": null, "id": null, "error":)"
         R"( {"type": "Usage", "reasonCode": null, "message": ")" +
             usage + R"(DeleteSystem <system name>"}})",
         {}},
        {{"Foo"}, 1,
         R"({"operation": "foo", "ok": false, "rc": null, "message": null, "id": null, "error":)"
         R"( {"type": "Usage", "reasonCode": null, "message": "Command foo is unknown"}})",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        Reset();
        const ProcessResult result = Run({"--status", "--json"}, c.words);
        EXPECT_EQ(result.exitCode, c.status);
        EXPECT_EQ(result.out, c.json + "\n");
        EXPECT_EQ(result.err, "");
        const Lines received = Received();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received[0], kCatalogueRequest);
        if (c.received != Lines{"*"}) {
            EXPECT_EQ(Lines(received.begin() + 1, received.end()), c.received);
        }
    }

    // The session could not be made: 201 and its text.
    const ProcessResult refused = Run({"--status", "--json"}, {"testsystem", "web01"}, "", "[::1]:" +
                                      std::to_string(FreePort(AF_INET6)));
    EXPECT_EQ(refused.exitCode, 4);
    EXPECT_EQ(refused.out,
              R"({"operation": "testsystem", "ok": false, "rc": null, "message": null, "id": null, "error":)"
              R"( {"type": "SshException", "reasonCode": 201, "message": "Failure connecting: Error connecting)"
              R"j( to server: Connect() failed: Connection refused"}})j"
              "\n");
}

// A batch prints, byte for byte, what its operations print when run one
// by one, and the appliance sees one login and one catalogue request.
TEST_F(RuxcliScripting, BatchPrintsWhatEachOperationPrintsAloneOverOneSession)
{
    const std::string batch = "# rotate root on web01\n"
                              "addaccount web01 admin -\n"
                              "setpassword web01 root 'N3w pass'\n"
                              "\n"
                              "   retrievepassword web01 root   \r\n"
                              "setaccountdescription web01 root \"Break \\\"glass\\\"\"\n"
                              "checkpassword web01 root 12abc\n"
                              "deletesystem\n"
                              "Foo  # not an operation\n"
                              "requestpassword web01 root jdoe 'need it'\n"
                              "approvepassword 5002\n"
                              "deletesystem web01\n"
                              "addsystem web02 10.0.0.6\n"
                              "testsystem db01\n";
    // The same lines as words, and what each reads from standard input.
    const std::pair<Lines, std::string> alone[] = {
        {{"addaccount", "web01", "admin", "-"}, "Admin-Secret\n"},
        {{"setpassword", "web01", "root", "N3w pass"}, ""},
        {{"retrievepassword", "web01", "root"}, ""},
        {{"setaccountdescription", "web01", "root", "Break \"glass\""}, ""},
        {{"checkpassword", "web01", "root", "12abc"}, ""},
        {{"deletesystem"}, ""},
        {{"Foo"}, ""},
        {{"requestpassword", "web01", "root", "jdoe", "need it"}, ""},
        {{"approvepassword", "5002"}, ""},
        {{"deletesystem", "web01"}, ""},
        {{"addsystem", "web02", "10.0.0.6"}, ""},
        {{"testsystem", "db01"}, ""},
    };
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "text");
        const Lines options = json ? Lines{"--json"} : Lines{};
        Reset();
        std::string expected;
        for (const auto& [words, input] : alone)
            expected += Run(options, words, input).out;
        // Every kind of outcome is in there.
        for (const std::string kind : {"N3w pass", "rc = 0", "rc = 14", "ValidationException", "Usage: ",
                                       "is unknown", "convertToInteger", "Too few arguments"})
            EXPECT_TRUE(json || expected.find(kind) != std::string::npos) << kind;

        Reset();
        const std::string logins = server->logText();
        Lines batchOptions = options;
        batchOptions.insert(batchOptions.end(), {"--batch", BatchFile(batch)});
        const ProcessResult result = Run(batchOptions, {}, "Admin-Secret\n");
        EXPECT_EQ(result.out, expected);
        EXPECT_EQ(result.err, "");
        // A wrong argument count makes the exit status 1, as alone.
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(Occurrences(ruxtest::readFile(server->simulatorLogPath()), kCatalogueRequest + "\n"), 1u);
        ASSERT_TRUE(server->waitForLog(kLogin));
        EXPECT_EQ(Occurrences(server->logText(), kLogin) - Occurrences(logins, kLogin), 1u);
    }

    // With --status the batch's status is its worst outcome's.
    Reset();
    const ProcessResult statuses =
        Run({"--status", "--batch", BatchFile("testsystem web01\ndeletesystem web01\ntestsystem db01\n")}, {});
    EXPECT_EQ(statuses.exitCode, 2);
    EXPECT_EQ(statuses.out, "testSystem: rc = 0 message = Connection to web01 (10.0.0.5) succeeded\n\n"
                            "deleteSystem: rc = 14 message = System web01 still has 2 account(s)\n\n"
                            "testSystem: rc = 0 message = Connection to db01 (10.0.0.7) succeeded\n\n");
}

// After a failed session the next operation logs in again and fetches the
// catalogue again; the batch goes on.
TEST_F(RuxcliScripting, BatchConnectsAnewAfterAFailedSession)
{
    // The first command waits for the state past its 1-second time-out; the
    // second is refused before the simulator needs the state.
    const std::string batch = "checkpassword web01 root 1\n"
                              "addsystem web09 '' Linux Web 30 svc pw\n";
    const std::string logins = server->logText();
    ProcessResult result;
    {
        ruxtest::StateLock lock(server->simulatorStatePath());
        result = Run({"--status", "--batch", BatchFile(batch)}, {});
    }
    EXPECT_EQ(result.out, "SshException: reasonCode=202,message=Timed out waiting for response\n"
                          "addSystem: rc = 4 message = Missing required parameter: networkaddress\n\n");
    EXPECT_EQ(result.exitCode, 4);
    const Lines received = Received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], kCatalogueRequest);
    EXPECT_EQ(received[2], kCatalogueRequest);
    ASSERT_TRUE(server->waitForLog(kLogin));
    EXPECT_EQ(Occurrences(server->logText(), kLogin) - Occurrences(logins, kLogin), 2u);
}

TEST_F(RuxcliScripting, BatchSourcesAndLinesThatCannotBeRead)
{
    struct Case
    {
        std::string what;
        Lines options;
        std::string input;
        std::string output;
        int status;
    };
    const Case cases[] = {
        {"batch from standard input", {"--batch", "-"}, "testsystem db01\ntestsystem web01\n",
         "testSystem: rc = 0 message = Connection to db01 (10.0.0.7) succeeded\n\n"
         "testSystem: rc = 0 message = Connection to web01 (10.0.0.5) succeeded\n\n",
         0},
        {"a password from the standard input that holds the batch", {"--status", "--batch", "-"},
         "setpassword web01 root -\nN3w\n",
         "ValidationException: message=password cannot be read from standard input: the batch is read from "
         "there\nCommand n3w is unknown\n",
         3},
        {"an unclosed quote", {"--status", "--batch", "-"}, "testsystem db01\ntestsystem 'web01\n",
         "testSystem: rc = 0 message = Connection to db01 (10.0.0.7) succeeded\n\n"
         "Batch line 2: a single quote is not closed\n",
         1},
        {"a missing batch file", {"--batch", "/nonexistent/batch"}, "",
         "Cannot read batch file /nonexistent/batch: No such file or directory\n", 1},
        {"an empty batch", {"--status", "--batch", "-"}, "# nothing\n\n", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult result = Run(c.options, {}, c.input);
        EXPECT_EQ(result.out, c.output);
        EXPECT_EQ(result.exitCode, c.status);
    }
    // Nothing was sent for the refused password.
    for (const std::string& line : Received())
        EXPECT_EQ(line.find("UpdateAccount"), std::string::npos) << line;
}

TEST_F(RuxcliScripting, OptionsComeBeforeTheKeyFile)
{
    const std::string usage =
        "Usage: " + kRuxcli +
        " [--status] [--json] [--port N] [--] <keyfile> <apiusername> <address> <operation> [arguments...]\n"
        "       " +
        kRuxcli + " [--status] [--json] [--port N] --batch FILE|- [--] <keyfile> <apiusername> <address>\n";
    const std::pair<Lines, std::string> refused[] = {
        {{"--verbose", "key", "user", "host", "testsystem", "web01"}, "Unknown option --verbose\n" + usage},
        {{"--status=yes", "key", "user", "host", "testsystem", "web01"}, "Unknown option --status=yes\n" + usage},
        {{"--port", "0", "key", "user", "host", "testsystem", "web01"},
         "Invalid port '0': a number from 1 to 65535\n" + usage},
        {{"--port"}, "Option --port needs a value\n" + usage},
        {{"--batch", "-", "key", "user", "host", "testsystem"}, usage},
    };
    for (const auto& [argv, output] : refused) {
        SCOPED_TRACE(argv[0]);
        Lines command = {kRuxcli};
        command.insert(command.end(), argv.begin(), argv.end());
        const ProcessResult result = ruxtest::runProcess(command);
        EXPECT_EQ(result.out, output);
        EXPECT_EQ(result.exitCode, 1);
    }
    // "--" ends the options; what follows the key file is never one.
    const ProcessResult ended = Run({"--status", "--"}, {"--json"});
    EXPECT_EQ(ended.out, "Command --json is unknown\n");
    EXPECT_EQ(ended.exitCode, 1);
}

TEST_F(RuxcliScripting, PasswordsComeFromStandardInputAndNeverReachTheLog)
{
    EnableLogging();
    struct Case
    {
        std::string what;
        Lines options, words;
        std::string input, output;
        std::string sent;  // the command line the appliance received, "" for none
    };
    const Case cases[] = {
        {"a new password, CR LF ended", {}, {"setpassword", "web01", "root", "-"}, "Fr0m-Stdin-1\r\nrest\n",
         "setAccountPassword: rc = 0 message = Account root on system web01 updated\n",
         R"(UpdateAccount --systemname "web01" --accountname "root" --password "Fr0m-Stdin-1")"},
        {"a last line without its line end", {}, {"addaccount", "db01", "oracle", "-"}, "Fr0m-Stdin-2",
         "addAccount: rc = 0 message = Account oracle added to system db01\n",
         R"(AddAccount --systemname "db01" --accountname "oracle" --password "Fr0m-Stdin-2" --autoflag "Y")"},
        {"both addsystem passwords of a Cisco system, in order", {},
         {"addsystem", "CiscoEdge", "10.0.0.6", "IOS", "Edge", "30", "svc", "-", "-"},
         "Fr0m-Stdin-3\nFr0m-Stdin-4\n", "addSystem: rc = 0 message = System CiscoEdge added\n",
         R"(AddSystem --systemname "CiscoEdge" --networkaddress "10.0.0.6" --platformname "IOS")"
         R"( --systemautoflag "Y" --functionalaccount "svc" --funcacctcred "Fr0m-Stdin-3")"
         R"( --enablepassword "Fr0m-Stdin-4" --description "Edge" --timeout "30")"},
        {"nothing on standard input", {"--status"}, {"setpassword", "web01", "root", "-"}, "",
         "ValidationException: message=password was to be read from standard input, which has no line left\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(server->simulatorLogPath().c_str());
        const ProcessResult result = Run(c.options, c.words, c.input);
        EXPECT_EQ(result.out, c.output);
        EXPECT_EQ(result.exitCode, c.sent.empty() ? 3 : 0);
        const Lines received = Received();
        EXPECT_EQ(received, c.sent.empty() ? Lines{kCatalogueRequest} : (Lines{kCatalogueRequest, c.sent}));
    }
    // In a batch from a file each "-" takes the next line.
    const ProcessResult batch = Run({"--batch", BatchFile("setpassword web01 root -\n"
                                                          "setpassword web01 svc -\n"
                                                          "retrievepassword web01 svc\n")},
                                    {}, "Fr0m-Stdin-5\nFr0m-Stdin-6\n");
    EXPECT_EQ(batch.out, "setAccountPassword: rc = 0 message = Account root on system web01 updated\n"
                         "setAccountPassword: rc = 0 message = Account svc on system web01 updated\n"
                         "Fr0m-Stdin-6\n");

    const std::string log = ruxtest::readFile(workDir->file("ruxcli.log"));
    EXPECT_NE(log.find("---> Sending: UpdateAccount"), std::string::npos);
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(log.find("Fr0m-Stdin-" + std::to_string(i)), std::string::npos) << i;
}

// An outcome that cannot be written is not lost silently: standard error
// says so, the exit status is 1 (5 with --status), and a batch stops.
TEST_F(RuxcliScripting, OutcomeThatCannotBeWrittenIsReported)
{
    const auto toFullDisk = [&](const Lines& options, const Lines& words) {
        Lines argv = {"/bin/sh", "-c", "exec \"$@\" >/dev/full", "sh"};
        const Lines command = Command(options, words);
        argv.insert(argv.end(), command.begin(), command.end());
        return ruxtest::runProcess(argv, Environment());
    };
    const std::string report = "ruxcli: cannot write the outcome to standard output: No space left on device\n";
    const std::pair<Lines, int> runs[] = {{{}, 1}, {{"--status"}, 5}, {{"--json"}, 1}};
    for (const auto& [options, status] : runs) {
        const ProcessResult result = toFullDisk(options, {"retrievepassword", "web01", "root"});
        EXPECT_EQ(result.err, report);
        EXPECT_EQ(result.exitCode, status);
    }
    std::remove(server->simulatorLogPath().c_str());
    const ProcessResult batch =
        toFullDisk({"--status", "--batch", BatchFile("testsystem web01\ndeletesystem db01\n")}, {});
    EXPECT_EQ(batch.err, report);
    EXPECT_EQ(batch.exitCode, 5);
    EXPECT_EQ(Received(), (Lines{kCatalogueRequest, R"(TestSystem --systemname "web01")"}));
}

// The log and a new known_hosts file are the user's alone; a logging
// configuration someone else could have written is not read.
TEST_F(RuxcliScripting, FilesItWritesArePrivateAndOnlyATrustedLogConfigurationCounts)
{
    const mode_t saved = umask(022);
    EnableLogging();
    const std::string properties = workDir->file("CppLogger.properties");
    const std::string logFile = workDir->file("ruxcli.log");
    const std::string expected = "testSystem: rc = 0 message = Connection to web01 (10.0.0.5) succeeded\n\n";

    EXPECT_EQ(Run({}, {"testsystem", "web01"}).out, expected);
    struct stat status{};
    for (const std::string& file : {logFile, KnownHostsPath()}) {
        ASSERT_EQ(stat(file.c_str(), &status), 0) << file;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << file;
    }

    const std::pair<std::string, std::function<int()>> untrusted[] = {
        {"writable by others", [&] { return chmod(properties.c_str(), 0666); }},
        {"writable by its group", [&] { return chmod(properties.c_str(), 0620); }},
        {"owned by another user", [&] { return chmod(properties.c_str(), 0644) | chown(properties.c_str(), 65534, 65534); }},
    };
    for (const auto& [what, make] : untrusted) {
        SCOPED_TRACE(what);
        std::remove(logFile.c_str());
        ASSERT_EQ(make(), 0);
        EXPECT_EQ(Run({}, {"testsystem", "web01"}).out, expected);
        EXPECT_NE(access(logFile.c_str(), F_OK), 0) << "a log was written";
    }
    umask(saved);
}

// While a password is being set the process holds it once, in the command's
// record: argv and standard input give theirs up, the line sent is wiped
// once it is out. Nobody but root can look into the process.
TEST_F(RuxcliScripting, ThePasswordBeingSetLeavesNoCopiesBehind)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator reserves more address space than can be scanned";
#endif
    const auto copiesIn = [](int pid, const std::string& secret) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
        size_t copies = 0;
        for (std::string line; std::getline(maps, line);) {
            std::istringstream fields(line);
            std::string range, permissions;
            fields >> range >> permissions;
            if (permissions[0] != 'r')
                continue;
            const unsigned long from = std::stoul(range, nullptr, 16);
            const unsigned long to = std::stoul(range.substr(range.find('-') + 1), nullptr, 16);
            std::string bytes(to - from, '\0');
            memory.clear();
            memory.seekg(static_cast<std::streamoff>(from));
            if (memory.read(&bytes[0], static_cast<std::streamsize>(bytes.size())))
                copies += Occurrences(bytes, secret);
        }
        return copies;
    };
    const struct
    {
        std::string what, word, input;
    } ways[] = {
        {"on the command line", "Argv-Given-Secret-42", ""},
        {"from standard input", "-", "Stdin-Given-Secret-42\n"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        const std::string secret = way.word == "-" ? way.input.substr(0, way.input.size() - 1) : way.word;
        std::remove(server->simulatorLogPath().c_str());
        std::optional<ruxtest::StateLock> lock(server->simulatorStatePath());
        ruxtest::StartedProcess ruxcli(Command({}, {"setpassword", "web01", "root", way.word}), Environment());
        ruxcli.write(way.input);
        // The line has gone out; the answer waits for the lock.
        ASSERT_TRUE(ruxtest::waitForFileText(server->simulatorLogPath(), "UpdateAccount", 10000));
        EXPECT_LE(copiesIn(ruxcli.pid(), secret), 1u);
        EXPECT_EQ(ruxtest::readFile("/proc/" + std::to_string(ruxcli.pid()) + "/cmdline").find(secret),
                  std::string::npos);
        lock.reset();
        EXPECT_EQ(ruxcli.finish(30).exitCode, 0);
    }
}

// No process of the user but root can read the process's memory: run as
// nobody, its /proc entries belong to root. It waits meanwhile for a
// server that takes the connection and never says a word.
TEST_F(RuxcliScripting, ProcessIsNotDumpable)
{
    const uid_t nobody = 65534;
    // A listener on some test address's port 22 that accepts nothing: the
    // kernel completes the connection, the identification line never comes.
    const ruxtest::BoundAddress bound = ruxtest::bindFreeTestAddress();
    const int silent = bound.fd;
    const std::string address = bound.address;
    ASSERT_FALSE(address.empty());
    ASSERT_EQ(listen(silent, 5), 0);

    ruxtest::StartedProcess ruxcli({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                    kRuxcli, "key", "user", address, "testsystem", "web01"});
    const std::string proc = "/proc/" + std::to_string(ruxcli.pid());
    // setpriv runs first, as nobody and dumpable: wait for ruxcli to have
    // started and made itself private (or not).
    struct stat status{};
    const auto isRuxcli = [&] {
        char exe[4096] = {};
        return readlink((proc + "/exe").c_str(), exe, sizeof exe - 1) > 0 && exe == kRuxcli;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!(isRuxcli() && stat((proc + "/environ").c_str(), &status) == 0 && status.st_uid != nobody)
           && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(isRuxcli());
    EXPECT_EQ(ruxtest::readFile(proc + "/stat").find(") Z "), std::string::npos) << "it has ended";
    EXPECT_EQ(status.st_uid, 0u);
    ruxcli.finish(0);
    close(silent);
}

// A catalogue request that fails is logged as an error with the server's
// text; the operation still runs, positional. The excerpt of standard error
// keeps its whole first line.
TEST_F(RuxcliScripting, FailedCatalogueRequestIsLoggedWithTheServersText)
{
    EnableLogging();
    const std::string catalogue = ruxtest::readFile(CataloguePath());
    std::remove(CataloguePath().c_str());
    const ProcessResult result = Run({}, {"testsystem", "web01"});
    ruxtest::writeFile(CataloguePath(), catalogue);
    EXPECT_EQ(result.out, "testSystem: rc = 0 message = Connection to web01 (10.0.0.5) succeeded\n\n");
    EXPECT_EQ(Received(), (Lines{kCatalogueRequest, "TestSystem web01"}));

    const std::string why = "ruxsim: cannot read catalogue " + CataloguePath() + ": No such file or directory";
    const std::string log = ruxtest::readFile(workDir->file("ruxcli.log"));
    EXPECT_NE(log.find("INFO  RuxAPI: ---> SSH RESPONSE STD ERR (first line): " + why + "\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("ERROR RuxAPI: Command catalogue request \"getCommandFormat\" failed: " + why +
                       "; every command is sent in the positional form\n"),
              std::string::npos)
        << log;
}

// Ports in the address or from --port, IPv6 literals bare and in brackets,
// and a name that resolves to IPv6 and IPv4 addresses, of which only the
// second listens: each reaches its server and is recorded in known_hosts
// under OpenSSH's name for it.
TEST_F(RuxcliScripting, AddressesWithPortsAndIpv6)
{
    const int port4 = 2222;
    const int port6 = FreePort(AF_INET6);
    ruxtest::SshdOptions options = ServerOptions();
    options.port = port4;
    ruxtest::SshdServer server4(options);
    options.address = "::1";
    options.port = port6;
    ruxtest::SshdServer server6(options);
    // The name's first address, ::1, has nothing on port 2222.
    ASSERT_NE(FreePort(AF_INET6), port4);
    const std::string hosts = workDir->file("hosts");
    ruxtest::writeFile(hosts, "127.0.0.1 localhost\n::1 dualstack\n" + server4.address() + " dualstack\n");
    // The name exists only in a mount namespace of the run's own.
    const Lines withHosts = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                             "mount --bind \"$0\" /etc/hosts && exec \"$@\"", hosts};

    const std::string p4 = std::to_string(port4);
    const std::string p6 = std::to_string(port6);
    const struct
    {
        Lines options;
        std::string address, entry;
        bool dualStack;
    } cases[] = {
        {{}, server4.address() + ":" + p4, "[" + server4.address() + "]:" + p4, false},
        {{"--port", p4}, server4.address(), "[" + server4.address() + "]:" + p4, false},
        {{}, "[::1]:" + p6, "[::1]:" + p6, false},
        {{"--port=" + p6}, "::1", "[::1]:" + p6, false},
        {{"--port", "22"}, "[::1]:" + p6, "[::1]:" + p6, false},
        {{}, "dualstack:" + p4, "[dualstack]:" + p4, true},
        {{"--port", p6}, "DualStack", "[dualstack]:" + p6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Lines argv = c.dualStack ? withHosts : Lines{};
        const Lines command = Command(c.options, {"testsystem", "nosuch"}, c.address);
        argv.insert(argv.end(), command.begin(), command.end());
        const ProcessResult result = ruxtest::runProcess(argv, Environment());
        EXPECT_EQ(result.out, "testSystem: rc = 11 message = System nosuch not found\n\n") << result.err;
        EXPECT_NE(("\n" + ruxtest::readFile(KnownHostsPath())).find("\n" + c.entry + " "), std::string::npos)
            << ruxtest::readFile(KnownHostsPath());
    }
}
