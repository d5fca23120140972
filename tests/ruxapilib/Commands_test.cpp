/*
 * Checks each command class's name, client parameter list and default timeout, and the lines it
 * builds from its record or arguments. A command writes either a positional comma-separated line
 * or a named line of --param "value" pairs. setFormat picks the form, and the named form carries
 * only parameters passed to setSupportedParameters, which is why many tests call announceAll
 * first. getCommandString builds the line to send and refuses values it cannot carry, while
 * getDisplayString masks secrets with asterisks. processResponse parses a tab-separated reply into
 * a result, and toString joins the line, timeout and result for logging.
 */
#include "ruxapilib/AddAccountCommand.h"
#include "ruxapilib/AddPwdRequestCommand.h"
#include "ruxapilib/AddSystemCommand.h"
#include "ruxapilib/ApproveCommand.h"
#include "ruxapilib/CheckPasswordCommand.h"
#include "ruxapilib/DeleteAccountCommand.h"
#include "ruxapilib/DeleteSystemCommand.h"
#include "ruxapilib/ForceResetCommand.h"
#include "ruxapilib/RetrieveCommand.h"
#include "ruxapilib/SetAccessPolicyCommand.h"
#include "ruxapilib/TestSystemCommand.h"
#include "ruxapilib/UpdateAccountCommand.h"
#include "ruxapilib/UpdateSystemCommand.h"
#include "ruxapilib/ValidationException.h"

#include "tests/ruxapilib/FilledRecords.h"
#include "tests/ruxapilib/ThrownMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

// AddSystem's parameters in the order they appear on a named line; templatesystemname is here but
// not in the update list.
const char kSystemListA[] =
    "systemname,networkaddress,primaryemail,platformname,changefrequency,releaseduration,"
    "systemautoflag,functionalaccount,funcacctcred,changetime,passwordrule,portnumber,enablepassword,"
    "alternateip,description,domainfuncaccount,boksserveros,linedef,timeout,domainname,oracletype,"
    "oraclesidsn,checkflag,resetflag,releasechangeflag,netbiosname,maxreleaseduration,nonprivfuncflag,"
    "usesslflag,allowfuncreqflag,escalationtime,escalationemail,wykonlyflag,platspecificvalue,"
    "ticketsystemname,requireticketforrequest,requireticketforisa,requireticketforcli,"
    "requireticketforapi,ticketemailnotify,templatesystemname,allowisadurationflag,custom1,custom2,"
    "custom3,custom4,custom5,custom6,usesshflag,sshaccount,sshport,sshkey,autodiscoveryprofile,"
    "autodiscoveryexcludelist";
// UpdateSystem's parameters: newsystemname follows systemname and templatesystemname is absent, so
// the two system commands' named lines differ only in those places.
const char kSystemListU[] =
    "systemname,newsystemname,networkaddress,primaryemail,platformname,changefrequency,releaseduration,"
    "systemautoflag,functionalaccount,funcacctcred,changetime,passwordrule,portnumber,enablepassword,"
    "alternateip,description,domainfuncaccount,boksserveros,linedef,timeout,domainname,oracletype,"
    "oraclesidsn,checkflag,resetflag,releasechangeflag,netbiosname,maxreleaseduration,nonprivfuncflag,"
    "usesslflag,allowfuncreqflag,escalationtime,escalationemail,wykonlyflag,platspecificvalue,"
    "ticketsystemname,requireticketforrequest,requireticketforisa,requireticketforcli,"
    "requireticketforapi,ticketemailnotify,allowisadurationflag,custom1,custom2,"
    "custom3,custom4,custom5,custom6,usesshflag,sshaccount,sshport,sshkey,autodiscoveryprofile,"
    "autodiscoveryexcludelist";
// AddAccount and UpdateAccount share this list; it names both aliasaccessonlyflag and
// ignoresystempoliciesflag, which the account record ties to one value.
const char kAccountList[] =
    "systemname,accountname,password,changefrequency,releaseduration,autoflag,changetime,"
    "nextchangedate,passwordrule,changeserviceflag,useselfflag,minimumapprovers,domainaccountname,"
    "releasenotifyemail,checkflag,resetflag,releasechangeflag,maxreleaseduration,description,"
    "reviewcount,reviewertype,reviewername,escalationtime,escalationemail,lockflag,"
    "blockautochangeflag,simulprivaccreleases,aliasaccessonlyflag,custom1,custom2,custom3,custom4,"
    "custom5,custom6,allowisadurationflag,ticketsystemname,requireticketforrequest,"
    "requireticketforisa,requireticketforcli,requireticketforapi,ticketemailnotify,"
    "overrideaccountability,ignoresystempoliciesflag,restartserviceflag";

