/*
 * Exercises the Command base through CheckPasswordCommand, DeleteSystemCommand and a local listing
 * command. Helpers set format and announced parameters directly, without a catalogue. Format 0
 * gives the positional form, joining values with commas. Higher formats give the named form, with
 * only announced, non-empty parameters. Values that would change the line are refused with a
 * ValidationException. The display string stays available for logging. Returned fields and row
 * widths are checked on parsing, and unknown appliance parameters are logged once but never sent.
 */
#include "ruxapilib/ApiLog.h"
#include "ruxapilib/CheckPasswordCommand.h"
#include "ruxapilib/DeleteSystemCommand.h"
#include "ruxapilib/ListResult.h"
#include "ruxapilib/ParseException.h"
#include "ruxapilib/ResponseTable.h"
#include "ruxapilib/ValidationException.h"

#include "tests/ruxapilib/ApiTestLog.h"
#include "tests/ruxapilib/ThrownMessage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A command whose appliance returns rows, so that the returned-field checks
// come into play.
class ListingCommand : public Command
{
public:
    // Knows parameter systemname and returned fields name and kind, the only fields
    // setReturnedFields accepts for it below.
    ListingCommand() : Command("ListThings", "systemname", "name,kind") {}
    // The cast holds because parseResponse only ever stores a ListResult.
    ListResult* getResult() const override { return static_cast<ListResult*>(storedResult()); }
    void parseResponse(const ResponseTable& table) override
    {
        storeResult(std::make_unique<ListResult>(table));
    }

protected:
    Line describeLine() const override { return {namedFormSelected(), {{0, "sys1"}}}; }
};

std::unique_ptr<CheckPasswordCommand> checkPassword(const std::string& system, const std::string& account,
                                                    int format, const std::string& announced)
{
    auto c = std::make_unique<CheckPasswordCommand>(system, account);
    c->setFormat(format);
    c->setSupportedParameters(announced);
    return c;
}

}  // namespace

TEST(Command, SplitListTrimsBlanksAndKeepsEmptyItems)
{
    using V = std::vector<std::string>;
    // Splits on commas only and trims spaces at both ends. An empty item between two commas stays,
    // so "," gives two empty items, while an empty string gives none.
    EXPECT_EQ((V{"a", "b", "", "c"}), Command::splitList(" a , b ,,c"));
    EXPECT_EQ((V{"systemname", "accountname"}), Command::splitList("systemname, accountname"));
    EXPECT_EQ((V{"\ta"}), Command::splitList("\ta")) << "only spaces are blanks";
    EXPECT_EQ((V{"", ""}), Command::splitList(","));
    EXPECT_EQ(V{}, Command::splitList(""));
}

TEST(Command, LineForms)
{
    const std::string both = "systemname,accountname";
    struct Case { const char* system; const char* account; int format; std::string announced; const char* line; };
    // Format 0 joins all values positionally, even empty ones and regardless of what is announced.
    // Formats 1 and 2 both emit only announced, non-empty parameters. The match is case-sensitive,
    // so SystemName does not announce systemname.
    const Case cases[] = {
        {"sys1", "root", 0, "", "CheckPassword sys1,root"},
        {"sys1", "", 0, both, "CheckPassword sys1,"},
        {"", "", 0, both, "CheckPassword ,"},
        {"sys1", "root", 1, both, "CheckPassword --systemname \"sys1\" --accountname \"root\""},
        {"sys1", "root", 2, both, "CheckPassword --systemname \"sys1\" --accountname \"root\""},
        {"sys1", "", 1, both, "CheckPassword --systemname \"sys1\""},
        {"sys1", "root", 1, "accountname", "CheckPassword --accountname \"root\""},
        {"sys1", "root", 1, "", "CheckPassword"},
        {"sys1", "root", 1, "SystemName,accountname", "CheckPassword --accountname \"root\""},
        // Values that carry no structure for their form go out unchanged.
        {"a b", "-y", 0, both, "CheckPassword a b,-y"},
        {"a,b", "it's", 1, both, "CheckPassword --systemname \"a,b\" --accountname \"it's\""},
    };
    for (const auto& c : cases) {
        const auto command = checkPassword(c.system, c.account, c.format, c.announced);
        EXPECT_EQ(c.line, command->getCommandString()) << c.line;
        EXPECT_EQ(c.line, command->getDisplayString()) << c.line;
    }
}

