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

#include "tests/ruxapilib/ThrownMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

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
const char kAccountList[] =
    "systemname,accountname,password,changefrequency,releaseduration,autoflag,changetime,"
    "nextchangedate,passwordrule,changeserviceflag,useselfflag,minimumapprovers,domainaccountname,"
    "releasenotifyemail,checkflag,resetflag,releasechangeflag,maxreleaseduration,description,"
    "reviewcount,reviewertype,reviewername,escalationtime,escalationemail,lockflag,"
    "blockautochangeflag,simulprivaccreleases,aliasaccessonlyflag,custom1,custom2,custom3,custom4,"
    "custom5,custom6,allowisadurationflag,ticketsystemname,requireticketforrequest,"
    "requireticketforisa,requireticketforcli,requireticketforapi,ticketemailnotify,"
    "overrideaccountability,ignoresystempoliciesflag,restartserviceflag";

// Every record field set to a value of its own; the pairs name the
// parameter each value must go out under, in AddSystem's index order.
Pairs fillSystem(QURVSystem& s)
{
    s.setSystemName("sys");
    s.setNetworkAddress("10.1.2.3");
    s.setPrimaryEmail("ops@example.org");
    s.setPlatformName("Linux");
    s.setChangeFreq(30);
    s.setReleaseDuration(120);
    s.setSystemAutoFl(Flag::Yes);
    s.setFunctionalAccount("svc");
    s.setFunctionalAcctCredentials("svcpw");
    s.setChangeTime(DateTimeValue(6, 30, 15, 0));
    s.setPasswordRule("strong");
    s.setPortNumber(2222);
    s.setEnablePassword("enpw");
    s.setAlternateIp("10.9.9.9");
    s.setDescription("web server");
    s.setDomainFunctionalAccount("dsvc");
    s.setDomainPlatformOs("boks");
    s.setLinedef("ld");
    s.setTimeout(45);
    s.setDomainName("corp");
    s.setOracleType("sid");
    s.setOracleSidSn("ORCL");
    s.setCheckFl(Flag::No);
    s.setResetFl(Flag::Yes);
    s.setReleaseChgFl(Flag::No);
    s.setNetbiosName("WEB01");
    s.setMaxReleaseDuration(240);
    s.setNonPrivFuncFl(Flag::Yes);
    s.setUseSslFl(Flag::No);
    s.setAllowFuncReqFl(Flag::Yes);
    s.setEscalationTime(5);
    s.setEscalationEmail("esc@example.org");
    s.setWykOnlyFl(Flag::No);
    s.setPlatSpecificValue("psv");
    s.setTicketSystemName("tix");
    s.setRequireTicketForRequest(Flag::Yes);
    s.setRequireTicketForISA(Flag::No);
    s.setRequireTicketForCLI(Flag::Yes);
    s.setRequireTicketForAPI(Flag::No);
    s.setTicketEmailNotify("tix@example.org");
    s.setTemplateSystemName("tmpl");
    s.setAllowISADurationFlag(Flag::Yes);
    s.setCustom1("c1");
    s.setCustom2("c2");
    s.setCustom3("c3");
    s.setCustom4("c4");
    s.setCustom5("c5");
    s.setCustom6("c6");
    s.setUseSshFlag(Flag::Yes);
    s.setSshAccount("sshuser");
    s.setSshPort(22);
    s.setSshKey("key");
    s.setAutoDiscoveryProfile("adp");
    s.setAutoDiscoveryExcludeList("adx");
    // Never sent: their values must not show up anywhere.
    s.setUseSpecificKey("NEVER1");
    s.setParentSystem("NEVER2");
    s.setTemplateFlag("NEVER3");
    return {{"systemname", "sys"}, {"networkaddress", "10.1.2.3"}, {"primaryemail", "ops@example.org"},
            {"platformname", "Linux"}, {"changefrequency", "30"}, {"releaseduration", "120"},
            {"systemautoflag", "Y"}, {"functionalaccount", "svc"}, {"funcacctcred", "svcpw"},
            {"changetime", "06:30"}, {"passwordrule", "strong"}, {"portnumber", "2222"},
            {"enablepassword", "enpw"}, {"alternateip", "10.9.9.9"}, {"description", "web server"},
            {"domainfuncaccount", "dsvc"}, {"boksserveros", "boks"}, {"linedef", "ld"}, {"timeout", "45"},
            {"domainname", "corp"}, {"oracletype", "sid"}, {"oraclesidsn", "ORCL"}, {"checkflag", "N"},
            {"resetflag", "Y"}, {"releasechangeflag", "N"}, {"netbiosname", "WEB01"},
            {"maxreleaseduration", "240"}, {"nonprivfuncflag", "Y"}, {"usesslflag", "N"},
            {"allowfuncreqflag", "Y"}, {"escalationtime", "5"}, {"escalationemail", "esc@example.org"},
            {"wykonlyflag", "N"}, {"platspecificvalue", "psv"}, {"ticketsystemname", "tix"},
            {"requireticketforrequest", "Y"}, {"requireticketforisa", "N"}, {"requireticketforcli", "Y"},
            {"requireticketforapi", "N"}, {"ticketemailnotify", "tix@example.org"},
            {"templatesystemname", "tmpl"}, {"allowisadurationflag", "Y"}, {"custom1", "c1"},
            {"custom2", "c2"}, {"custom3", "c3"}, {"custom4", "c4"}, {"custom5", "c5"}, {"custom6", "c6"},
            {"usesshflag", "Y"}, {"sshaccount", "sshuser"}, {"sshport", "22"}, {"sshkey", "key"},
            {"autodiscoveryprofile", "adp"}, {"autodiscoveryexcludelist", "adx"}};
}