// Announces every parameter the command knows and picks the form.
void announceAll(Command& c, int format)
{
    c.setFormat(format);
    std::string all;
    // Joins the command's own parameter list with commas, so the announced set is exactly what the
    // command knows and a named line can include every field that has a value.
    for (const auto& p : c.getClientParams())
        all += (all.empty() ? "" : ",") + p;
    c.setSupportedParameters(all);
}

}  // namespace

TEST(Commands, NamesAndParameterLists)
{
    using Make = std::function<std::unique_ptr<Command>()>;
    // Each entry pairs a factory with the expected command name and comma-separated parameter
    // list; a fresh command is built per case.
    const std::pair<Make, std::pair<const char*, const char*>> cases[] = {
        {[] { return std::make_unique<AddSystemCommand>("s", "a", "p"); }, {"AddSystem", kSystemListA}},
        {[] { return std::make_unique<UpdateSystemCommand>("s"); }, {"UpdateSystem", kSystemListU}},
        {[] { return std::make_unique<DeleteSystemCommand>("s"); }, {"DeleteSystem", "systemname"}},
        {[] { return std::make_unique<TestSystemCommand>("s"); }, {"TestSystem", "systemname"}},
        {[] { return std::make_unique<CheckPasswordCommand>("s", "a"); }, {"CheckPassword", "systemname,accountname"}},
        {[] { return std::make_unique<ForceResetCommand>("s", "a"); }, {"ForceReset", "systemname,accountname"}},
        {[] { return std::make_unique<DeleteAccountCommand>("s", "a"); }, {"DeleteAccount", "systemname,accountname"}},
        {[] { return std::make_unique<AddAccountCommand>("s", "a"); }, {"AddAccount", kAccountList}},
        {[] { return std::make_unique<UpdateAccountCommand>("s", "a"); }, {"UpdateAccount", kAccountList}},
        {[] { return std::make_unique<SetAccessPolicyCommand>("p", "add"); },
         {"SetAccessPolicy",
          "accesspolicyname,action,systemname,accountname,filename,collectionname,username,groupname"}},
        {[] { return std::make_unique<AddPwdRequestCommand>("s", "a", "u", "n"); },
         {"AddPwdRequest",
          "systemname,accountname,forusername,requestimmediateflag,requestedreleasedate,releaseduration,"
          "requestnotes,ticketsystemname,ticketnumber,reasoncode,accesspolicyname"}},
        {[] { return std::make_unique<ApproveCommand>("r", "ok"); }, {"Approve", "requestid,comment"}},
        {[] { return std::make_unique<RetrieveCommand>("s", "a"); },
         {"Retrieve", "systemname,accountname,reason,ticketsystemname,ticketnumber,timerequired,reasontext,"
                      "reasoncode"}},
    };
    // Besides name and parameters, every command must start with no client fields and a timeout of
    // 50.
    for (const auto& [make, expected] : cases) {
        const auto command = make();
        EXPECT_EQ(expected.first, command->getName());
        // Command::splitList turns the expected text into a list, so the comparison runs element
        // by element against getClientParams.
        EXPECT_EQ(Command::splitList(expected.second), command->getClientParams()) << expected.first;
        EXPECT_TRUE(command->getClientFields().empty());
        EXPECT_EQ(50, command->getTimeout());
    }
}

