// The ruxcli binary end to end, against sshd running the appliance
// simulator: what it prints, its exit status, the command lines the
// appliance receives, and what it logs.
//
// One server serves the whole suite; each test resets the simulator's state
// and command log, and chooses its catalogue by rewriting the file the
// server's sessions read.

#include "tests/support/KeyFiles.h"
#include "tests/support/Process.h"
#include "tests/support/SimulatorState.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TestAddress.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ruxtest::ProcessResult;
using Lines = std::vector<std::string>;

// Path of the binary under test, built from RUX_BINARY_DIR, which the build must define. The
// expected usage lines in the argument test start with this same path, so it has to match the
// program path that Run passes.
const std::string kRuxcli = std::string(RUX_BINARY_DIR) + "/ruxcli";
// The catalogue with named parameters. SetUp copies it over the suite's copy before every test, so
// each test starts from the named form.
const std::string kNamedCatalogue = std::string(RUX_SOURCE_DIR) + "/sim/catalogue.tsv";
// The positional form of the same catalogue. Only the tests that loop over both forms switch to
// it, and the next SetUp switches back.
const std::string kPositionalCatalogue = std::string(RUX_SOURCE_DIR) + "/sim/catalogue-positional.tsv";
// The shipped example logging configuration. Tests never use it as it stands; DebugLogging edits
// its text in memory first.
const std::string kExampleLogging = std::string(RUX_SOURCE_DIR) + "/conf/CppLogger.properties";

// The state every test starts from: web01 with the account root (password
// Secret1) and a pending request 5001 for it, and db01 without accounts.
const Lines kSeed = {
    R"(AddSystem --systemname "web01" --networkaddress "10.0.0.5" --platformname "Linux")",
    R"(AddSystem --systemname "db01" --networkaddress "10.0.0.7" --platformname "Linux")",
    R"(AddAccount --systemname "web01" --accountname "root" --password "Secret1")",
    R"(AddPwdRequest --systemname "web01" --accountname "root" --forusername "jdoe")",
};

// A test network address on which nothing listens on port 22.
std::string RefusingAddress()
{
    // Binds a free test address and then closes the socket, so nothing listens there and a
    // connection to port 22 is refused. When fd is negative nothing is closed and the address is
    // returned as it is; the caller asserts that it is not empty.
    const ruxtest::BoundAddress bound = ruxtest::bindFreeTestAddress();
    if (bound.fd >= 0)
        close(bound.fd);
    return bound.address;
}

// One sshd and one suite directory serve every test through the static members. Each test gets a
// fresh simulator state, command log, known_hosts and working directory from SetUp.
class Ruxcli : public ::testing::Test
{
protected:
    // The order matters here. The suite directory must exist before the catalogue copy is written
    // into it. The server's environment names that copy, so later rewrites by UseCatalogue reach
    // its sessions without a restart. The seeded state is built last, once the server that
    // restores it exists.
    static void SetUpTestSuite()
    {
        suiteDir = std::make_unique<ruxtest::TempDir>("ruxcli");
        // The named catalogue is the starting content; SetUp writes it again before each test
        // anyway.
        ruxtest::writeFile(CataloguePath(), ruxtest::readFile(kNamedCatalogue));
        ruxtest::SshdOptions options;
        // The same shared key directory is also given to the extra server in the defaults test.
        options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
        // Points the server at the suite's copy rather than the source file, so tests can swap
        // catalogues by rewriting one file.
        options.environment["RUXSIM_CATALOGUE"] = CataloguePath();
        server = std::make_unique<ruxtest::SshdServer>(options);
        seed = std::make_unique<ruxtest::SeededState>(kSeed);
    }

    // Released in reverse order of creation, so the server stops before the directory holding its
    // catalogue is removed.
    static void TearDownTestSuite()
    {
        seed.reset();
        server.reset();
        suiteDir.reset();
    }

    // The named catalogue is written back first, because an earlier test may have left the
    // positional one or a hand-written entry in place. Reset then clears the state that
    // catalogue-independent checks rely on.
    void SetUp() override
    {
        UseCatalogue(kNamedCatalogue);
        Reset();
    }

    // Only valid between SetUpTestSuite and TearDownTestSuite, since suiteDir is null outside
    // them.
    static std::string CataloguePath() { return suiteDir->file("catalogue.tsv"); }
    // Never the operator's ~/.ssh/known_hosts.
    static std::string KnownHostsPath() { return suiteDir->file("known_hosts"); }

    // Copies the content rather than repointing the variable, because the server's environment is
    // fixed when it starts.
    static void UseCatalogue(const std::string& file)
    {
        ruxtest::writeFile(CataloguePath(), ruxtest::readFile(file));
    }

    // Fresh simulator state holding kSeed, an empty command log, no host
    // known yet and a fresh working directory for the tool.
    void Reset()
    {
        // Puts the kSeed state back into the file the simulator reads.
        seed->restore(server->simulatorStatePath());
        // Removing the command log makes Received list only what the next run sends. std::remove's
        // failure on a missing file is ignored.
        std::remove(server->simulatorLogPath().c_str());
        // With known_hosts gone, the next connection is a first contact; the trust-on-first-use
        // and changed-key checks depend on this.
        std::remove(KnownHostsPath().c_str());
        // ruxcli reads CppLogger.properties from and writes ruxcli.log into its working directory,
        // so a new directory means no logging unless the test writes the file.
        workDir = std::make_unique<ruxtest::TempDir>("ruxcli-cwd");
    }

