/*
 * Declares the account record, which keeps each AddAccount/UpdateAccount value in a private member
 * with a getter and a setter, and offers a static fields() table mapping each member to its log
 * key and parameter name. A caller fills the record through the setters, calls validate(), which
 * checks only the two release durations, and turns the record into log text with toString(). The
 * password is handled apart from the rest: setPassword takes the string by value and wipes the old
 * one, and the destructor wipes it too. One member, ignoreSystemPoliciesFlag, is reached under two
 * accessor names.
 */
#pragma once

#include "ruxapilib/BusinessObj.h"
#include "ruxapilib/DateTimeValue.h"
#include "ruxapilib/Flag.h"
#include "ruxapilib/OptionalInt.h"
#include "ruxapilib/RecordField.h"

#include <string>
#include <vector>

// A managed account as AddAccount and UpdateAccount send it. Defaults and
// checking as for QURVSystem.
class Account : public BusinessObj
{
public:
    using Field = RecordField<Account>;
    // Every field with its log key and its AddAccount/UpdateAccount
    // parameter name, in log order (see RecordField).
    static const std::vector<Field>& fields();

    // Wipes the secrets the record held.
    ~Account() override;

    // Release durations, when set, must lie between 0 and 10080.
    void validate() override;
    // Every field as key=value, comma separated, for logs; the password is
    // masked.
    std::string toString() const;

