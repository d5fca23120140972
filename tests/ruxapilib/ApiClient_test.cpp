// The client session against sshd and the appliance simulator: when it
// fetches the command catalogue, and that refused commands never leave.

#include "ruxapilib/AddSystemCommand.h"
#include "ruxapilib/ApiClient.h"
#include "ruxapilib/CheckPasswordCommand.h"
#include "ruxapilib/DeleteSystemCommand.h"
#include "ruxapilib/ParseException.h"
#include "ruxapilib/SshException.h"
#include "ruxapilib/TestSystemCommand.h"
#include "ruxapilib/reruvu/KnownHosts.h"
#include "ruxapilib/ValidationException.h"

#include "tests/ruxapilib/ApiTestLog.h"
#include "tests/support/SimulatorState.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using Lines = std::vector<std::string>;

// The exact line the simulator records for each RunDeleteSystem call. The final check compares it
// quote for quote, so it also pins down the line form that the fetched catalogue chose.
const std::string kMissing = R"(DeleteSystem --systemname "nosuch")";

// Sends a delete for a system the simulator does not know and returns the rc of the stored result,
// which the tests expect to be 11. If send throws, the exception leaves this helper before
// getResult() is read.
int RunDeleteSystem(ApiClient& session)
{
    DeleteSystemCommand command("nosuch");
    session.send(command);
    return command.getResult()->getRc();
}

// The kind of exception send throws.
std::string SendFailure(ApiClient& session, Command& command)
{
    // "nothing" means send returned normally. An exception of any other type is not caught here,
    // so it escapes and fails the test.
    try {
        session.send(command);
    } catch (const ValidationException&) {
        return "ValidationException";
    } catch (const ParseException&) {
        return "ParseException";
    } catch (const SshException&) {
        return "SshException";
    }
    return "nothing";
}

}  // namespace

TEST(ApiClient, FetchesTheCatalogueOncePerConnection)
{
    ruxtest::TempDir dir("apiclient");
    // Points the known-hosts file into this test's temporary directory, so host-key entries left
    // by other runs or tests do not apply here.
    setenv(KnownHosts::EnvironmentVariable, dir.file("known_hosts").c_str(), 1);
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    ruxtest::SshdServer server(options);

    {
        ApiClient session(server.address(), server.userKeyPath(), "root");
        session.connect();
        // Two sends on one connection should fetch the catalogue only once, as the expected record
        // below shows.
        EXPECT_EQ(RunDeleteSystem(session), 11);
        EXPECT_EQ(RunDeleteSystem(session), 11);
        session.disconnect();
        // Reconnecting starts a new connection, so the catalogue is fetched again before the next
        // command.
        session.connect();
        EXPECT_EQ(RunDeleteSystem(session), 11);

        // Refused by its own validation: nothing goes out, the result stays.
        AddSystemCommand invalid("web01", "10.0.0.5", "Linux");
        // A release duration that the command's own validation refuses, so send must throw before
        // anything reaches the appliance.
        invalid.getSystem().setReleaseDuration(OptionalInt(20000));
        EXPECT_THROW(session.send(invalid), ValidationException);
        EXPECT_EQ(invalid.getResult(), nullptr);
        session.disconnect();
    }
    {
        // Without connect() the first command connects and loads the catalogue.
        ApiClient session(server.address(), server.userKeyPath(), "root");
        EXPECT_EQ(RunDeleteSystem(session), 11);
    }
    // Expected record: the first session gives a fetch, two deletes, a fetch after reconnecting
    // and one delete. The second session gives a fetch and a delete. The refused AddSystem leaves
    // no line.
    EXPECT_EQ(server.simulatorCommands(), (Lines{"getCommandFormat", kMissing, kMissing, "getCommandFormat", kMissing,
                                                 "getCommandFormat", kMissing}));
}

// A failed send is logged with the command's display line and the
// exception's text, then rethrown. The appliance announces returned fields
// TestSystem does not know; CheckPassword finds the simulator waiting for
// its state lock, which the test holds, and runs out of its one second.
TEST(ApiClient, SendFailuresAreLoggedWithTheCommandAndRethrown)
{
    ruxtest::ApiTestLog& log = ruxtest::ApiTestLog::instance();
    // If another log configuration of the process came first, no log lines can be read, so the
    // cases below would be meaningless.
    ASSERT_TRUE(log.active());
    ruxtest::TempDir dir("apiclient");
    setenv(KnownHosts::EnvironmentVariable, dir.file("known_hosts").c_str(), 1);
    // Announces TestSystem with format 2, parameter systemname and returned fields systemid and
    // status. TestSystemCommand knows neither field, so parsing fails. DeleteSystem and
    // CheckPassword have no entry here, so both use the positional form, as the logged lines show.
    ruxtest::writeFile(dir.file("catalogue.tsv"), "TestSystem\t2\tsystemname,help\tsystemid, status\n");
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    options.environment["RUXSIM_CATALOGUE"] = dir.file("catalogue.tsv");
    ruxtest::SshdServer server(options);
    ApiClient session(server.address(), server.userKeyPath(), "root");
    session.connect();

    // Held until the test ends, so it covers all three cases. It is taken after connect(), whose
    // catalogue fetch has already finished.
    const ruxtest::StateLock lock(server.simulatorStatePath());

    struct Case
    {
        std::function<std::unique_ptr<Command>()> make;
        std::string thrown;
        std::string logged;
    };
    const Case cases[] = {
        {[] { return std::make_unique<DeleteSystemCommand>("web\"01"); }, "ValidationException",
         "ERROR Command Validation failed for command: DeleteSystem web\"01\n"
         "message=systemname value contains a character that cannot be sent: '\"'\n"},
        {[] { return std::make_unique<TestSystemCommand>("web01"); }, "ParseException",
         "ERROR Parse failure for command: TestSystem --systemname \"web01\"\n"
         "message=API does not support RUX response field(s) 'systemid,status' for operation TestSystem!\n"},
        {[] {
             auto command = std::make_unique<CheckPasswordCommand>("web01", "root");
             // One second, so the case ends quickly while the simulator waits on the lock the test
             // holds.
             command->setTimeout(1);
             return command;
         },
         "SshException",
         "ERROR Ssh failure during send of command: CheckPassword web01,root\n"
         "reasonCode=202,message=Timed out waiting for response\n"},
    };
    for (const Case& c : cases) {
        const auto command = c.make();
        SCOPED_TRACE(command->getName());
        // The log size before this send; since() then returns only what this case added.
        const std::size_t mark = log.mark();
        EXPECT_EQ(SendFailure(session, *command), c.thrown);
        EXPECT_EQ(command->getResult(), nullptr);
        const std::string logged = log.since(mark);
        // Checks containment only, so other lines written at DEBUG during the same send do not
        // fail the case.
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
}
