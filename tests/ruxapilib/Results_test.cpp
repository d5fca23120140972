/*
 * Checks how server responses are split and read, and the text forms of the API exceptions.
 * ResponseTable cuts the text into rows at each LF and into fields at each tab. Result reads the
 * return code from row 0, field 0, and the message from the rest. IDResult also takes an ID from
 * field 1 when it reads as one.
 */
#include "ruxapilib/IDResult.h"
#include "ruxapilib/ParseException.h"
#include "ruxapilib/ResponseTable.h"
#include "ruxapilib/Result.h"
#include "ruxapilib/SshException.h"
#include "ruxapilib/ValidationException.h"

#include <gtest/gtest.h>

TEST(ResponseTable, SplitsRowsAndFields)
{
    // Rows are "0\tok\r", "", "x\ty\t" and "last\r", so there are four rows.
    const ResponseTable t("0\tok\r\n\nx\ty\t\nlast\r");
    ASSERT_EQ(4u, t.rowCount());
    EXPECT_EQ("ok", t.field(0, 1)) << "CR before LF is dropped";
    EXPECT_EQ(1u, t.fieldCount(1)) << "an empty line is one empty field";
    EXPECT_EQ(3u, t.fieldCount(2)) << "a trailing tab gives an empty last field";
    EXPECT_EQ("last\r", t.field(3, 0)) << "a CR not followed by LF stays";
    EXPECT_EQ("", t.field(2, 7));
    EXPECT_EQ("", t.field(9, 0));
    EXPECT_EQ(0u, t.fieldCount(9));
    // text(row, field) joins the fields from that point to the end with tabs, and ends each row
    // with LF.
    EXPECT_EQ("ok\n\nx\ty\t\nlast\r\n", t.text(0, 1));
    EXPECT_EQ("y\t\nlast\r\n", t.text(2, 1));
    // A row index past the last row gives an empty text rather than failing.
    EXPECT_EQ("", t.text(4, 0));

    EXPECT_EQ(0u, ResponseTable("").rowCount());
    EXPECT_EQ(1u, ResponseTable("a\n").rowCount()) << "a final LF opens no row";
    EXPECT_EQ(2u, ResponseTable("a\n\n").rowCount());
}

TEST(Result, ReadsCodeAndMessage)
{
    struct Case { const char* response; int rc; const char* message; };
    const Case cases[] = {
        {"0\ta\tb", 0, "a\tb\n"},
        {"0\tmessage text\r\n", 0, "message text\n"},
        {"12\tno such system\nsecond line\n", 12, "no such system\nsecond line\n"},
        {"abc", -1, "abc\n"},
        {"", -1, ""},
        {"-1\tpermission denied", -1, "permission denied\n"},
        {"7", 7, "\n"},
    };
    // When field 0 is not an integer, rc is -1 and the message is the whole text. Otherwise the
    // message is text(0, 1), so "7" gives "\n".
    for (const auto& c : cases) {
        const Result r{ResponseTable(c.response)};
        EXPECT_EQ(c.rc, r.getRc()) << c.response;
        EXPECT_EQ(c.message, r.getMessage()) << c.response;
    }
    EXPECT_EQ("rc=3,msg=m", Result(3, "m").toString());
}

TEST(IDResult, ReadsIdWhenRowZeroCarriesOne)
{
    struct Case { const char* response; int rc; const char* id; const char* message; };
    const Case cases[] = {
        {"0\t4711\tSystem added\n", 0, "4711", "System added"},
        {"0\t12-34\tdone\textra", 0, "12-34", "done"},
        {"0\t12--34\tdone", 0, "12--34", "done"},
        {"0\t-5\tdone", 0, "-5", "done"},
        {"0\tDone\tmore text", 0, "0-0", "Done\tmore text\n"},
        {"0\t-x\tdone", 0, "0-0", "-x\tdone\n"},
        {"0\tx-34\tdone", 0, "0-0", "x-34\tdone\n"},
        {"0\t12-\tdone", 0, "12-", "done"},  // reads as the integer 12 already
        {"0\t4711", 0, "4711", ""},
        {"oops\t4711\tm", -1, "0-0", "oops\t4711\tm\n"},
    };
    // Without an ID, the id stays "0-0" and the message is text(0, 1). With one, the message is
    // field 2 alone, with no LF.
    for (const auto& c : cases) {
        const IDResult r{ResponseTable(c.response)};
        EXPECT_EQ(c.rc, r.getRc()) << c.response;
        EXPECT_EQ(c.id, r.getId()) << c.response;
        EXPECT_EQ(c.message, r.getMessage()) << c.response;
    }
    EXPECT_EQ("rc=0,msg=m,id=7-12", IDResult(0, "m", "7-12").toString());
}

TEST(ApiExceptions, TextForms)
{
    const SshException ssh("m", SshException::CommandFailed);
    EXPECT_EQ("reasonCode=202,message=m", ssh.toString());
    EXPECT_STREQ("m", ssh.what());
    EXPECT_EQ(202, ssh.getReasonCode());
    EXPECT_EQ(201, SshException("x", SshException::ConnectFailed).getReasonCode());

    const ParseException parse("bad");
    const ValidationException validation("worse");
    // toString through an ApiException reference gives the derived text.
    const ApiException& asBase = validation;
    EXPECT_EQ("message=bad", parse.toString());
    EXPECT_EQ("message=worse", asBase.toString());
    EXPECT_STREQ("worse", asBase.what());
}