// The display form masks funcacctcred and enablepassword; the record's
// usespecifickey, parentsystem and templateflag have no parameter.
TEST(Commands, SystemCommandsSendEveryFieldUnderItsName)
{
    AddSystemCommand add("x", "y", "z");
    fillEverySystemField(add.getSystem());
    UpdateSystemCommand update("x");
    fillEverySystemField(update.getSystem());
    // newsystemname is set on the command, not through the record, and lands second on both lines,
    // right after systemname.
    update.setNewSystemName("sys2");

    // A reference lets one table drive both commands; each row announces again, so the same object
    // switches format between rows.
    struct Case { Command& command; int format; const char* sent; const char* shown; };
    // Format 1 gives every announced field in list order. Format 0 gives a positional line that
    // stops at platspecificvalue (34 values for AddSystem, 35 with newsystemname for
    // UpdateSystem), so ticket, custom and ssh settings are never sent positionally. changetime
    // goes out as 06:30 though the record holds 06:30:15.
    const Case cases[] = {
        {add, 1,
         "AddSystem --systemname \"sys\" --networkaddress \"10.1.2.3\" --primaryemail \"ops@example.org\" "
         "--platformname \"Linux\" --changefrequency \"30\" --releaseduration \"120\" --systemautoflag \"Y\" "
         "--functionalaccount \"svc\" --funcacctcred \"svcpw\" --changetime \"06:30\" --passwordrule "
         "\"strong\" --portnumber \"2222\" --enablepassword \"enpw\" --alternateip \"10.9.9.9\" --description "
         "\"web server\" --domainfuncaccount \"dsvc\" --boksserveros \"boks\" --linedef \"ld\" --timeout \"45\" "
         "--domainname \"corp\" --oracletype \"sid\" --oraclesidsn \"ORCL\" --checkflag \"N\" --resetflag \"Y\" "
         "--releasechangeflag \"N\" --netbiosname \"WEB01\" --maxreleaseduration \"240\" --nonprivfuncflag "
         "\"Y\" --usesslflag \"N\" --allowfuncreqflag \"Y\" --escalationtime \"5\" --escalationemail "
         "\"esc@example.org\" --wykonlyflag \"N\" --platspecificvalue \"psv\" --ticketsystemname \"tix\" "
         "--requireticketforrequest \"Y\" --requireticketforisa \"N\" --requireticketforcli \"Y\" "
         "--requireticketforapi \"N\" --ticketemailnotify \"tix@example.org\" --templatesystemname \"tmpl\" "
         "--allowisadurationflag \"Y\" --custom1 \"c1\" --custom2 \"c2\" --custom3 \"c3\" --custom4 \"c4\" "
         "--custom5 \"c5\" --custom6 \"c6\" --usesshflag \"Y\" --sshaccount \"sshuser\" --sshport \"22\" "
         "--sshkey \"key\" --autodiscoveryprofile \"adp\" --autodiscoveryexcludelist \"adx\"",
         "AddSystem --systemname \"sys\" --networkaddress \"10.1.2.3\" --primaryemail \"ops@example.org\" "
         "--platformname \"Linux\" --changefrequency \"30\" --releaseduration \"120\" --systemautoflag \"Y\" "
         "--functionalaccount \"svc\" --funcacctcred \"*****\" --changetime \"06:30\" --passwordrule "
         "\"strong\" --portnumber \"2222\" --enablepassword \"*****\" --alternateip \"10.9.9.9\" "
         "--description \"web server\" --domainfuncaccount \"dsvc\" --boksserveros \"boks\" --linedef \"ld\" "
         "--timeout \"45\" --domainname \"corp\" --oracletype \"sid\" --oraclesidsn \"ORCL\" --checkflag \"N\" "
         "--resetflag \"Y\" --releasechangeflag \"N\" --netbiosname \"WEB01\" --maxreleaseduration \"240\" "
         "--nonprivfuncflag \"Y\" --usesslflag \"N\" --allowfuncreqflag \"Y\" --escalationtime \"5\" "
         "--escalationemail \"esc@example.org\" --wykonlyflag \"N\" --platspecificvalue \"psv\" "
         "--ticketsystemname \"tix\" --requireticketforrequest \"Y\" --requireticketforisa \"N\" "
         "--requireticketforcli \"Y\" --requireticketforapi \"N\" --ticketemailnotify \"tix@example.org\" "
         "--templatesystemname \"tmpl\" --allowisadurationflag \"Y\" --custom1 \"c1\" --custom2 \"c2\" "
         "--custom3 \"c3\" --custom4 \"c4\" --custom5 \"c5\" --custom6 \"c6\" --usesshflag \"Y\" --sshaccount "
         "\"sshuser\" --sshport \"22\" --sshkey \"key\" --autodiscoveryprofile \"adp\" "
         "--autodiscoveryexcludelist \"adx\""},
        {add, 0,
         "AddSystem sys,10.1.2.3,ops@example.org,Linux,30,120,Y,svc,svcpw,06:30,strong,2222,enpw,"
         "10.9.9.9,web server,dsvc,boks,ld,45,corp,sid,ORCL,N,Y,N,WEB01,240,Y,N,Y,5,esc@example.org,N,"
         "psv",
         "AddSystem sys,10.1.2.3,ops@example.org,Linux,30,120,Y,svc,*****,06:30,strong,2222,*****,"
         "10.9.9.9,web server,dsvc,boks,ld,45,corp,sid,ORCL,N,Y,N,WEB01,240,Y,N,Y,5,esc@example.org,N,"
         "psv"},
        {update, 1,
         "UpdateSystem --systemname \"sys\" --newsystemname \"sys2\" --networkaddress \"10.1.2.3\" "
         "--primaryemail \"ops@example.org\" --platformname \"Linux\" --changefrequency \"30\" "
         "--releaseduration \"120\" --systemautoflag \"Y\" --functionalaccount \"svc\" --funcacctcred "
         "\"svcpw\" --changetime \"06:30\" --passwordrule \"strong\" --portnumber \"2222\" --enablepassword "
         "\"enpw\" --alternateip \"10.9.9.9\" --description \"web server\" --domainfuncaccount \"dsvc\" "
         "--boksserveros \"boks\" --linedef \"ld\" --timeout \"45\" --domainname \"corp\" --oracletype \"sid\" "
         "--oraclesidsn \"ORCL\" --checkflag \"N\" --resetflag \"Y\" --releasechangeflag \"N\" --netbiosname "
         "\"WEB01\" --maxreleaseduration \"240\" --nonprivfuncflag \"Y\" --usesslflag \"N\" "
         "--allowfuncreqflag \"Y\" --escalationtime \"5\" --escalationemail \"esc@example.org\" "
         "--wykonlyflag \"N\" --platspecificvalue \"psv\" --ticketsystemname \"tix\" "
         "--requireticketforrequest \"Y\" --requireticketforisa \"N\" --requireticketforcli \"Y\" "
         "--requireticketforapi \"N\" --ticketemailnotify \"tix@example.org\" --allowisadurationflag \"Y\" "
         "--custom1 \"c1\" --custom2 \"c2\" --custom3 \"c3\" --custom4 \"c4\" --custom5 \"c5\" --custom6 \"c6\" "
         "--usesshflag \"Y\" --sshaccount \"sshuser\" --sshport \"22\" --sshkey \"key\" "
         "--autodiscoveryprofile \"adp\" --autodiscoveryexcludelist \"adx\"",
         "UpdateSystem --systemname \"sys\" --newsystemname \"sys2\" --networkaddress \"10.1.2.3\" "
         "--primaryemail \"ops@example.org\" --platformname \"Linux\" --changefrequency \"30\" "
         "--releaseduration \"120\" --systemautoflag \"Y\" --functionalaccount \"svc\" --funcacctcred "
         "\"*****\" --changetime \"06:30\" --passwordrule \"strong\" --portnumber \"2222\" --enablepassword "
         "\"*****\" --alternateip \"10.9.9.9\" --description \"web server\" --domainfuncaccount \"dsvc\" "
         "--boksserveros \"boks\" --linedef \"ld\" --timeout \"45\" --domainname \"corp\" --oracletype \"sid\" "
         "--oraclesidsn \"ORCL\" --checkflag \"N\" --resetflag \"Y\" --releasechangeflag \"N\" --netbiosname "
         "\"WEB01\" --maxreleaseduration \"240\" --nonprivfuncflag \"Y\" --usesslflag \"N\" "
         "--allowfuncreqflag \"Y\" --escalationtime \"5\" --escalationemail \"esc@example.org\" "
         "--wykonlyflag \"N\" --platspecificvalue \"psv\" --ticketsystemname \"tix\" "
         "--requireticketforrequest \"Y\" --requireticketforisa \"N\" --requireticketforcli \"Y\" "
         "--requireticketforapi \"N\" --ticketemailnotify \"tix@example.org\" --allowisadurationflag \"Y\" "
         "--custom1 \"c1\" --custom2 \"c2\" --custom3 \"c3\" --custom4 \"c4\" --custom5 \"c5\" --custom6 \"c6\" "
         "--usesshflag \"Y\" --sshaccount \"sshuser\" --sshport \"22\" --sshkey \"key\" "
         "--autodiscoveryprofile \"adp\" --autodiscoveryexcludelist \"adx\""},
        {update, 0,
         "UpdateSystem sys,sys2,10.1.2.3,ops@example.org,Linux,30,120,Y,svc,svcpw,06:30,strong,2222,"
         "enpw,10.9.9.9,web server,dsvc,boks,ld,45,corp,sid,ORCL,N,Y,N,WEB01,240,Y,N,Y,5,"
         "esc@example.org,N,psv",
         "UpdateSystem sys,sys2,10.1.2.3,ops@example.org,Linux,30,120,Y,svc,*****,06:30,strong,2222,"
         "*****,10.9.9.9,web server,dsvc,boks,ld,45,corp,sid,ORCL,N,Y,N,WEB01,240,Y,N,Y,5,"
         "esc@example.org,N,psv"},
    };
    // SCOPED_TRACE tags a failure with command name and format, since each object appears in two
    // rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.getName() + " format " + std::to_string(c.format));
        announceAll(c.command, c.format);
        EXPECT_EQ(c.sent, c.command.getCommandString());
        // The shown line differs from the sent one only where funcacctcred and enablepassword hold
        // *****.
        EXPECT_EQ(c.shown, c.command.getDisplayString());
    }
}

