// The client session against sshd and the appliance simulator: when it
// fetches the command catalogue, and that refused commands never leave.

#include "ruxapilib/AddSystemCommand.h"
#include "ruxapilib/ApiClient.h"
#include "ruxapilib/DeleteSystemCommand.h"
#include "ruxapilib/reruvu/KnownHosts.h"
#include "ruxapilib/ValidationException.h"

#include "tests/support/SshdServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Lines = std::vector<std::string>;

const std::string kMissing = R"(DeleteSystem --systemname "nosuch")";

int RunDeleteSystem(ApiClient& session)
{
    DeleteSystemCommand command("nosuch");
    session.send(command);
    return command.getResult()->getRc();
}

}  // namespace

TEST(ApiClient, FetchesTheCatalogueOncePerConnection)
{
    ruxtest::TempDir dir("apiclient");
    setenv(KnownHosts::EnvironmentVariable, dir.file("known_hosts").c_str(), 1);
    ruxtest::SshdOptions options;
    options.keyDirectory = ruxtest::SshdServer::sharedKeyDirectory();
    ruxtest::SshdServer server(options);

    {
        ApiClient session(server.address(), server.userKeyPath(), "root");
        session.connect();
        EXPECT_EQ(RunDeleteSystem(session), 11);
        EXPECT_EQ(RunDeleteSystem(session), 11);
        session.disconnect();
        session.connect();
        EXPECT_EQ(RunDeleteSystem(session), 11);

        // Refused by its own validation: nothing goes out, the result stays.
        AddSystemCommand invalid("web01", "10.0.0.5", "Linux");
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
    EXPECT_EQ(server.simulatorCommands(), (Lines{"getCommandFormat", kMissing, kMissing, "getCommandFormat", kMissing,
                                                 "getCommandFormat", kMissing}));
}