    // ruxcli with the server's key, user and address before `words`, run in
    // the working directory.
    ProcessResult Run(const Lines& words, const std::string& keyFile = "", const std::string& address = "")
    {
        // env -C runs ruxcli inside workDir. Empty keyFile or address fall back to the shared
        // server's values, and the API user is always root. For example, Run({"testsystem",
        // "web01"}) gives env -C <dir> ruxcli <userKey> root <address> testsystem web01.
        Lines argv = {"/usr/bin/env", "-C", workDir->path(), kRuxcli, keyFile.empty() ? server->userKeyPath() : keyFile,
                      "root", address.empty() ? server->address() : address};
        // The operation and its arguments follow the three connection arguments.
        argv.insert(argv.end(), words.begin(), words.end());
        return RunArgv(argv);
    }

    ProcessResult RunArgv(const Lines& argv)
    {
        // Every run, through Run or directly, gets RUX_KNOWN_HOSTS pointing at the suite's file.
        return ruxtest::runProcess(argv, {{"RUX_KNOWN_HOSTS", KnownHostsPath()}});
    }

    // Commands the shared simulator logged, in order. Every run that connects begins with
    // getCommandFormat.
    static Lines Received() { return server->simulatorCommands(); }

    // The shipped example configuration with the debug line chosen, as its
    // comments tell the operator to; empty when the example changed.
    static std::string DebugLogging()
    {
        // Read fresh on every call, so a change to the shipped example shows up in the next test.
        std::string properties = ruxtest::readFile(kExampleLogging);
        // Two edits are applied in order. The INFO line is removed, keeping the newline that began
        // it, and the commented DEBUG line is uncommented. Each match includes the leading
        // newline, so only text at the start of a line matches.
        const std::pair<std::string, std::string> edits[] = {
            {"\nlog4cpp.category.RuxAPI=INFO, ruxlog", "\n"},
            {"\n#log4cpp.category.RuxAPI=DEBUG, ruxlog", "\nlog4cpp.category.RuxAPI=DEBUG, ruxlog"},
        };
        // If either text is missing, the function returns an empty string. Callers assert on that,
        // so a changed example stops the test instead of running it without debug output.
        for (const auto& [from, to] : edits) {
            const size_t at = properties.find(from);
            if (at == std::string::npos)
                return "";
            // Only the first occurrence of each text is replaced.
            properties.replace(at, from.size(), to);
        }
        return properties;
    }

    // Holds the catalogue copy and known_hosts for the whole suite.
    static std::unique_ptr<ruxtest::TempDir> suiteDir;
    // The single sshd every test except the defaults test talks to.
    static std::unique_ptr<ruxtest::SshdServer> server;
    // The kSeed state, restored into the server before each test.
    static std::unique_ptr<ruxtest::SeededState> seed;
    // Replaced by each Reset, so logging files never carry over between runs of one test that
    // resets.
    std::unique_ptr<ruxtest::TempDir> workDir;
};

// Null until SetUpTestSuite runs, and null again after TearDownTestSuite.
std::unique_ptr<ruxtest::TempDir> Ruxcli::suiteDir;
std::unique_ptr<ruxtest::SshdServer> Ruxcli::server;
std::unique_ptr<ruxtest::SeededState> Ruxcli::seed;

// One row of the both-forms test: the words to run, the exact stdout, and the line the appliance
// should get in each catalogue form.
struct OperationCase
{
    // The words after the three connection arguments, starting with the operation name.
    Lines words;
    // Compared exactly, including the extra blank line some operations print.
    std::string output;
    // Expected with the named catalogue; also used in the positional pass when positionalLine is
    // empty.
    std::string namedLine;
    // Empty: the operation always uses the named form.
    std::string positionalLine;
};

}  // namespace