// Every unset field still gets its comma, so values keep their positions on a nearly empty record.
TEST(Commands, SystemCommandsPositionalFormKeepsEveryGap)
{
    AddSystemCommand add("web01", "10.0.0.1", "linux");
    const std::string line = add.getCommandString();
    // The constructor fills slots 1, 2 and 4 (systemname, networkaddress, platformname), leaving
    // primaryemail empty; 3 commas plus 30 trailing ones make 33 commas, or 34 slots.
    EXPECT_EQ("AddSystem web01,10.0.0.1,,linux" + std::string(30, ','), line);
    EXPECT_EQ(33, std::count(line.begin(), line.end(), ','));

    UpdateSystemCommand update("web01");
    update.getSystem().setNetworkAddress("10.0.0.2");
    // UpdateSystem has one more slot, for newsystemname, left empty here: 2 + 32 = 34 commas, 35
    // slots.
    EXPECT_EQ("UpdateSystem web01,,10.0.0.2" + std::string(32, ','), update.getCommandString());
    // Format 2 also gives the named form, and in it unset fields are left out rather than sent
    // empty.
    announceAll(update, 2);
    EXPECT_EQ("UpdateSystem --systemname \"web01\" --networkaddress \"10.0.0.2\"", update.getCommandString());
}

// Both commands send the same line after their names; the display form
// masks the password, and the one policy flag goes out under both of its
// names.
TEST(Commands, AccountCommandsSendEveryFieldUnderItsName)
{
    // Both account commands are checked against the same text after their names, so they must
    // build identical lines from a filled record.
    AddAccountCommand add("x", "y");
    UpdateAccountCommand update("x", "y");
    fillEveryAccountField(add.getAccount());
    fillEveryAccountField(update.getAccount());

    struct Case { int format; const char* sent; const char* shown; };
    // In the named form the password is masked, both policy-flag names show Y from one setter,
    // reviewertype prints Auditor for the number 1, and changetime drops its seconds. The
    // positional form holds 19 values and stops at description; the backslash in the domain
    // account goes out unchanged in both forms.
    const Case cases[] = {
        {1,
         " --systemname \"sys\" --accountname \"root\" --password \"pw\" --changefrequency \"7\" "
         "--releaseduration \"60\" --autoflag \"Y\" --changetime \"22:15\" --nextchangedate \"2016/02/29\" "
         "--passwordrule \"rule\" --changeserviceflag \"Y\" --useselfflag \"N\" --minimumapprovers \"2\" "
         "--domainaccountname \"dom\\acct\" --releasenotifyemail \"rel@example.org\" --checkflag \"Y\" "
         "--resetflag \"N\" --releasechangeflag \"Y\" --maxreleaseduration \"600\" --description \"db owner\" "
         "--reviewcount \"3\" --reviewertype \"Auditor\" --reviewername \"rev\" --escalationtime \"9\" "
         "--escalationemail \"esc@example.org\" --lockflag \"N\" --blockautochangeflag \"Y\" "
         "--simulprivaccreleases \"4\" --aliasaccessonlyflag \"Y\" --custom1 \"c1\" --custom2 \"c2\" "
         "--custom3 \"c3\" --custom4 \"c4\" --custom5 \"c5\" --custom6 \"c6\" --allowisadurationflag \"N\" "
         "--ticketsystemname \"tix\" --requireticketforrequest \"Y\" --requireticketforisa \"N\" "
         "--requireticketforcli \"Y\" --requireticketforapi \"N\" --ticketemailnotify \"tix@example.org\" "
         "--overrideaccountability \"Y\" --ignoresystempoliciesflag \"Y\" --restartserviceflag \"N\"",
         " --systemname \"sys\" --accountname \"root\" --password \"*****\" --changefrequency \"7\" "
         "--releaseduration \"60\" --autoflag \"Y\" --changetime \"22:15\" --nextchangedate \"2016/02/29\" "
         "--passwordrule \"rule\" --changeserviceflag \"Y\" --useselfflag \"N\" --minimumapprovers \"2\" "
         "--domainaccountname \"dom\\acct\" --releasenotifyemail \"rel@example.org\" --checkflag \"Y\" "
         "--resetflag \"N\" --releasechangeflag \"Y\" --maxreleaseduration \"600\" --description \"db owner\" "
         "--reviewcount \"3\" --reviewertype \"Auditor\" --reviewername \"rev\" --escalationtime \"9\" "
         "--escalationemail \"esc@example.org\" --lockflag \"N\" --blockautochangeflag \"Y\" "
         "--simulprivaccreleases \"4\" --aliasaccessonlyflag \"Y\" --custom1 \"c1\" --custom2 \"c2\" "
         "--custom3 \"c3\" --custom4 \"c4\" --custom5 \"c5\" --custom6 \"c6\" --allowisadurationflag \"N\" "
         "--ticketsystemname \"tix\" --requireticketforrequest \"Y\" --requireticketforisa \"N\" "
         "--requireticketforcli \"Y\" --requireticketforapi \"N\" --ticketemailnotify \"tix@example.org\" "
         "--overrideaccountability \"Y\" --ignoresystempoliciesflag \"Y\" --restartserviceflag \"N\""},
        {0,
         " sys,root,pw,7,60,Y,22:15,2016/02/29,rule,Y,N,2,dom\\acct,rel@example.org,Y,N,Y,600,db owner",
         " sys,root,*****,7,60,Y,22:15,2016/02/29,rule,Y,N,2,dom\\acct,rel@example.org,Y,N,Y,600,db "
         "owner"},
    };
    // Each command passes through both formats in turn; announceAll sets the format for every row,
    // so rows don't depend on one another.
    for (Command* command : std::initializer_list<Command*>{&add, &update}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(command->getName() + " format " + std::to_string(c.format));
            announceAll(*command, c.format);
            EXPECT_EQ(command->getName() + c.sent, command->getCommandString());
            EXPECT_EQ(command->getName() + c.shown, command->getDisplayString());
        }
    }
}

