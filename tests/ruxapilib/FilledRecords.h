/*
 * Shared fixtures that set every field of a QURVSystem or an Account to its own distinct value
 * through the public setters. The command and record tests in this document compare the resulting
 * lines and log strings against these exact values, so changing one here means changing the
 * expected text there.
 */
#pragma once

#include "ruxapilib/Account.h"
#include "ruxapilib/QURVSystem.h"

// Every field of a record set to a value of its own, so a field sent or
// logged under the wrong name, in the wrong place or not at all shows.

inline void fillEverySystemField(QURVSystem& s)
{
    s.setSystemName("sys");
    s.setNetworkAddress("10.1.2.3");
    s.setPrimaryEmail("ops@example.org");
    s.setPlatformName("Linux");
    s.setChangeFreq(30);
    s.setReleaseDuration(120);
    s.setSystemAutoFl(Flag::Yes);
    s.setFunctionalAccount("svc");
    // functionalacctcredentials and enablepassword are the two system values masked as ***** in
    // display and log output.
    s.setFunctionalAcctCredentials("svcpw");
    // usespecifickey, parentsystem and templateflag show in the record's toString but have no
    // command parameter, so they never reach a command line.
    s.setUseSpecificKey("usk");
    // The seconds let tests see the system log print 06:30:15 while the command line sends 06:30.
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
    s.setParentSystem("parent");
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
    s.setTemplateFlag("tflag");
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
}

inline void fillEveryAccountField(Account& a)
{
    a.setSystemName("sys");
    a.setAccountName("root");
    // Masked in the display line and in toString.
    a.setPassword("pw");
    a.setChangeFreq(7);
    a.setReleaseDuration(60);
    // Takes text rather than a Flag and is sent under the name autoflag.
    a.setAccountAutoFl("Y");
    // Both the account log and the command line print this as 22:15, without seconds.
    a.setChangeTime(DateTimeValue(22, 15, 30, 0));
    a.setNextChangeDt(DateTimeValue(2016, 2, 29));
    a.setPasswordRule("rule");
    a.setChgSvcFl(Flag::Yes);
    a.setUseSelfFl(Flag::No);
    a.setMinApprovers(2);
    // The backslash passes through unchanged to both the command line and the log.
    a.setDomainAcctName("dom\\acct");
    a.setRelNotifyEmail("rel@example.org");
    a.setCheckFl(Flag::Yes);
    a.setResetFl(Flag::No);
    a.setReleaseChgFl(Flag::Yes);
    a.setMaxReleaseDuration(600);
    a.setDescription("db owner");
    a.setReviewCount(3);
    // The number 1 is printed as Auditor.
    a.setReviewerType(1);
    a.setReviewerName("rev");
    a.setEscalationTime(9);
    a.setEscalationEmail("esc@example.org");
    a.setLockFlag(Flag::No);
    a.setBlockAutoChangeFlag(Flag::Yes);
    a.setSimulPrivAccReleases(4);
    // No alias setter is called, so both names showing Y proves they share one value.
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
    // Printed by toString but not sent by the account commands.
    a.setSystemTemplateFlag("stflag");
    a.setOverrideAccountability(Flag::Yes);
    a.setRestartServiceFlag(Flag::No);
}