// For each operation, in both catalogue forms, checks the exact stdout, exit status 0, empty
// stderr and the two lines the simulator receives.
TEST_F(Ruxcli, EveryOperationPrintsItsOutcomeAndSendsItsLineInBothForms)
{
    // Each case starts from the seed. deletesystem db01 succeeds because db01 has no accounts,
    // approvepassword 5001 names the seeded request, and requestpassword gets 5002 because 5001
    // already exists. updatesystem's positional line shows the new address in the third field, not
    // the second.
    const OperationCase cases[] = {
        {{"addsystem", "web02", "10.0.0.6", "Linux", "Web server", "30", "svc", "s3cret"},
         "addSystem: rc = 0 message = System web02 added\n",
         R"(AddSystem --systemname "web02" --networkaddress "10.0.0.6" --platformname "Linux" --systemautoflag "Y")"
         R"( --functionalaccount "svc" --funcacctcred "s3cret" --description "Web server" --timeout "30")",
         "AddSystem web02,10.0.0.6,,Linux,,,Y,svc,s3cret,,,,,,Web server,,,,30,,,,,,,,,,,,,,,"},
        {{"deletesystem", "db01"},
         "deleteSystem: rc = 0 message = System db01 deleted\n\n",
         R"(DeleteSystem --systemname "db01")",
         "DeleteSystem db01"},
        {{"testsystem", "web01"},
         "testSystem: rc = 0 message = Connection to web01 (10.0.0.5) succeeded\n\n",
         R"(TestSystem --systemname "web01")",
         "TestSystem web01"},
        {{"checkpassword", "web01", "root"},
         "checkPassword: rc = 0 message = Password for root on system web01 verified\n\n",
         R"(CheckPassword --systemname "web01" --accountname "root")",
         "CheckPassword web01,root"},
        {{"resetpassword", "web01", "root"},
         "resetPassword: rc = 0 message = Password for root on system web01 reset\n\n",
         R"(ForceReset --systemname "web01" --accountname "root")",
         "ForceReset web01,root"},
        {{"addaccount", "web01", "admin", "pw"},
         "addAccount: rc = 0 message = Account admin added to system web01\n",
         R"(AddAccount --systemname "web01" --accountname "admin" --password "pw" --autoflag "Y")",
         "AddAccount web01,admin,pw,,,Y,,,,,,,,,,,,,"},
        {{"removeaccount", "web01", "root"},
         "deleteAccount: rc = 0 message = Account root deleted from system web01\n\n",
         R"(DeleteAccount --systemname "web01" --accountname "root")",
         "DeleteAccount web01,root"},
        {{"setpassword", "web01", "root", "N3w"},
         "setAccountPassword: rc = 0 message = Account root on system web01 updated\n",
         R"(UpdateAccount --systemname "web01" --accountname "root" --password "N3w")",
         "UpdateAccount web01,root,N3w,,,,,,,,,,,,,,,,"},
        {{"setaccountdescription", "web01", "root", "Break glass"},
         "setAccountDescription: rc = 0 message = Account root on system web01 updated\n",
         R"(UpdateAccount --systemname "web01" --accountname "root" --description "Break glass")",
         "UpdateAccount web01,root,,,,,,,,,,,,,,,,,Break glass"},
        {{"setuserpermission", "web01", "root", "Admins", "ADD", "jdoe"},
         "SetUserPermission: rc = 0 message = Policy Admins now grants user jdoe access to root@web01\n\n",
         R"(SetAccessPolicy --accesspolicyname "Admins" --action "ADD" --systemname "web01" --accountname "root")"
         R"( --username "jdoe")",
         ""},
        {{"requestpassword", "web01", "root", "jdoe", "need it"},
         "Request 5002 for root on system web01 is awaiting approval\n",
         R"(AddPwdRequest --systemname "web01" --accountname "root" --forusername "jdoe" --requestnotes "need it")",
         ""},
        {{"approvepassword", "5001"},
         "ApprovePassword: rc = 0 message = Request 5001 approved\n\n",
         R"(Approve --requestid "5001" --comment "ok")",
         "Approve 5001,ok"},
        {{"retrievepassword", "web01", "root"},
         "Secret1\n",
         R"(Retrieve --systemname "web01" --accountname "root" --reason "This is my comment")"
         R"( --reasontext "This is my comment")",
         "Retrieve web01,root,,This is my comment"},
        {{"updatesystem", "web01", "10.0.0.9"},
         "UpdateSystem: rc = 0 message = System web01 updated\n",
         R"(UpdateSystem --systemname "web01" --networkaddress "10.0.0.9")",
         "UpdateSystem web01,,10.0.0.9,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,"},
    };
    // The catalogue is switched once per form rather than per case. The server's sessions read the
    // file, so no restart is needed.
    for (const bool positional : {false, true}) {
        UseCatalogue(positional ? kPositionalCatalogue : kNamedCatalogue);
        for (const OperationCase& c : cases) {
            SCOPED_TRACE(c.words[0] + (positional ? " (positional)" : " (named)"));
            // Resetting per case keeps one operation's effect from changing another's outcome.
            Reset();
            const ProcessResult result = Run(c.words);
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.out, c.output);
            EXPECT_EQ(result.err, "");
            // For setuserpermission and requestpassword the positional pass still expects the
            // named line.
            const std::string& line = positional && !c.positionalLine.empty() ? c.positionalLine : c.namedLine;
            // Exactly two commands: the catalogue fetch and then the operation itself.
            EXPECT_EQ(Received(), (Lines{"getCommandFormat", line}));
        }
    }
}

// Operations have real effects across runs, and appliance errors are
// outcome lines with status 0.
TEST_F(Ruxcli, ScriptedSessionSeesItsOwnChanges)
{
    // No Reset happens between steps, so each depends on the ones before it. The second ADDSYSTEM,
    // written in upper case, gets rc 10 because web02 now exists. Approving 5002 twice gives rc 0
    // and then rc 17, and deletesystem gets rc 14 while oracle still belongs to web02.
    const std::pair<Lines, std::string> steps[] = {
        {{"AddSystem", "web02", "10.0.0.6", "Linux", "Web", "30", "svc", "s3cret"},
         "addSystem: rc = 0 message = System web02 added\n"},
        {{"ADDSYSTEM", "web02", "10.0.0.6", "Linux", "Web", "30", "svc", "s3cret"},
         "addSystem: rc = 10 message = System web02 already exists\n\n"},
        {{"addaccount", "web02", "oracle", "first"}, "addAccount: rc = 0 message = Account oracle added to system web02\n"},
        {{"setpassword", "web02", "oracle", "second"},
         "setAccountPassword: rc = 0 message = Account oracle on system web02 updated\n"},
        {{"retrievepassword", "web02", "oracle"}, "second\n"},
        {{"requestpassword", "web02", "oracle", "jdoe", "audit"},
         "Request 5002 for oracle on system web02 is awaiting approval\n"},
        {{"approvepassword", "5002"}, "ApprovePassword: rc = 0 message = Request 5002 approved\n\n"},
        {{"approvepassword", "5002"}, "ApprovePassword: rc = 17 message = Request 5002 is already approved\n\n"},
        {{"requestpassword", "nosuch", "oracle", "jdoe", "audit"}, "System nosuch not found\n\n"},
        {{"deletesystem", "web02"}, "deleteSystem: rc = 14 message = System web02 still has 1 account(s)\n\n"},
        {{"removeaccount", "web02", "oracle"},
         "deleteAccount: rc = 0 message = Account oracle deleted from system web02\n\n"},
        {{"retrievepassword", "web02", "oracle"},
         "Failed retrieving password: Account oracle not found on system web02\n\n"},
        {{"deletesystem", "web02"}, "deleteSystem: rc = 0 message = System web02 deleted\n\n"},
    };
    // Every step exits with 0, even when the appliance reports a non-zero rc or an error message.
    for (const auto& [words, output] : steps) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        const ProcessResult result = Run(words);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, output);
    }
    // Trust on first use, recorded where the setting says.
    EXPECT_EQ(ruxtest::readFile(KnownHostsPath()).rfind(server->address() + " ssh-rsa ", 0), 0u);
}