TEST(Commands, AccountPasswordIsMaskedOnlyWhenSet)
{
    AddAccountCommand c("sys", "root");
    announceAll(c, 1);
    // Unset fields drop out of the named line, leaving only the two constructor values, and with
    // no password there is nothing to mask.
    EXPECT_EQ("AddAccount --systemname \"sys\" --accountname \"root\"", c.getDisplayString());
    EXPECT_EQ(c.getCommandString(), c.getDisplayString());
    c.setFormat(0);
    // sys, root, an empty password slot, then 16 more commas for 16 more slots: 19 slots in all.
    EXPECT_EQ("AddAccount sys,root," + std::string(16, ','), c.getDisplayString());
    EXPECT_EQ(c.getCommandString(), c.getDisplayString());

    c.getAccount().setPassword("p");
    EXPECT_EQ("AddAccount sys,root,p" + std::string(16, ','), c.getCommandString());
    EXPECT_EQ("AddAccount sys,root,*****" + std::string(16, ','), c.getDisplayString());
    // toString is checked as well, so the raw value must not appear as a field in the log.
    EXPECT_EQ(std::string::npos, c.toString().find(",p,"));

    // A comma would split a positional value, so the sent line is refused; the message names the
    // parameter but neither the value nor the offending character.
    c.getAccount().setPassword("p,q");
    EXPECT_EQ("password value contains a character that cannot be sent",
              thrownMessage<ValidationException>([&] { c.getCommandString(); }))
        << "no part of a secret goes into the message";
}