TEST(Command, FormatParamOverloads)
{
    auto c = checkPassword("s", "a", 1, "accountname");
    // Index 1 is accountname. Flag Yes is sent as Y, a negative number is quoted like any value,
    // and an empty OptionalInt emits nothing.
    EXPECT_EQ(" --accountname \"Y\"", c->formatParam(1, Flag(Flag::Yes)));
    EXPECT_EQ(" --accountname \"-4\"", c->formatParam(1, OptionalInt(-4)));
    EXPECT_EQ("", c->formatParam(1, OptionalInt()));
    EXPECT_EQ("", c->formatParam(0, "s")) << "not announced";
    EXPECT_EQ("", c->formatParam(2, "x")) << "no such parameter";
}

TEST(Command, RefusesValuesThatWouldChangeTheLine)
{
    const std::string both = "systemname,accountname";
    struct Case { const char* system; const char* account; int format; const char* message; };
    // Quotes are refused in both forms. Control characters are reported as \x hex pairs. A comma,
    // or a leading '-', is refused only where the positional form would misread it.
    const Case cases[] = {
        {"web\"01", "root", 1, "systemname value contains a character that cannot be sent: '\"'"},
        {"web01", "root\" --password \"x", 2, "accountname value contains a character that cannot be sent: '\"'"},
        {"web01\n", "root", 1, "systemname value contains a character that cannot be sent: '\\x0a'"},
        {"web01", "a\tb", 1, "accountname value contains a character that cannot be sent: '\\x09'"},
        {"web01", "root,admin", 0, "accountname value contains a character that cannot be sent: ','"},
        {"web01\r", "root", 0, "systemname value contains a character that cannot be sent: '\\x0d'"},
        // An appliance that reads both forms would take these for the named one.
        {"web01", "x\"y", 0, "accountname value contains a character that cannot be sent: '\"'"},
        {"--systemname \"web01\"", "root", 0, "systemname value cannot start with '-' in the positional form"},
        {"-web01", "root", 0, "systemname value cannot start with '-' in the positional form"},
    };
    for (const auto& c : cases) {
        const auto command = checkPassword(c.system, c.account, c.format, both);
        EXPECT_EQ(c.message, thrownMessage<ValidationException>([&] { command->getCommandString(); }));
        EXPECT_NO_THROW(command->getDisplayString()) << "logging the refused command must still work";
    }
    // The display string does not throw; it shows the control character escaped instead.
    EXPECT_EQ("CheckPassword --systemname \"web01\\x0a\" --accountname \"root\"",
              checkPassword("web01\n", "root", 1, both)->getDisplayString());

    // A value that is not sent cannot harm the line.
    EXPECT_EQ("CheckPassword --accountname \"root\"",
              checkPassword("web\"01", "root", 1, "accountname")->getCommandString());
}

TEST(Command, ReturnedFieldsMustBeKnown)
{
    ListingCommand listing;
    // Blanks around the names are trimmed before they are compared with the known fields.
    EXPECT_NO_THROW(listing.setReturnedFields("name, kind"));
    DeleteSystemCommand del("web01");
    try {
        del.setReturnedFields("id,owner");
        FAIL() << "unknown fields must be refused";
    } catch (const ParseException& e) {
        EXPECT_STREQ("API does not support RUX response field(s) 'id,owner' for operation DeleteSystem!", e.what());
    }
    // An empty list announces no fields, so even DeleteSystem, which knows none, accepts it.
    EXPECT_NO_THROW(del.setReturnedFields(""));
}

