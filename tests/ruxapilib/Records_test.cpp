/*
 * Tests the records' log strings and validation: toString on fresh and fully filled QURVSystem and
 * Account records, the shared policy flag and reviewer-type mapping on Account, the
 * release-duration range both records enforce, and the standalone check helpers. validationFailure
 * turns each call into text: the ValidationException message, or an empty string when the call
 * passed, so every case compares one string.
 */
#include "ruxapilib/Account.h"
#include "ruxapilib/QURVSystem.h"
#include "ruxapilib/Validation.h"
#include "ruxapilib/ValidationException.h"

#include "tests/ruxapilib/FilledRecords.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Any exception other than ValidationException escapes and fails the test.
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
    // Every key is present even when unset, with nothing after the =. The keys use the record's
    // own names and case (SYSTEMNAME, getnetbiosname, wykOnlyFl), not the command parameter names.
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

// The log keys are the appliance's, not the parameter names; the change time
// shows its seconds; the credentials are masked.
TEST(QURVSystem, PrintsEveryValueAndMasksCredentials)
{
    QURVSystem s;
    fillEverySystemField(s);
    // Unlike the command lines, the log keeps changetime's seconds and includes usespecifickey,
    // parentsystem and templateflag.
    EXPECT_EQ("SYSTEMNAME=sys,networkaddress=10.1.2.3,primaryemail=ops@example.org,platformname=Linux,"
              "changefreq=30,releaseduration=120,systemautofl=Y,functionalaccount=svc,"
              "functionalacctcredentials=*****,usespecifickey=usk,changetime=06:30:15,passwordrule=strong,"
              "portnumber=2222,enablepassword=*****,alternateip=10.9.9.9,description=web server,"
              "domainfunctionalaccount=dsvc,domainplatformos=boks,linedef=ld,timeout=45,domainname=corp,"
              "parentsystem=parent,oracletype=sid,oraclesidsn=ORCL,checkfl=N,resetfl=Y,releasechgfl=N,"
              "getnetbiosname=WEB01,maxreleaseduration=240,nonprivfuncfl=Y,usesslfl=N,allowfuncreqfl=Y,"
              "escalationtime=5,escalationemail=esc@example.org,wykOnlyFl=N,platSpecificValue=psv,"
              "ticketSystemName=tix,requireTicketForRequest=Y,requireTicketForISA=N,requireTicketForCLI=Y,"
              "requireTicketForAPI=N,ticketEmailNotify=tix@example.org,templateSystemName=tmpl,"
              "templateFlag=tflag,allowISADurationFlag=Y,custom1=c1,custom2=c2,custom3=c3,custom4=c4,"
              "custom5=c5,custom6=c6,useSshFlag=Y,sshAccount=sshuser,sshPort=22,sshKey=key,"
              "autoDiscoveryProfile=adp,autoDiscoveryExcludeList=adx",
              s.toString());
}

TEST(Account, FreshRecordPrintsEveryKeyEmpty)
{
    // ACCOUNTNAME is upper case like SYSTEMNAME, and both names of the policy flag get their own
    // key.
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

// The policy flag shows under both of its names; the password is masked.
TEST(Account, PrintsEveryValueAndMasksThePassword)
{
    Account a;
    fillEveryAccountField(a);
    // changetime prints as 22:15 here without seconds, unlike the system record's 06:30:15.
    EXPECT_EQ("SYSTEMNAME=sys,ACCOUNTNAME=root,password=*****,changefreq=7,releaseduration=60,"
              "accountautoFl=Y,changetime=22:15,nextchangedt=2016/02/29,passwordrule=rule,chgsvcfl=Y,"
              "useselffl=N,minapprovers=2,domainacctname=dom\\acct,relnotifyemail=rel@example.org,checkfl=Y,"
              "resetfl=N,releasechgfl=Y,maxreleaseduration=600,description=db owner,reviewcount=3,"
              "reviewertype=Auditor,reviewername=rev,escalationtime=9,escalationemail=esc@example.org,"
              "lockflag=N,blockautochangeflag=Y,simulprivaccreleases=4,aliasaccessonlyflag=Y,"
              "ignoresystempoliciesflag=Y,custom1=c1,custom2=c2,custom3=c3,custom4=c4,custom5=c5,"
              "custom6=c6,allowisadurationflag=N,ticketsystemname=tix,requireticketforrequest=Y,"
              "requireticketforisa=N,requireticketforcli=Y,requireticketforapi=N,"
              "ticketemailnotify=tix@example.org,systemtemplateflag=stflag,overrideaccountability=Y,"
              "restartserviceflag=N",
              a.toString());
}

TEST(Account, PolicyFlagHasTwoNames)
{
    Account a;
    // Writing through either name changes what the other getter returns, so both names reach one
    // value.
    a.setAliasAccessOnlyFlag(Flag::Yes);
    EXPECT_EQ(Flag(Flag::Yes), a.getIgnoreSystemPoliciesFlag());
    a.setIgnoreSystemPoliciesFlag(Flag::No);
    EXPECT_EQ(Flag(Flag::No), a.getAliasAccessOnlyFlag());
}

TEST(Account, ReviewerTypeFromNumber)
{
    Account a;
    // 0 is Any, 1 Auditor, 2 User; 3 and every other number tested, 4 and -1 included, give Group.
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
    // Unset passes, 0 and 10080 lie inside the inclusive range, and when both values are out of
    // range ReleaseDuration is reported first, as the 20000,20000 row shows.
    const Case cases[] = {
        {unset, 10080, ""},
        {0, 0, ""},
        {-1, unset, "ReleaseDuration value of -1 invalid; must be between 0 and 10080."},
        {20000, 20000, "ReleaseDuration value of 20000 invalid; must be between 0 and 10080."},
        {10080, 10081, "MaxReleaseDuration value of 10081 invalid; must be between 0 and 10080."},
    };
    for (const auto& c : cases) {
        // Each row builds fresh records so no value carries over between rows.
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
    // The failure message lists choices in this order.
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