// Argument checks, usage lines and conversions: what is printed, the exit
// status, and what reached the appliance. The tool opens the session and
// fetches the catalogue before it looks at an operation's arguments, so a
// bad one leaves the catalogue request alone on the appliance; only fewer
// than four arguments stop it before it connects.
TEST_F(Ruxcli, BadArgumentsAreRefusedAfterTheCatalogueAndRunNothing)
{
    // The tool's usage prefix, which embeds the program path exactly as passed in Run.
    const std::string usage = "Usage: " + kRuxcli + " <keyfile> <apiusername> <vomx address> ";
    // Printed for addsystem with too few words, and followed by exit status 1 like the usage
    // lines.
    const std::string tooFew =
        "Too few arguments. Please specify at least 10 arguments (<keyfile>, <apiusername>, <vomx address>, "
        "AddSystem <system name> <system address> <platform> <description> <timeout> <functional account name> "
        "<funcaccount password>)";
    // What the appliance sees when the tool stops after fetching the catalogue.
    const Lines catalogueOnly = {"getCommandFormat"};
    // status is the expected exit code: 1 for usage and too-few messages, 0 for the other
    // refusals.
    struct Case
    {
        Lines words;
        std::string output;
        int status;
        Lines received;
    };
    // The addsystem wrong-count case counts all arguments: twelve words plus the three connection
    // arguments make the 15 in the message. The conversion cases fail on the timeout word ("soon",
    // or empty), on the word after the password ("port22"), on a number too large to convert, and
    // on checkpassword's optional time-out ("x30").
    const Case cases[] = {
        {{"Foo"}, "Command foo is unknown\n", 0, catalogueOnly},
        {{"deletesystem"}, usage + "DeleteSystem <system name>\n", 1, catalogueOnly},
        {{"testsystem", "a", "b"}, usage + "TestSystem <system name>\n", 1, catalogueOnly},
        {{"checkpassword", "a"}, usage + "CheckPassword <system name> <account> [<CommandTimeout>]\n", 1,
         catalogueOnly},
        {{"resetpassword", "a", "b", "30", "d"}, usage + "ResetPassword <system name> <account>\n", 1, catalogueOnly},
        // Its usage line names two arguments, but it takes three.
        {{"addaccount", "a", "b"}, usage + "AddAccount <system name> <accountName>\n", 1, catalogueOnly},
        {{"removeaccount", "a"}, usage + "DeleteAccount <system name> <accountName>\n", 1, catalogueOnly},
        {{"setpassword", "a", "b"}, usage + "SetPassword <system name> <accountName> <value>\n", 1, catalogueOnly},
        {{"setaccountdescription", "a", "b"}, usage + "SetAccountDescription <system name> <accountName> <value>\n",
         1, catalogueOnly},
        {{"setuserpermission", "a", "b", "c", "ADD"},
         usage + "SetUserPermission <system name> <accountName> <PermissionPolicyName> <ADD/DROP> <User>\n", 1,
         catalogueOnly},
        {{"requestpassword", "a", "b", "c"},
         usage + "RequestPassword <system name> <accountName> <requestor> <requestor notes>\n", 1, catalogueOnly},
        {{"approvepassword"}, usage + "ApprovePassword <Request ID>\n", 1, catalogueOnly},
        {{"retrievepassword", "a"}, usage + "RetrievePassword <system name> <accountName>\n", 1, catalogueOnly},
        {{"updatesystem", "a"}, usage + "UpdateSystem <system name> <newIP>\n", 1, catalogueOnly},
        {{"addsystem", "a", "b", "c", "d", "30", "f"}, tooFew, 1, catalogueOnly},
        {{"addsystem", "a", "b", "c", "d", "30", "f", "g", "h", "i", "j", "k"},
         "Wrong number of arguments 15 is specified\n", 0, catalogueOnly},
        {{"addsystem", "a", "b", "c", "d", "soon", "f", "g", "h", "i", "j", "k"},
         "Operation addsystem failed.\nStandard exception: convertToInteger(\"soon\")\n", 0, catalogueOnly},
        {{"addsystem", "a", "b", "c", "d", "", "f", "g"},
         "Operation addsystem failed.\nStandard exception: convertToInteger(\"\")\n", 0, catalogueOnly},
        {{"addsystem", "web03", "b", "c", "d", "30", "f", "g", "port22"},
         "Operation addsystem failed.\nStandard exception: convertToInteger(\"port22\")\n", 0, catalogueOnly},
        {{"addsystem", "web03", "b", "c", "d", "30", "f", "g", "9999999999", "x", "y"},
         "Operation addsystem failed.\nStandard exception: convertToInteger(\"9999999999\")\n", 0, catalogueOnly},
        {{"checkpassword", "web01", "root", "x30"},
         "Operation checkpassword failed.\nStandard exception: convertToInteger(\"x30\")\n", 0, catalogueOnly},
    };
    // Each case is reset, so Received reflects only that case's run.
    for (const Case& c : cases) {
        // The trace shows the count of words after the operation name.
        SCOPED_TRACE(c.words[0] + " with " + std::to_string(c.words.size() - 1) + " arguments");
        Reset();
        const ProcessResult result = Run(c.words);
        EXPECT_EQ(result.out, c.output);
        EXPECT_EQ(result.exitCode, c.status);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(Received(), c.received);
    }

    // Fewer than four arguments: no session at all.
    const std::pair<Lines, std::string> short_[] = {
        {{kRuxcli, "key", "user", "host"}, "Only3arguments was specified\n"},
        {{kRuxcli}, "Only0arguments was specified\n"},
    };
    // RunArgv bypasses Run, so the argument count is exactly what is listed. Program, key, user
    // and host is three arguments after the program, which gives "Only3arguments".
    for (const auto& [argv, second] : short_) {
        Reset();
        const ProcessResult result = RunArgv(argv);
        // Both counts print the same first line, followed by a line that names the count.
        EXPECT_EQ(result.out,
                  "At least 4 arguments have to be specified (key,apiusername, vomx address,command. \n" + second);
        EXPECT_EQ(result.exitCode, 1);
        // No connection is made, so the removed command log stays empty.
        EXPECT_TRUE(Received().empty());
    }
}