TEST(Command, ReturnedRowsMustMatchTheAnnouncedFields)
{
    ListingCommand c;
    c.setReturnedFields("name,kind");
    // The first line is rc, a tab and a message. Each later line is a tab-separated row, so two
    // rows are counted.
    EXPECT_NO_THROW(c.processResponse("0\t\nweb01\tlinux\nweb02\tlinux\n"));
    EXPECT_EQ(2u, c.getResult()->getRowCount());
    // rc 3 skips the row check, so a four-field line passes.
    EXPECT_NO_THROW(c.processResponse("3\tfailed\nnot\ta\trow\n")) << "only successful results are checked";
    EXPECT_NO_THROW(c.processResponse("0\tnothing found\n")) << "no rows, nothing to check";
    try {
        // Three fields against the two announced fields is refused with both counts in the
        // message.
        c.processResponse("0\t\nweb01\tlinux\tspare\n");
        FAIL() << "a row with three fields must be refused";
    } catch (const ParseException& e) {
        EXPECT_STREQ("Number of fields(3) in returned rows does not match expected(2) for command ListThings",
                     e.what());
    }

    ListingCommand unannounced;
    // Without setReturnedFields nothing is announced, so a row of any width passes.
    EXPECT_NO_THROW(unannounced.processResponse("0\t\na\tb\tc\n")) << "nothing announced, nothing to check";
}

TEST(Command, ProcessResponseReplacesTheResult)
{
    DeleteSystemCommand c("web01");
    EXPECT_EQ(nullptr, c.getResult());
    // Before any response, toString shows the command line and the default timeout of 50, with no
    // Result line.
    EXPECT_EQ("CommandString: DeleteSystem web01\nCommandTimeout: 50\n", c.toString());
    c.processResponse("0\tSystem deleted\n");
    EXPECT_EQ(0, c.getResult()->getRc());
    c.setTimeout(120);
    EXPECT_EQ("CommandString: DeleteSystem web01\nCommandTimeout: 120\nResult: rc=0,msg=System deleted\n\n",
              c.toString());
    // The second response replaces the first result. The message read back ends with a newline
    // even though this response text has none.
    c.processResponse("5\tno such system");
    EXPECT_EQ(5, c.getResult()->getRc());
    EXPECT_EQ("no such system\n", c.getResult()->getMessage());
}

TEST(Command, UnknownApplianceParametersAreLoggedAndNeverSent)
{
    ruxtest::ApiTestLog& log = ruxtest::ApiTestLog::instance();
    ASSERT_TRUE(log.active());
    const std::size_t mark = log.mark();

    auto c = checkPassword("sys1", "root", 1, "systemname,reason,accountname,ticket");
    // All four announced names are kept in order, including the two the command does not know.
    EXPECT_EQ((std::vector<std::string>{"systemname", "reason", "accountname", "ticket"}), c->getApplianceParams());
    EXPECT_EQ("CheckPassword --systemname \"sys1\" --accountname \"root\"", c->getCommandString());
    // Exact equality means only this one warning was logged, naming the unknown parameters in
    // announced order.
    EXPECT_EQ("WARN API does not support RUX parameter(s) 'reason,ticket' for operation CheckPassword!\n",
              log.since(mark));
}

// Checked in a process of its own, started afresh (the "threadsafe" style
// runs the test again in a new process): nothing may have configured the
// log before.
TEST(ApiLog, MissingConfigurationLeavesLoggingOffAndTheNextCallTriesAgain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ruxtest::TempDir dir("ruxapi-log");
    ruxtest::writeFile(dir.file("CppLogger.properties"),
                       "log4cpp.rootCategory=DEBUG, A\n"
                       "log4cpp.appender.A=org.apache.log4cpp.FileAppender\n"
                       "log4cpp.appender.A.fileName=" + dir.file("api.log") + "\n"
                       "log4cpp.appender.A.layout=org.apache.log4cpp.PatternLayout\n");
    // The exit code carries the outcome to the parent: 1 if the missing file counted as
    // configured, 2 if the real file then failed to take, 0 when both behaved as expected.
    const auto configureTwice = [&] {
        ApiLog::configure(dir.file("missing.properties"));
        if (ApiLog::isConfigured())
            std::_Exit(1);
        ApiLog::configure(dir.file("CppLogger.properties"));
        std::_Exit(ApiLog::isConfigured() ? 0 : 2);
    };
    EXPECT_EXIT(configureTwice(), ::testing::ExitedWithCode(0), "");
}
