#include "ruxapilib/Account.h"
#include "ruxapilib/QURVSystem.h"
#include "ruxapilib/Validation.h"
#include "ruxapilib/ValidationException.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

std::string validationFailure(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ValidationException& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(QURVSystem, FreshRecordPrintsEveryKeyEmpty)
{
    EXPECT_EQ("SYSTEMNAME=,networkaddress=,primaryemail=,platformname=,changefreq=,releaseduration=,"
              "systemautofl=,functionalaccount=,functionalacctcredentials=,usespecifickey=,changetime=,"
              "passwordrule=,portnumber=,enablepassword=,alternateip=,description=,"
              "domainfunctionalaccount=,domainplatformos=,linedef=,timeout=,domainname=,parentsystem=,"
              "oracletype=,oraclesidsn=,checkfl=,resetfl=,releasechgfl=,getnetbiosname=,"
              "maxreleaseduration=,nonprivfuncfl=,usesslfl=,allowfuncreqfl=,escalationtime=,"
              "escalationemail=,wykOnlyFl=,platSpecificValue=,ticketSystemName=,"
              "requireTicketForRequest=,requireTicketForISA=,requireTicketForCLI=,requireTicketForAPI=,"
              "ticketEmailNotify=,templateSystemName=,templateFlag=,allowISADurationFlag=,custom1=,"
              "custom2=,custom3=,custom4=,custom5=,custom6=,useSshFlag=,sshAccount=,sshPort=,sshKey=,"
              "autoDiscoveryProfile=,autoDiscoveryExcludeList=",
              QURVSystem().toString());
}

TEST(QURVSystem, PrintsValuesAndMasksCredentials)
{
    QURVSystem s;
    s.setSystemName("web01");
    s.setFunctionalAcctCredentials("s3cret");
    s.setEnablePassword("en4ble");
    s.setChangeTime(DateTimeValue(7, 5, 9, 0));
    s.setNetbiosName("WEB");
    s.setMaxReleaseDuration(60);
    s.setSystemAutoFl(Flag::Yes);
    s.setSshPort(2222);
    s.setAutoDiscoveryExcludeList("last");
    const std::string text = s.toString();
    for (const char* piece : {"SYSTEMNAME=web01,", ",functionalacctcredentials=*****,", ",enablepassword=*****,",
                              ",changetime=07:05:09,", ",getnetbiosname=WEB,maxreleaseduration=60,nonprivfuncfl=,",
                              ",systemautofl=Y,", ",sshPort=2222,", ",autoDiscoveryExcludeList=last"})
        EXPECT_NE(std::string::npos, text.find(piece)) << piece << " in " << text;
    EXPECT_EQ(std::string::npos, text.find("s3cret"));
    EXPECT_EQ(std::string::npos, text.find("en4ble"));
}

TEST(Account, FreshRecordPrintsEveryKeyEmpty)
{
    EXPECT_EQ("SYSTEMNAME=,ACCOUNTNAME=,password=,changefreq=,releaseduration=,accountautoFl=,changetime=,"
              "nextchangedt=,passwordrule=,chgsvcfl=,useselffl=,minapprovers=,domainacctname=,"
              "relnotifyemail=,checkfl=,resetfl=,releasechgfl=,maxreleaseduration=,description=,"
              "reviewcount=,reviewertype=,reviewername=,escalationtime=,escalationemail=,lockflag=,"
              "blockautochangeflag=,simulprivaccreleases=,aliasaccessonlyflag=,ignoresystempoliciesflag=,"
              "custom1=,custom2=,custom3=,custom4=,custom5=,custom6=,allowisadurationflag=,"
              "ticketsystemname=,requireticketforrequest=,requireticketforisa=,requireticketforcli=,"
              "requireticketforapi=,ticketemailnotify=,systemtemplateflag=,overrideaccountability=,"
              "restartserviceflag=",
              Account().toString());
}

TEST(Account, PrintsValuesAndMasksThePassword)
{
    Account a;
    a.setPassword("hunter2");
    a.setChangeTime(DateTimeValue(23, 59, 30, 0));
    a.setNextChangeDt(DateTimeValue(2016, 2, 29));
    a.setAliasAccessOnlyFlag(Flag::Yes);
    const std::string text = a.toString();
    for (const char* piece : {",password=*****,", ",changetime=23:59,", ",nextchangedt=2016/02/29,",
                              ",aliasaccessonlyflag=Y,ignoresystempoliciesflag=Y,"})
        EXPECT_NE(std::string::npos, text.find(piece)) << piece << " in " << text;
    EXPECT_EQ(std::string::npos, text.find("hunter2"));
    EXPECT_EQ(Flag(Flag::Yes), a.getIgnoreSystemPoliciesFlag()) << "one flag behind two names";
    a.setIgnoreSystemPoliciesFlag(Flag::No);
    EXPECT_EQ(Flag(Flag::No), a.getAliasAccessOnlyFlag());
}

TEST(Account, ReviewerTypeFromNumber)
{
    Account a;
    const std::pair<int, const char*> cases[] = {{0, "Any"}, {1, "Auditor"}, {2, "User"}, {3, "Group"},
                                                 {4, "Group"}, {-1, "Group"}};
    for (const auto& [number, text] : cases) {
        a.setReviewerType(number);
        EXPECT_EQ(text, a.getReviewerType()) << number;
    }
}

TEST(Records, ValidateReleaseDurations)
{
    const OptionalInt unset;
    struct Case { OptionalInt release, max; const char* message; };
    const Case cases[] = {
        {unset, 10080, ""},
        {0, 0, ""},
        {-1, unset, "ReleaseDuration value of -1 invalid; must be between 0 and 10080."},
        {20000, 20000, "ReleaseDuration value of 20000 invalid; must be between 0 and 10080."},
        {10080, 10081, "MaxReleaseDuration value of 10081 invalid; must be between 0 and 10080."},
    };
    for (const auto& c : cases) {
        QURVSystem s;
        s.setReleaseDuration(c.release);
        s.setMaxReleaseDuration(c.max);
        Account a;
        a.setReleaseDuration(c.release);
        a.setMaxReleaseDuration(c.max);
        EXPECT_EQ(c.message, validationFailure([&] { s.validate(); }));
        EXPECT_EQ(c.message, validationFailure([&] { a.validate(); }));
    }
}

TEST(Records, SharedChecks)
{
    struct Case { std::function<void()> check; const char* message; };
    const std::vector<std::string> reviewers = {"Group", "User", "Auditor"};
    const Case cases[] = {
        {[] { checkIntRange("Port", 65536, 1, 65535); }, "Port value of 65536 invalid; must be between 1 and 65535."},
        {[] { checkIntRange("Port", 22, 1, 65535); }, ""},
        {[] { checkOptionalIntRange("Count", OptionalInt(), 1, 9, false); },
         "Count value of NULL invalid; must be a number between 1 and 9."},
        {[] { checkOptionalIntRange("Count", OptionalInt(), 1, 9, true); }, ""},
        {[] { checkOptionalIntRange("Count", 0, 1, 9, true); }, "Count value of 0 invalid; must be between 1 and 9."},
        {[] { checkNumericTextRange("Port", "22x", 1, 65535, false); }, ""},
        {[] { checkNumericTextRange("Port", "", 1, 65535, true); }, ""},
        {[] { checkNumericTextRange("Port", "", 1, 65535, false); },
         "Port value of \"\" invalid; must be a number between 1 and 65535."},
        {[] { checkNumericTextRange("Port", "ssh", 1, 65535, true); },
         "Port value of \"ssh\" invalid; must be a number between 1 and 65535."},
        {[] { checkNumericTextRange("Port", "0", 1, 65535, true); }, "Port value of 0 invalid; must be between 1 and 65535."},
        {[&] { checkChoice("ReviewerType", "user", reviewers); }, ""},
        {[&] { checkChoice("ReviewerType", "admin", reviewers); },
         "ReviewerType value of \"admin\" invalid; must be one of \"Group\",\"User\",\"Auditor\"."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, validationFailure(c.check));
}