// The words after the functional account's password, by their number.
TEST_F(Ruxcli, AddSystemTakesItsExtraWordsByCount)
{
    // The system name is left empty here and filled in by each case.
    const Lines base = {"addsystem", "", "10.0.0.6", "IOS", "Edge", "30", "svc", "s3cret"};
    // The named pieces every case shares, in the order the tool sends them after --systemname.
    const std::string common = R"( --networkaddress "10.0.0.6" --platformname "IOS" --systemautoflag "Y")"
                               R"( --functionalaccount "svc" --funcacctcred "s3cret")";
    // One way of extending addsystem past the password, with the named tail and the full
    // positional line.
    struct Case
    {
        // Also used in the expected outcome line and the trace.
        std::string system;
        // Words appended after the functional account's password.
        Lines extra;
        // The pieces that follow the common ones, in parameter order.
        std::string pieces;
        // The whole positional line, compared in the positional pass.
        std::string positional;
    };
    // The same word count can map to different parameters: with CiscoRouter1 the one word becomes
    // --enablepassword, with web03 it becomes --portnumber. Two words arrive as WEB04 then CORP
    // but are sent as domain before NetBIOS name. Three words become port, Oracle type and SID.
    const Case cases[] = {
        {"CiscoRouter1", {"en4ble"}, R"( --enablepassword "en4ble" --description "Edge" --timeout "30")",
         "AddSystem CiscoRouter1,10.0.0.6,,IOS,,,Y,svc,s3cret,,,,en4ble,,Edge,,,,30,,,,,,,,,,,,,,,"},
        {"web03", {"2222"}, R"( --portnumber "2222" --description "Edge" --timeout "30")",
         "AddSystem web03,10.0.0.6,,IOS,,,Y,svc,s3cret,,,2222,,,Edge,,,,30,,,,,,,,,,,,,,,"},
        {"web04", {"WEB04", "CORP"},
         R"( --description "Edge" --timeout "30" --domainname "CORP" --netbiosname "WEB04")",
         "AddSystem web04,10.0.0.6,,IOS,,,Y,svc,s3cret,,,,,,Edge,,,,30,CORP,,,,,,WEB04,,,,,,,,"},
        {"ora1", {"1521", "ORACLE", "ORCL"},
         R"( --portnumber "1521" --description "Edge" --timeout "30" --oracletype "ORACLE" --oraclesidsn "ORCL")",
         "AddSystem ora1,10.0.0.6,,IOS,,,Y,svc,s3cret,,,1521,,,Edge,,,,30,,ORACLE,ORCL,,,,,,,,,,,,"},
    };
    // Both catalogue forms are run against the same cases.
    for (const bool positional : {false, true}) {
        UseCatalogue(positional ? kPositionalCatalogue : kNamedCatalogue);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.system + (positional ? " (positional)" : " (named)"));
            Reset();
            // Builds base, then the system name, then the extra words, matching the tool's
            // expected order.
            Lines words = base;
            words[1] = c.system;
            words.insert(words.end(), c.extra.begin(), c.extra.end());
            const ProcessResult result = Run(words);
            EXPECT_EQ(result.out, "addSystem: rc = 0 message = System " + c.system + " added\n");
            // The named form is the system name, then the common pieces, then the case's pieces.
            const std::string named = R"(AddSystem --systemname ")" + c.system + "\"" + common + c.pieces;
            EXPECT_EQ(Received(), (Lines{"getCommandFormat", positional ? c.positional : named}));
        }
    }
}