Pairs fillAccount(Account& a)
{
    a.setPassword("pw");
    a.setChangeFreq(7);
    a.setReleaseDuration(60);
    a.setAccountAutoFl("Y");
    a.setChangeTime(DateTimeValue(22, 15, 0, 0));
    a.setNextChangeDt(DateTimeValue(2016, 2, 29));
    a.setPasswordRule("rule");
    a.setChgSvcFl(Flag::Yes);
    a.setUseSelfFl(Flag::No);
    a.setMinApprovers(2);
    a.setDomainAcctName("dom\\acct");
    a.setRelNotifyEmail("rel@example.org");
    a.setCheckFl(Flag::Yes);
    a.setResetFl(Flag::No);
    a.setReleaseChgFl(Flag::Yes);
    a.setMaxReleaseDuration(600);
    a.setDescription("db owner");
    a.setReviewCount(3);
    a.setReviewerType(1);
    a.setReviewerName("rev");
    a.setEscalationTime(9);
    a.setEscalationEmail("esc@example.org");
    a.setLockFlag(Flag::No);
    a.setBlockAutoChangeFlag(Flag::Yes);
    a.setSimulPrivAccReleases(4);
    a.setIgnoreSystemPoliciesFlag(Flag::Yes);
    a.setCustom1("c1");
    a.setCustom2("c2");
    a.setCustom3("c3");
    a.setCustom4("c4");
    a.setCustom5("c5");
    a.setCustom6("c6");
    a.setAllowIsaDurationFlag(Flag::No);
    a.setTicketSystemName("tix");
    a.setRequireTicketForRequest(Flag::Yes);
    a.setRequireTicketForIsa(Flag::No);
    a.setRequireTicketForCli(Flag::Yes);
    a.setRequireTicketForApi(Flag::No);
    a.setTicketEmailNotify("tix@example.org");
    a.setSystemTemplateFlag("NEVER");
    a.setOverrideAccountability(Flag::Yes);
    a.setRestartServiceFlag(Flag::No);
    return {{"systemname", "sys"}, {"accountname", "root"}, {"password", "pw"}, {"changefrequency", "7"},
            {"releaseduration", "60"}, {"autoflag", "Y"}, {"changetime", "22:15"},
            {"nextchangedate", "2016/02/29"}, {"passwordrule", "rule"}, {"changeserviceflag", "Y"},
            {"useselfflag", "N"}, {"minimumapprovers", "2"}, {"domainaccountname", "dom\\acct"},
            {"releasenotifyemail", "rel@example.org"}, {"checkflag", "Y"}, {"resetflag", "N"},
            {"releasechangeflag", "Y"}, {"maxreleaseduration", "600"}, {"description", "db owner"},
            {"reviewcount", "3"}, {"reviewertype", "Auditor"}, {"reviewername", "rev"},
            {"escalationtime", "9"}, {"escalationemail", "esc@example.org"}, {"lockflag", "N"},
            {"blockautochangeflag", "Y"}, {"simulprivaccreleases", "4"}, {"aliasaccessonlyflag", "Y"},
            {"custom1", "c1"}, {"custom2", "c2"}, {"custom3", "c3"}, {"custom4", "c4"}, {"custom5", "c5"},
            {"custom6", "c6"}, {"allowisadurationflag", "N"}, {"ticketsystemname", "tix"},
            {"requireticketforrequest", "Y"}, {"requireticketforisa", "N"}, {"requireticketforcli", "Y"},
            {"requireticketforapi", "N"}, {"ticketemailnotify", "tix@example.org"},
            {"overrideaccountability", "Y"}, {"ignoresystempoliciesflag", "Y"}, {"restartserviceflag", "N"}};
}