TEST(Commands, SystemSecretsAreMaskedAndRefusedSafely)
{
    AddSystemCommand c("web01", "10.0.0.1", "cisco");
    announceAll(c, 1);
    c.getSystem().setEnablePassword("en\"pw");
    // A double quote can't be carried in the named form; for a secret the refusal leaves out the
    // character.
    EXPECT_EQ("enablepassword value contains a character that cannot be sent",
              thrownMessage<ValidationException>([&] { c.getCommandString(); }));
    // The display line still builds while the sent line is refused, and it keeps the value masked.
    EXPECT_EQ(std::string::npos, c.getDisplayString().find("en\"pw"));
    // Clearing the enable password leaves description as the only refused value, so its message is
    // the one thrown; for a non-secret field the character is quoted after a colon.
    c.getSystem().setEnablePassword("");
    c.getSystem().setDescription("core \"router\"");
    EXPECT_EQ("description value contains a character that cannot be sent: '\"'",
              thrownMessage<ValidationException>([&] { c.getCommandString(); }));
}

TEST(Commands, AliasFlagGoesOutUnderBothNames)
{
    UpdateAccountCommand c("sys", "root");
    announceAll(c, 1);
    // Setting only this flag puts both parameter names on the line with Y, in list order:
    // aliasaccessonlyflag first.
    c.getAccount().setIgnoreSystemPoliciesFlag(Flag::Yes);
    EXPECT_EQ("UpdateAccount --systemname \"sys\" --accountname \"root\" --aliasaccessonlyflag \"Y\""
              " --ignoresystempoliciesflag \"Y\"",
              c.getCommandString());
}