    // Every getter returns a copy by value, so a caller can keep or change what it got without
    // touching the record.
    std::string getSystemName() const { return systemName; }
    void setSystemName(const std::string& value) { systemName = value; }
    std::string getAccountName() const { return accountName; }
    void setAccountName(const std::string& value) { accountName = value; }
    // The copy returned here belongs to the caller; the destructor and setPassword wipe only the
    // member, never the copies handed out here.
    std::string getPassword() const { return password; }
    // Taken over, so a caller that hands its copy over (std::move) leaves
    // no other; the old one is wiped.
    void setPassword(std::string value);
    OptionalInt getChangeFreq() const { return changeFreq; }
    void setChangeFreq(const OptionalInt& value) { changeFreq = value; }
    // releaseDuration and maxReleaseDuration are the only fields validate() checks. The setters
    // store any value, so an out-of-range one is caught only when validate() runs.
    OptionalInt getReleaseDuration() const { return releaseDuration; }
    void setReleaseDuration(const OptionalInt& value) { releaseDuration = value; }
    std::string getAccountAutoFl() const { return accountAutoFl; }
    void setAccountAutoFl(const std::string& value) { accountAutoFl = value; }
    // changeTime and nextChangeDt have their own option triples in the fields() table, unlike
    // every other row.
    DateTimeValue getChangeTime() const { return changeTime; }
    void setChangeTime(const DateTimeValue& value) { changeTime = value; }
    DateTimeValue getNextChangeDt() const { return nextChangeDt; }
    void setNextChangeDt(const DateTimeValue& value) { nextChangeDt = value; }
    std::string getPasswordRule() const { return passwordRule; }
    void setPasswordRule(const std::string& value) { passwordRule = value; }
    Flag getChgSvcFl() const { return chgSvcFl; }
    void setChgSvcFl(const Flag& value) { chgSvcFl = value; }
    Flag getUseSelfFl() const { return useSelfFl; }
    void setUseSelfFl(const Flag& value) { useSelfFl = value; }
    OptionalInt getMinApprovers() const { return minApprovers; }
    void setMinApprovers(const OptionalInt& value) { minApprovers = value; }
    std::string getDomainAcctName() const { return domainAcctName; }
    void setDomainAcctName(const std::string& value) { domainAcctName = value; }
    std::string getRelNotifyEmail() const { return relNotifyEmail; }
    void setRelNotifyEmail(const std::string& value) { relNotifyEmail = value; }
    Flag getCheckFl() const { return checkFl; }
    void setCheckFl(const Flag& value) { checkFl = value; }
    Flag getResetFl() const { return resetFl; }
    void setResetFl(const Flag& value) { resetFl = value; }
    Flag getReleaseChgFl() const { return releaseChgFl; }
    void setReleaseChgFl(const Flag& value) { releaseChgFl = value; }
    OptionalInt getMaxReleaseDuration() const { return maxReleaseDuration; }
    void setMaxReleaseDuration(const OptionalInt& value) { maxReleaseDuration = value; }
    std::string getDescription() const { return description; }
    void setDescription(const std::string& value) { description = value; }
    OptionalInt getReviewCount() const { return reviewCount; }
    void setReviewCount(const OptionalInt& value) { reviewCount = value; }
    std::string getReviewerType() const { return reviewerType; }
    // This text overload stores any string unchecked, unlike the numeric one, which accepts only 0
    // to 3.
    void setReviewerType(const std::string& value) { reviewerType = value; }
    // 0 "Any", 1 "Auditor", 2 "User", 3 "Group"; other numbers change nothing.
    void setReviewerType(int type);
    std::string getReviewerName() const { return reviewerName; }
    void setReviewerName(const std::string& value) { reviewerName = value; }
    OptionalInt getEscalationTime() const { return escalationTime; }
    void setEscalationTime(const OptionalInt& value) { escalationTime = value; }
    std::string getEscalationEmail() const { return escalationEmail; }
    void setEscalationEmail(const std::string& value) { escalationEmail = value; }
    Flag getLockFlag() const { return lockFlag; }
    void setLockFlag(const Flag& value) { lockFlag = value; }
    Flag getBlockAutoChangeFlag() const { return blockAutoChangeFlag; }
    void setBlockAutoChangeFlag(const Flag& value) { blockAutoChangeFlag = value; }
    OptionalInt getSimulPrivAccReleases() const { return simulPrivAccReleases; }
    void setSimulPrivAccReleases(const OptionalInt& value) { simulPrivAccReleases = value; }
    // Writes here and through the alias below land in the same member, so whichever of the two
    // setters runs last wins.
    Flag getIgnoreSystemPoliciesFlag() const { return ignoreSystemPoliciesFlag; }
    void setIgnoreSystemPoliciesFlag(const Flag& value) { ignoreSystemPoliciesFlag = value; }
    // The same flag under its other name; both names are sent.
    Flag getAliasAccessOnlyFlag() const { return ignoreSystemPoliciesFlag; }
    void setAliasAccessOnlyFlag(const Flag& value) { ignoreSystemPoliciesFlag = value; }
    std::string getCustom1() const { return custom1; }
    void setCustom1(const std::string& value) { custom1 = value; }
    std::string getCustom2() const { return custom2; }
    void setCustom2(const std::string& value) { custom2 = value; }
    std::string getCustom3() const { return custom3; }
    void setCustom3(const std::string& value) { custom3 = value; }
    std::string getCustom4() const { return custom4; }
    void setCustom4(const std::string& value) { custom4 = value; }
    std::string getCustom5() const { return custom5; }
    void setCustom5(const std::string& value) { custom5 = value; }
    std::string getCustom6() const { return custom6; }
    void setCustom6(const std::string& value) { custom6 = value; }
    Flag getAllowIsaDurationFlag() const { return allowIsaDurationFlag; }
    void setAllowIsaDurationFlag(const Flag& value) { allowIsaDurationFlag = value; }
    std::string getTicketSystemName() const { return ticketSystemName; }
    void setTicketSystemName(const std::string& value) { ticketSystemName = value; }
    Flag getRequireTicketForRequest() const { return requireTicketForRequest; }
    void setRequireTicketForRequest(const Flag& value) { requireTicketForRequest = value; }
    Flag getRequireTicketForIsa() const { return requireTicketForIsa; }
    void setRequireTicketForIsa(const Flag& value) { requireTicketForIsa = value; }
    Flag getRequireTicketForCli() const { return requireTicketForCli; }
    void setRequireTicketForCli(const Flag& value) { requireTicketForCli = value; }
    Flag getRequireTicketForApi() const { return requireTicketForApi; }
    void setRequireTicketForApi(const Flag& value) { requireTicketForApi = value; }
    std::string getTicketEmailNotify() const { return ticketEmailNotify; }
    void setTicketEmailNotify(const std::string& value) { ticketEmailNotify = value; }
    // Held as a plain string rather than a Flag, and its fields() row has a log key but no
    // parameter name.
    std::string getSystemTemplateFlag() const { return systemTemplateFlag; }
    void setSystemTemplateFlag(const std::string& value) { systemTemplateFlag = value; }
    Flag getOverrideAccountability() const { return overrideAccountability; }
    void setOverrideAccountability(const Flag& value) { overrideAccountability = value; }
    Flag getRestartServiceFlag() const { return restartServiceFlag; }
    void setRestartServiceFlag(const Flag& value) { restartServiceFlag = value; }

private:
    // Members are declared in the order of their first row in fields(). A new member needs a row
    // there too, or it has neither a log key nor a parameter name.
    std::string systemName;
    std::string accountName;
    // The only member wiped by setPassword and the destructor; copies made by getPassword are not
    // covered.
    std::string password;
    OptionalInt changeFreq;
    OptionalInt releaseDuration;
    std::string accountAutoFl;
    DateTimeValue changeTime;
    DateTimeValue nextChangeDt;
    std::string passwordRule;
    Flag chgSvcFl;
    Flag useSelfFl;
    OptionalInt minApprovers;
    std::string domainAcctName;
    std::string relNotifyEmail;
    Flag checkFl;
    Flag resetFl;
    Flag releaseChgFl;
    OptionalInt maxReleaseDuration;
    std::string description;
    OptionalInt reviewCount;
    // Holds the name text, whether set directly or chosen from 0 to 3 by the int overload; the
    // number itself is not kept.
    std::string reviewerType;
    std::string reviewerName;
    OptionalInt escalationTime;
    std::string escalationEmail;
    Flag lockFlag;
    Flag blockAutoChangeFlag;
    OptionalInt simulPrivAccReleases;
    // Backs both the IgnoreSystemPolicies and the AliasAccessOnly accessors and three rows of
    // fields(), so renaming or splitting it means changing all of them.
    Flag ignoreSystemPoliciesFlag;
    std::string custom1;
    std::string custom2;
    std::string custom3;
    std::string custom4;
    std::string custom5;
    std::string custom6;
    Flag allowIsaDurationFlag;
    std::string ticketSystemName;
    Flag requireTicketForRequest;
    Flag requireTicketForIsa;
    Flag requireTicketForCli;
    Flag requireTicketForApi;
    std::string ticketEmailNotify;
    std::string systemTemplateFlag;
    Flag overrideAccountability;
    // Its row comes last in fields(), after the second ignoresystempoliciesflag row, so it is the
    // last field in the table's order.
    Flag restartServiceFlag;
};