std::string joinedNames(const Pairs& pairs)
{
    std::string text;
    for (const auto& p : pairs)
        text += (text.empty() ? "" : ",") + p.first;
    return text;
}

std::string namedLine(const std::string& operation, const Pairs& pairs)
{
    std::string text = operation;
    for (const auto& [name, value] : pairs)
        if (!value.empty())
            text += " --" + name + " \"" + value + "\"";
    return text;
}

std::string positionalLine(const std::string& operation, const Pairs& pairs, std::size_t count)
{
    std::string text = operation + " ";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? "," : "") + pairs[i].second;
    return text;
}

// Announces every parameter the command knows and picks the form.
void announceAll(Command& c, int format)
{
    c.setFormat(format);
    std::string all;
    for (const auto& p : c.getClientParams())
        all += (all.empty() ? "" : ",") + p;
    c.setSupportedParameters(all);
}

Pairs masked(Pairs pairs, std::initializer_list<const char*> secrets)
{
    for (auto& p : pairs)
        if (std::find(secrets.begin(), secrets.end(), p.first) != secrets.end() && !p.second.empty())
            p.second = "*****";
    return pairs;
}

}  // namespace

TEST(Commands, NamesAndParameterLists)
{
    using Make = std::function<std::unique_ptr<Command>()>;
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
    for (const auto& [make, expected] : cases) {
        const auto command = make();
        EXPECT_EQ(expected.first, command->getName());
        EXPECT_EQ(Command::splitList(expected.second), command->getClientParams()) << expected.first;
        EXPECT_TRUE(command->getClientFields().empty());
        EXPECT_EQ(50, command->getTimeout());
    }
}