TEST(Commands, RecordCommandsValidateTheirRecord)
{
    AddSystemCommand addSystem("s", "a", "p");
    UpdateSystemCommand updateSystem("s");
    AddAccountCommand addAccount("s", "a");
    UpdateAccountCommand updateAccount("s", "a");
    // Each record command gets one value outside the inclusive range 0..10080; validate reports it
    // with the field's capitalised name and the value.
    addSystem.getSystem().setReleaseDuration(-1);
    updateSystem.getSystem().setMaxReleaseDuration(10081);
    addAccount.getAccount().setReleaseDuration(20000);
    updateAccount.getAccount().setMaxReleaseDuration(-5);
    const std::pair<Command*, const char*> cases[] = {
        {&addSystem, "ReleaseDuration value of -1 invalid; must be between 0 and 10080."},
        {&updateSystem, "MaxReleaseDuration value of 10081 invalid; must be between 0 and 10080."},
        {&addAccount, "ReleaseDuration value of 20000 invalid; must be between 0 and 10080."},
        {&updateAccount, "MaxReleaseDuration value of -5 invalid; must be between 0 and 10080."},
    };
    for (const auto& [command, message] : cases)
        EXPECT_EQ(message, thrownMessage<ValidationException>([&] { command->validate(); })) << command->getName();
    // A delete command built from just a system name validates without throwing.
    EXPECT_NO_THROW(DeleteSystemCommand("s").validate());
}

TEST(Commands, SimpleCommandLines)
{
    using Make = std::function<std::unique_ptr<Command>()>;
    struct Case { Make make; int format; const char* announced; const char* line; };
    // Format 0 ignores the announced list and always builds the positional line. In the named form
    // only announced parameters appear, in the command's own order (accountname,systemname still
    // puts systemname first), and with nothing announced the line is just the name.
    const Case cases[] = {
        {[] { return std::make_unique<DeleteSystemCommand>("web01"); }, 0, "", "DeleteSystem web01"},
        {[] { return std::make_unique<DeleteSystemCommand>("web01"); }, 1, "systemname", "DeleteSystem --systemname \"web01\""},
        {[] { return std::make_unique<DeleteSystemCommand>("web01"); }, 1, "", "DeleteSystem"},
        {[] { return std::make_unique<TestSystemCommand>("web01"); }, 2, "systemname", "TestSystem --systemname \"web01\""},
        {[] { return std::make_unique<ForceResetCommand>("web01", "root"); }, 0, "", "ForceReset web01,root"},
        {[] { return std::make_unique<DeleteAccountCommand>("web01", "root"); }, 1, "accountname,systemname",
         "DeleteAccount --systemname \"web01\" --accountname \"root\""},
        {[] { return std::make_unique<ApproveCommand>("1-42", "ok"); }, 0, "", "Approve 1-42,ok"},
        {[] { return std::make_unique<ApproveCommand>("1-42", "ok"); }, 1, "requestid,comment",
         "Approve --requestid \"1-42\" --comment \"ok\""},
    };
    for (const auto& c : cases) {
        const auto command = c.make();
        command->setFormat(c.format);
        command->setSupportedParameters(c.announced);
        EXPECT_EQ(c.line, command->getCommandString());
        // None of these commands holds a secret, so the display line matches the sent one.
        EXPECT_EQ(c.line, command->getDisplayString());
    }
}