// The optional time-out of checkpassword bounds the command; a command
// held up on the appliance past it fails with 202.
TEST_F(Ruxcli, CheckPasswordRunsWithinItsTimeOut)
{
    // A time-out of 30 seconds, with the simulator free, completes normally.
    ProcessResult result = Run({"checkpassword", "web01", "root", "30"});
    EXPECT_EQ(result.out, "checkPassword: rc = 0 message = Password for root on system web01 verified\n\n");

    // The simulator waits for its state lock, which the test holds.
    std::optional<ruxtest::StateLock> lock(server->simulatorStatePath());
    // Measures only the blocked run, between start and the lock release.
    const auto start = std::chrono::steady_clock::now();
    // The simulator cannot take its lock, so no response comes within the one-second time-out.
    result = Run({"checkpassword", "web01", "root", "1"});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lock is released after the run, so the simulator can go on and later tests are not
    // blocked; optional allows release before the end of the scope.
    lock.reset();
    EXPECT_EQ(result.out, "SshException: reasonCode=202,message=Timed out waiting for response\n");
    EXPECT_EQ(result.exitCode, 0);
    // The elapsed time must reach the one-second time-out but stay under ten seconds, which shows
    // the time-out was 1 and not the default.
    EXPECT_GE(elapsed, std::chrono::seconds(1));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

// The time-out each operation's command runs with, as the debug log shows
// it: the one the command line names where the operation takes one, else
// 120 s, and back to 120 s for the next operation of a batch. addsystem's
// timeout word is the system's setting, not the command's.
TEST_F(Ruxcli, EachOperationRunsWithItsTimeOut)
{
    // Debug priority is needed for the command display that carries CommandTimeout.
    const std::string properties = DebugLogging();
    // Stops here if the example no longer has the lines DebugLogging edits.
    ASSERT_FALSE(properties.empty());
    // Placed in the working directory, where ruxcli looks for it.
    ruxtest::writeFile(workDir->file("CppLogger.properties"), properties);
    // batchLine is one line of the batch file. commandString is the line as logged, with passwords
    // shown as five stars. timeout is the expected seconds.
    struct Case
    {
        const char* batchLine;
        const char* commandString;
        int timeout;
    };
    // The order matters because one batch runs them all against one state. admin is added before
    // it is updated and removed, and web02 is added before it is updated. Checkpassword and
    // resetpassword with and without a time-out show that each operation goes back to 120 after a
    // named one.
    const Case cases[] = {
        {"checkpassword web01 root 30", R"(CheckPassword --systemname "web01" --accountname "root")", 30},
        {"checkpassword web01 root", R"(CheckPassword --systemname "web01" --accountname "root")", 120},
        {"resetpassword web01 root 45", R"(ForceReset --systemname "web01" --accountname "root")", 45},
        {"resetpassword web01 root", R"(ForceReset --systemname "web01" --accountname "root")", 120},
        {"requestpassword web01 root jdoe audit",
         R"(AddPwdRequest --systemname "web01" --accountname "root" --forusername "jdoe" --requestnotes "audit")",
         120},
        {"retrievepassword web01 root",
         R"(Retrieve --systemname "web01" --accountname "root" --reason "This is my comment")"
         R"( --reasontext "This is my comment")",
         120},
        {"addsystem web02 10.0.0.6 Linux Web 30 svc pw",
         R"(AddSystem --systemname "web02" --networkaddress "10.0.0.6" --platformname "Linux" --systemautoflag "Y")"
         R"( --functionalaccount "svc" --funcacctcred "*****" --description "Web" --timeout "30")",
         120},
        {"testsystem web01", R"(TestSystem --systemname "web01")", 120},
        {"addaccount web01 admin pw",
         R"(AddAccount --systemname "web01" --accountname "admin" --password "*****" --autoflag "Y")", 120},
        {"setpassword web01 admin pw2",
         R"(UpdateAccount --systemname "web01" --accountname "admin" --password "*****")", 120},
        {"setaccountdescription web01 admin x",
         R"(UpdateAccount --systemname "web01" --accountname "admin" --description "x")", 120},
        {"setuserpermission web01 admin Admins ADD jdoe",
         R"(SetAccessPolicy --accesspolicyname "Admins" --action "ADD" --systemname "web01")"
         R"( --accountname "admin" --username "jdoe")",
         120},
        {"approvepassword 5001", R"(Approve --requestid "5001" --comment "ok")", 120},
        {"removeaccount web01 admin", R"(DeleteAccount --systemname "web01" --accountname "admin")", 120},
        {"updatesystem web02 10.0.0.9", R"(UpdateSystem --systemname "web02" --networkaddress "10.0.0.9")", 120},
        {"deletesystem db01", R"(DeleteSystem --systemname "db01")", 120},
    };
    // Builds the batch file and the expected "command / seconds" pairs in the same order.
    std::string batch;
    Lines expected;
    for (const Case& c : cases) {
        batch += std::string(c.batchLine) + "\n";
        expected.push_back(std::string(c.commandString) + " / " + std::to_string(c.timeout));
    }
    ruxtest::writeFile(workDir->file("batch"), batch);
    // --batch and the batch file come before the key, user and address.
    const ProcessResult result = RunArgv({"/usr/bin/env", "-C", workDir->path(), kRuxcli, "--batch",
                                          workDir->file("batch"), server->userKeyPath(), "root", server->address()});
    // On failure, prints both streams to explain the exit status.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;

    // "CommandString: <line>" and "CommandTimeout: <seconds>" of each
    // command's debug display.
    Lines logged;
    // Each command's debug display gives its CommandString line before its CommandTimeout line.
    std::istringstream log(ruxtest::readFile(workDir->file("ruxcli.log")));
    // Holds the latest command string until the next CommandTimeout line pairs with it.
    std::string commandString;
    for (std::string line; std::getline(log, line);) {
        // rfind at position 0 checks for a prefix.
        if (line.rfind("CommandString: ", 0) == 0)
            commandString = line.substr(std::strlen("CommandString: "));
        else if (line.rfind("CommandTimeout: ", 0) == 0)
            logged.push_back(commandString + " / " + line.substr(std::strlen("CommandTimeout: ")));
    }
    // Compares the whole sequence, so a missing, extra or reordered command fails as well as a
    // wrong time-out.
    EXPECT_EQ(logged, expected);
}

TEST_F(Ruxcli, ConnectionFailuresPrintTheirSshException)
{
    // Keys made only for this test, deleted with the directory at the end of the test.
    ruxtest::TempDir keys("ruxcli-keys");
    const std::string strangerKey = keys.file("id_dsa");
    const std::string otherHostKey = keys.file("host_rsa");
    // A DSA user key in PEM format, which the shared server refuses, and a 1024-bit RSA key used
    // only as a different host key.
    for (const Lines& keygen : {Lines{"-t", "dsa", "-m", "PEM", "-f", strangerKey},
                                Lines{"-t", "rsa", "-b", "1024", "-f", otherHostKey}}) {
        // -N "" gives an empty passphrase, so ruxcli can load the key without prompting, and -q
        // keeps ssh-keygen quiet.
        Lines argv = {"/usr/bin/ssh-keygen", "-q", "-N", ""};
        argv.insert(argv.end(), keygen.begin(), keygen.end());
        ASSERT_EQ(ruxtest::runProcess(argv).exitCode, 0);
    }
    // Nothing listens on this address, so the connection is refused.
    const std::string refusing = RefusingAddress();
    ASSERT_FALSE(refusing.empty());
    // All three failures share reason code 201 and this prefix.
    const std::string prefix = "SshException: reasonCode=201,message=Failure connecting: ";
    struct Case
    {
        std::string what, keyFile, address, output;
    };
    // Each case changes only the key file or the address; empty fields keep the shared server's
    // values.
    const Case cases[] = {
        {"refused", "", refusing, prefix + "Error connecting to server: Connect() failed: Connection refused\n"},
        {"unknown key", strangerKey, "",
         prefix + "Session terminated by exception: Authentication failed: the server refused publickey ssh-dss " +
             KeyFiles::Fingerprint(strangerKey + ".pub") + " (it accepts: publickey)\n"},
        {"missing key file", keys.file("none"), "",
         prefix + "Session terminated by exception: key file '" + keys.file("none") +
             "': open() failed: Linux error: 2: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each run exits with 0 and prints the exception on stdout, with stderr empty.
        const ProcessResult result = Run({"testsystem", "web01"}, c.keyFile, c.address);
        EXPECT_EQ(result.out, c.output);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
    }

    // A host whose recorded key differs is refused before logging in.
    const std::string recorded = ruxtest::readFile(KnownHostsPath());
    // Pairs the server's address with the other public key, so the recorded host key no longer
    // matches what the server presents.
    ruxtest::writeFile(KnownHostsPath(), server->address() + " " + ruxtest::readFile(otherHostKey + ".pub"));
    const ProcessResult changed = Run({"testsystem", "web01"});
    // Writes back the entry from the first contact.
    ruxtest::writeFile(KnownHostsPath(), recorded);
    // The expected text up to the fingerprint. The fingerprint is not predicted, so the rest is
    // checked by the substring below.
    const std::string refusal = prefix + "We terminated the session with the following reason: "
                                         "SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, description: host key verification "
                                         "failed: the ssh-rsa host key of '" + server->address() + "' (SHA256:";
    // Prints the full output on mismatch.
    EXPECT_EQ(changed.out.substr(0, refusal.size()), refusal) << changed.out;
    EXPECT_NE(changed.out.find(") differs from the one recorded in " + KnownHostsPath() + " line 1; "),
              std::string::npos)
        << changed.out;
    // Nothing reached the appliance in any run of this test, since no session got past
    // authentication.
    EXPECT_EQ(Received(), Lines{});
}

// sshd as shipped but for DSA user keys: ruxcli logs in with its DSA key
// over today's algorithms and records the host's Ed25519 key.
TEST_F(Ruxcli, RunsAgainstSshdAtItsDefaultsWithDsaKeysAllowed)
{
    // A second server just for this test, stopped when modern goes out of scope.
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    // Runs sshd at its own defaults rather than the shared server's settings.
    options.sshdDefaults = true;
    // The one change from the defaults: DSA public keys are accepted.
    options.configLines = {"PubkeyAcceptedAlgorithms +ssh-dss"};
    // Reads the same suite catalogue copy as the shared server.
    options.environment["RUXSIM_CATALOGUE"] = CataloguePath();
    ruxtest::SshdServer modern(options);

    // Empty keyFile keeps the shared user key; only the address is changed to the new server.
    const ProcessResult result = Run({"deletesystem", "web09"}, "", modern.address());
    EXPECT_EQ(result.out, "deleteSystem: rc = 11 message = System web09 not found\n\n") << result.err;
    EXPECT_EQ(result.exitCode, 0);
    // This server keeps its own command log, separate from Received.
    EXPECT_EQ(modern.simulatorCommands(), (Lines{"getCommandFormat", R"(DeleteSystem --systemname "web09")"}));
    // Waits for the server log to show the key exchange used, and prints the log on failure.
    EXPECT_TRUE(modern.waitForLog("kex: algorithm: curve25519-sha256")) << modern.logText();
    EXPECT_TRUE(modern.waitForLog("Accepted publickey for root")) << modern.logText();
    // The host's Ed25519 key is recorded under the new server's address.
    EXPECT_NE(ruxtest::readFile(KnownHostsPath()).find(modern.address() + " ssh-ed25519 "), std::string::npos);
}

// The shipped example configuration at debug priority: every step is
// logged, no secret is.
TEST_F(Ruxcli, LogShowsEveryStepButNoSecret)
{
    // The same edited example as the time-out test.
    const std::string properties = DebugLogging();
    ASSERT_FALSE(properties.empty());

    // Each secret is a distinct word, so a single search finds it in the log. The last run puts a
    // double quote in the system name to trigger validation.
    const Lines runs[] = {
        {"addsystem", "CiscoEdge", "10.0.0.6", "IOS", "Edge", "30", "svc", "FuncSecret1", "EnableSecret2"},
        {"addaccount", "web01", "admin", "AccountSecret3"},
        {"setpassword", "web01", "admin", "NewSecret4"},
        {"retrievepassword", "web01", "admin"},
        {"deletesystem", "web\"01"},
    };
    // First pass without a configuration file, to record each run's normal stdout.
    Lines quietOutputs;
    for (const Lines& words : runs)
        quietOutputs.push_back(Run(words).out);
    // retrievepassword returns the password set just before it.
    EXPECT_EQ(quietOutputs[3], "NewSecret4\n");
    EXPECT_EQ(quietOutputs[4],
              "ValidationException: message=systemname value contains a character that cannot be sent: '\"'\n");
    // Without the file nothing is written anywhere in the working directory.
    EXPECT_EQ(ruxtest::runProcess({"/usr/bin/find", workDir->path(), "-mindepth", "1"}).out, "");

    // Restores the state so the second pass repeats the same outcomes, for example CiscoEdge can
    // be added again, and gives an empty working directory.
    Reset();
    // Only the second pass has the configuration.
    ruxtest::writeFile(workDir->file("CppLogger.properties"), properties);
    // Logging must not change any run's stdout.
    for (size_t i = 0; i < std::size(runs); ++i)
        EXPECT_EQ(Run(runs[i]).out, quietOutputs[i]) << runs[i][0];

    // Written by ruxcli into its working directory because of the configuration.
    const std::string log = ruxtest::readFile(workDir->file("ruxcli.log"));
    // No secret appears anywhere in the log, masked or not.
    for (const std::string secret : {"FuncSecret1", "EnableSecret2", "AccountSecret3", "NewSecret4"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // Masked arguments show five stars, the retrieved password shows ten, and the refused command
    // is logged with its raw value.
    for (const std::string expected : {
             "DEBUG RuxAPI: Construct ApiClient\n",
             "INFO  RuxAPI: ---> Sending: UpdateAccount --systemname \"web01\" --accountname \"admin\""
             " --password \"*****\"\n",
             "INFO  RuxAPI: ---> Response received for: UpdateAccount",
             "--funcacctcred \"*****\" --enablepassword \"*****\"",
             "DEBUG RuxAPI: ------------- Start Command Display -----------\nCommandString: Retrieve",
             "Result: rc=0,password=**********\n",
             "DEBUG RuxAPI: -------------  End Command Display  -----------\n",
             "ERROR RuxAPI: Command Validation failed for command: DeleteSystem --systemname \"web\"01\"\n"
             "message=systemname value contains a character that cannot be sent: '\"'\n",
             "INFO  RuxAPI: SSH State: HANDSHAKE -> CONNECTED\n",
         })
        EXPECT_NE(log.find(expected), std::string::npos) << expected;
    // The refused value is never announced as sent, and the session is still
    // closed in order.
    EXPECT_EQ(log.find("Sending: DeleteSystem"), std::string::npos);
    // Disconnecting must appear after the validation failure, so the search starts from that
    // point.
    EXPECT_NE(log.find("Disconnecting...", log.find("Command Validation failed")), std::string::npos);
}

// Checks that an operation whose catalogue entry announces response fields the tool does not
// support is refused before anything is sent.
TEST_F(Ruxcli, AnnouncedResponseFieldsFailAsParseException)
{
    // Overwrites the catalogue with one entry whose response fields are listed with a space; the
    // message shows them joined without it. The next SetUp restores the named catalogue.
    ruxtest::writeFile(CataloguePath(), "TestSystem\t2\tsystemname,help\tsystemid, status\n");
    const ProcessResult result = Run({"testsystem", "web01"});
    EXPECT_EQ(result.out, "ParseException: message=API does not support RUX response field(s) 'systemid,status' "
                          "for operation TestSystem!\n");
    EXPECT_EQ(result.exitCode, 0);
    // Only the catalogue fetch reached the appliance; TestSystem was never sent.
    EXPECT_EQ(Received(), Lines{"getCommandFormat"});
}