TEST(Commands, SystemCommandsSendEveryFieldUnderItsName)
{
    AddSystemCommand add("x", "y", "z");
    const Pairs addPairs = fillSystem(add.getSystem());
    ASSERT_EQ(kSystemListA, joinedNames(addPairs)) << "the fixture follows the parameter table";

    UpdateSystemCommand update("x");
    Pairs updatePairs = fillSystem(update.getSystem());
    update.setNewSystemName("sys2");
    updatePairs.insert(updatePairs.begin() + 1, {"newsystemname", "sys2"});
    updatePairs.erase(std::find_if(updatePairs.begin(), updatePairs.end(),
                                   [](const auto& p) { return p.first == "templatesystemname"; }));
    ASSERT_EQ(kSystemListU, joinedNames(updatePairs));

    const auto secrets = {"funcacctcred", "enablepassword"};
    struct Case { Command& command; const Pairs& pairs; std::size_t positional; };
    const Case cases[] = {{add, addPairs, 34}, {update, updatePairs, 35}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.getName());
        announceAll(c.command, 1);
        EXPECT_EQ(namedLine(c.command.getName(), c.pairs), c.command.getCommandString());
        EXPECT_EQ(namedLine(c.command.getName(), masked(c.pairs, secrets)), c.command.getDisplayString());
        c.command.setFormat(0);
        EXPECT_EQ(positionalLine(c.command.getName(), c.pairs, c.positional), c.command.getCommandString());
        EXPECT_EQ(positionalLine(c.command.getName(), masked(c.pairs, secrets), c.positional),
                  c.command.getDisplayString());
        EXPECT_EQ(std::string::npos, c.command.getCommandString().find("NEVER"));
    }
}

TEST(Commands, SystemCommandsPositionalFormKeepsEveryGap)
{
    AddSystemCommand add("web01", "10.0.0.1", "linux");
    const std::string line = add.getCommandString();
    EXPECT_EQ("AddSystem web01,10.0.0.1,,linux" + std::string(30, ','), line);
    EXPECT_EQ(33, std::count(line.begin(), line.end(), ','));

    UpdateSystemCommand update("web01");
    update.getSystem().setNetworkAddress("10.0.0.2");
    EXPECT_EQ("UpdateSystem web01,,10.0.0.2" + std::string(32, ','), update.getCommandString());
    announceAll(update, 2);
    EXPECT_EQ("UpdateSystem --systemname \"web01\" --networkaddress \"10.0.0.2\"", update.getCommandString());
}

TEST(Commands, AccountCommandsSendEveryFieldUnderItsName)
{
    AddAccountCommand add("sys", "root");
    UpdateAccountCommand update("sys", "root");
    const Pairs pairs = fillAccount(add.getAccount());
    fillAccount(update.getAccount());
    ASSERT_EQ(kAccountList, joinedNames(pairs));

    for (Command* c : std::initializer_list<Command*>{&add, &update}) {
        SCOPED_TRACE(c->getName());
        announceAll(*c, 1);
        EXPECT_EQ(namedLine(c->getName(), pairs), c->getCommandString());
        EXPECT_EQ(namedLine(c->getName(), masked(pairs, {"password"})), c->getDisplayString());
        c->setFormat(0);
        EXPECT_EQ(positionalLine(c->getName(), pairs, 19), c->getCommandString());
        EXPECT_EQ(positionalLine(c->getName(), masked(pairs, {"password"}), 19), c->getDisplayString());
    }
}

TEST(Commands, AccountPasswordIsMaskedOnlyWhenSet)
{
    AddAccountCommand c("sys", "root");
    announceAll(c, 1);
    EXPECT_EQ("AddAccount --systemname \"sys\" --accountname \"root\"", c.getDisplayString());
    EXPECT_EQ(c.getCommandString(), c.getDisplayString());
    c.setFormat(0);
    EXPECT_EQ("AddAccount sys,root," + std::string(16, ','), c.getDisplayString());
    EXPECT_EQ(c.getCommandString(), c.getDisplayString());

    c.getAccount().setPassword("p");
    EXPECT_EQ("AddAccount sys,root,p" + std::string(16, ','), c.getCommandString());
    EXPECT_EQ("AddAccount sys,root,*****" + std::string(16, ','), c.getDisplayString());
    EXPECT_EQ(std::string::npos, c.toString().find(",p,"));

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
    EXPECT_EQ("enablepassword value contains a character that cannot be sent",
              thrownMessage<ValidationException>([&] { c.getCommandString(); }));
    EXPECT_EQ(std::string::npos, c.getDisplayString().find("en\"pw"));
    c.getSystem().setEnablePassword("");
    c.getSystem().setDescription("core \"router\"");
    EXPECT_EQ("description value contains a character that cannot be sent: '\"'",
              thrownMessage<ValidationException>([&] { c.getCommandString(); }));
}

