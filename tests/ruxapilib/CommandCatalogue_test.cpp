/*
 * Checks how catalogue text is parsed and applied. Each line gives an operation, a listed format,
 * a comma list of parameters and an optional comma list of returned fields, all separated by tabs.
 * Lookups are checked for format, parameters and fields. prepare() is then checked as it sets a
 * command's format and line form from the entry, and refuses returned fields the command does not
 * know.
 */
#include "ruxapilib/CommandCatalogue.h"

#include "ruxapilib/DeleteSystemCommand.h"
#include "ruxapilib/ParseException.h"

#include <gtest/gtest.h>

TEST(CommandCatalogue, ReadsFormatsAndLists)
{
    // Expected values show the stored format is one less than listed: CheckPassword 2 gives 1,
    // DeleteSystem 3 gives 2. The final help item is dropped but an earlier one stays. The \r and
    // blanks are removed. The later Approve line replaces the earlier. Lookup is case-sensitive.
    const CommandCatalogue catalogue(
        "CheckPassword\t2\tsystemname, accountname,help\r\n"
        "DeleteSystem\t3\thelp\n"
        "TestSystem\t1\tsystemname,help,verbose,help\tresult , detail\n"
        "ForceReset\t\n"
        "Orphan\n"
        "Approve\t2\trequestid\n"
        "Approve\t0\tcomment\n");
    struct Case { const char* operation; int format; const char* parameters; const char* fields; };
    const Case cases[] = {
        {"CheckPassword", 1, "systemname,accountname", ""},
        {"DeleteSystem", 2, "", ""},
        {"TestSystem", 0, "systemname,help,verbose", "result,detail"},
        {"ForceReset", 0, "", ""},
        {"Orphan", 0, "", ""},
        {"Approve", 0, "comment", ""},
        {"checkpassword", 0, "", ""},
        {"Unknown", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        EXPECT_EQ(c.format, catalogue.getFormat(c.operation));
        EXPECT_EQ(c.parameters, catalogue.getParameters(c.operation));
        EXPECT_EQ(c.fields, catalogue.getFields(c.operation));
    }
}

TEST(CommandCatalogue, PreparesCommands)
{
    const CommandCatalogue catalogue("DeleteSystem\t3\tsystemname,help\nTestSystem\t2\tsystemname\tstatus\n");
    DeleteSystemCommand del("web01");
    catalogue.prepare(del);
    // The listed 3 becomes 2, and the announced systemname selects the named, quoted form.
    EXPECT_EQ(2, del.getFormat());
    EXPECT_EQ("DeleteSystem --systemname \"web01\"", del.getCommandString());

    DeleteSystemCommand absent("web01");
    absent.setFormat(1);
    // An empty catalogue has no entry, so the line is positional even though the format was set to
    // 1 beforehand.
    CommandCatalogue().prepare(absent);
    EXPECT_EQ("DeleteSystem web01", absent.getCommandString()) << "no entry means positional";

    const CommandCatalogue withFields("DeleteSystem\t2\tsystemname\tstatus\n");
    // DeleteSystem knows no returned fields, so an entry announcing status makes prepare throw.
    EXPECT_THROW(withFields.prepare(del), ParseException);
}