TEST(Commands, NamedOnlyCommandsIgnoreTheFormat)
{
    SetAccessPolicyCommand policy("pol", "add");
    policy.setSystemName("web01");
    policy.setAccountName("root");
    policy.setUserName("alice");
    policy.setGroupName("ops");
    // Format 0 is set, yet the named form is built; unset parameters such as filename and
    // collectionname are left out.
    announceAll(policy, 0);
    EXPECT_EQ("SetAccessPolicy --accesspolicyname \"pol\" --action \"add\" --systemname \"web01\""
              " --accountname \"root\" --username \"alice\" --groupname \"ops\"",
              policy.getCommandString());

    AddPwdRequestCommand request("web01", "root", "alice", "maintenance");
    announceAll(request, 0);
    EXPECT_EQ("AddPwdRequest --systemname \"web01\" --accountname \"root\" --forusername \"alice\""
              " --requestnotes \"maintenance\"",
              request.getCommandString());
    request.setRequestImmediateFlag(Flag::No);
    // The date-time carries 250 milliseconds that the line drops: it is sent as 2015/03/09
    // 08:05:01.
    request.setRequestedReleaseDate(DateTimeValue(2015, 3, 9, 8, 5, 1, 250));
    request.setReleaseDuration(90);
    request.setTicketSystemName("tix");
    request.setTicketNumber("T-1");
    request.setReasonCode("R2");
    request.setAccessPolicyName("pol");
    EXPECT_EQ("AddPwdRequest --systemname \"web01\" --accountname \"root\" --forusername \"alice\""
              " --requestimmediateflag \"N\" --requestedreleasedate \"2015/03/09 08:05:01\""
              " --releaseduration \"90\" --requestnotes \"maintenance\" --ticketsystemname \"tix\""
              " --ticketnumber \"T-1\" --reasoncode \"R2\" --accesspolicyname \"pol\"",
              request.getCommandString());
    // The reply's second tab field becomes the result id.
    request.processResponse("0\t77\tRequest added\n");
    EXPECT_EQ("77", request.getResult()->getId());
}

TEST(Commands, RecordCommandsReturnIds)
{
    AddSystemCommand c("web01", "10.0.0.1", "linux");
    // A success reply splits on tabs into rc 0, id 1-7 and message System added; the trailing
    // newline is not kept in the message.
    c.processResponse("0\t1-7\tSystem added\n");
    EXPECT_EQ("1-7", c.getResult()->getId());
    EXPECT_EQ("System added", c.getResult()->getMessage());
}

TEST(Commands, RetrieveLines)
{
    // Positional Retrieve has four slots: system, account, time required and reason.
    RetrieveCommand c("web01", "root", "This is my comment");
    EXPECT_EQ("Retrieve web01,root,,This is my comment", c.getCommandString());
    c.setTimeRequired(30);
    c.setTicketSystemName("tix");
    c.setTicketNumber("T-9");
    c.setReasonCode("R1");
    // The ticket fields and reason code set above don't appear positionally, only the time
    // required fills its slot.
    EXPECT_EQ("Retrieve web01,root,30,This is my comment", c.getCommandString());
    announceAll(c, 1);
    // In the named form the single reason goes out twice, as --reason and as --reasontext.
    EXPECT_EQ("Retrieve --systemname \"web01\" --accountname \"root\" --reason \"This is my comment\""
              " --ticketsystemname \"tix\" --ticketnumber \"T-9\" --timerequired \"30\""
              " --reasontext \"This is my comment\" --reasoncode \"R1\"",
              c.getCommandString());
    // Without a reason both trailing slots stay empty but their commas remain.
    EXPECT_EQ("Retrieve web01,root,,", RetrieveCommand("web01", "root").getCommandString());
}

TEST(Commands, RetrieveKeepsThePasswordOutOfTheLog)
{
    RetrieveCommand c("web01", "root", "why");
    EXPECT_EQ("", c.getPassword());
    // On rc 0 the second tab field is both the password and the message; later fields are dropped.
    c.processResponse("0\tS3cr3t pw\textra\tfields\n");
    EXPECT_EQ("S3cr3t pw", c.getPassword());
    EXPECT_EQ("S3cr3t pw", c.getResult()->getMessage());
    // toString masks the password with ten asterisks for a nine-character value.
    EXPECT_EQ("CommandString: Retrieve web01,root,,why\nCommandTimeout: 50\nResult: rc=0,password=**********\n",
              c.toString());

    // A non-zero rc clears the earlier password; the message keeps everything after the first tab,
    // newline included, and toString prints it as is.
    c.processResponse("12\tAccess denied\n");
    EXPECT_EQ("", c.getPassword());
    EXPECT_EQ(12, c.getResult()->getRc());
    EXPECT_EQ("Access denied\n", c.getResult()->getMessage());
    EXPECT_EQ("CommandString: Retrieve web01,root,,why\nCommandTimeout: 50\nResult: rc=12,msg=Access denied\n\n",
              c.toString());

    // An unparseable reply gives rc -1 and still leaves no password.
    c.processResponse("garbage");
    EXPECT_EQ(-1, c.getResult()->getRc());
    EXPECT_EQ("", c.getPassword());
}