TEST(Commands, AliasFlagGoesOutUnderBothNames)
{
    UpdateAccountCommand c("sys", "root");
    announceAll(c, 1);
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
    addSystem.getSystem().setReleaseDuration(-1);
    updateSystem.getSystem().setMaxReleaseDuration(10081);
    addAccount.getAccount().setReleaseDuration(20000);
    updateAccount.getAccount().setMaxReleaseDuration(-5);
    for (Command* c : std::initializer_list<Command*>{&addSystem, &updateSystem, &addAccount, &updateAccount})
        EXPECT_THROW(c->validate(), ValidationException) << c->getName();
    EXPECT_NO_THROW(DeleteSystemCommand("s").validate());
}

TEST(Commands, SimpleCommandLines)
{
    using Make = std::function<std::unique_ptr<Command>()>;
    struct Case { Make make; int format; const char* announced; const char* line; };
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
    request.processResponse("0\t77\tRequest added\n");
    EXPECT_EQ("77", request.getResult()->getId());
}

TEST(Commands, RecordCommandsReturnIds)
{
    AddSystemCommand c("web01", "10.0.0.1", "linux");
    c.processResponse("0\t1-7\tSystem added\n");
    EXPECT_EQ("1-7", c.getResult()->getId());
    EXPECT_EQ("System added", c.getResult()->getMessage());
}

TEST(Commands, RetrieveLines)
{
    RetrieveCommand c("web01", "root", "This is my comment");
    EXPECT_EQ("Retrieve web01,root,,This is my comment", c.getCommandString());
    c.setTimeRequired(30);
    c.setTicketSystemName("tix");
    c.setTicketNumber("T-9");
    c.setReasonCode("R1");
    EXPECT_EQ("Retrieve web01,root,30,This is my comment", c.getCommandString());
    announceAll(c, 1);
    EXPECT_EQ("Retrieve --systemname \"web01\" --accountname \"root\" --reason \"This is my comment\""
              " --ticketsystemname \"tix\" --ticketnumber \"T-9\" --timerequired \"30\""
              " --reasontext \"This is my comment\" --reasoncode \"R1\"",
              c.getCommandString());
    EXPECT_EQ("Retrieve web01,root,,", RetrieveCommand("web01", "root").getCommandString());
}

TEST(Commands, RetrieveKeepsThePasswordOutOfTheLog)
{
    RetrieveCommand c("web01", "root", "why");
    EXPECT_EQ("", c.getPassword());
    c.processResponse("0\tS3cr3t pw\textra\tfields\n");
    EXPECT_EQ("S3cr3t pw", c.getPassword());
    EXPECT_EQ("S3cr3t pw", c.getResult()->getMessage());
    EXPECT_EQ("CommandString: Retrieve web01,root,,why\nCommandTimeout: 50\nResult: rc=0,password=**********\n",
              c.toString());

    c.processResponse("12\tAccess denied\n");
    EXPECT_EQ("", c.getPassword());
    EXPECT_EQ(12, c.getResult()->getRc());
    EXPECT_EQ("Access denied\n", c.getResult()->getMessage());
    EXPECT_EQ("CommandString: Retrieve web01,root,,why\nCommandTimeout: 50\nResult: rc=12,msg=Access denied\n\n",
              c.toString());

    c.processResponse("garbage");
    EXPECT_EQ(-1, c.getResult()->getRc());
    EXPECT_EQ("", c.getPassword());
}
