/*
 * Holds one managed system's settings as plain members, each with a getter and a setter. Setters
 * for ordinary values copy in without checks, while the two secret setters wipe the old text
 * before taking the new one. The static fields() table links every member to its log key and
 * command parameter name, and toString() and the commands read values only through that table.
 * Callers fill the fields they need, then call validate() before the record is sent.
 */
#pragma once

#include "ruxapilib/BusinessObj.h"
#include "ruxapilib/DateTimeValue.h"
#include "ruxapilib/Flag.h"
#include "ruxapilib/OptionalInt.h"
#include "ruxapilib/RecordField.h"

#include <string>
#include <vector>

// A managed system as AddSystem and UpdateSystem send it. Every text starts
// empty, every flag unset, every number absent, the change time unset.
// Setters store without checking; validate() checks.
class QURVSystem : public BusinessObj
{
public:
    using Field = RecordField<QURVSystem>;
    // Every field with its log key and its AddSystem/UpdateSystem parameter
    // name, in log order (see RecordField).
    static const std::vector<Field>& fields();

    // Wipes the secrets the record held.
    ~QURVSystem() override;

    // Release durations, when set, must lie between 0 and 10080.
    void validate() override;
    // Every field as key=value, comma separated, for logs; the functional
    // account credentials and the enable password are masked.
    std::string toString() const;

    // Getters return copies and setters copy in; nothing is trimmed or checked here, so an empty
    // name is logged as SYSTEMNAME= with nothing after it.
    std::string getSystemName() const { return systemName; }
    void setSystemName(const std::string& value) { systemName = value; }
    std::string getNetworkAddress() const { return networkAddress; }
    void setNetworkAddress(const std::string& value) { networkAddress = value; }
    std::string getPrimaryEmail() const { return primaryEmail; }
    void setPrimaryEmail(const std::string& value) { primaryEmail = value; }
    std::string getPlatformName() const { return platformName; }
    void setPlatformName(const std::string& value) { platformName = value; }
    // OptionalInt setters accept a plain int through OptionalInt's implicit constructor, so
    // setChangeFreq(30) makes the value present with 30; a text needs an explicit
    // OptionalInt(text).
    OptionalInt getChangeFreq() const { return changeFreq; }
    void setChangeFreq(const OptionalInt& value) { changeFreq = value; }
    OptionalInt getReleaseDuration() const { return releaseDuration; }
    // setReleaseDuration(20000) is accepted here; only validate() looks at the range.
    void setReleaseDuration(const OptionalInt& value) { releaseDuration = value; }
    Flag getSystemAutoFl() const { return systemAutoFl; }
    void setSystemAutoFl(const Flag& value) { systemAutoFl = value; }
    std::string getFunctionalAccount() const { return functionalAccount; }
    void setFunctionalAccount(const std::string& value) { functionalAccount = value; }
    // The raw secret is returned; the table marks it secret, so only the log text masks it, while
    // paramText gives it as stored.
    std::string getFunctionalAcctCredentials() const { return functionalAcctCredentials; }
    // The two secrets are taken over, so a caller that hands its copy over
    // (std::move) leaves no other; the old one is wiped.
    void setFunctionalAcctCredentials(std::string value);
    // Logged but never sent, because its row in fields() has no parameter name; parentSystem and
    // templateFlag are the same.
    std::string getUseSpecificKey() const { return useSpecificKey; }
    void setUseSpecificKey(const std::string& value) { useSpecificKey = value; }
    // Only the time part reaches the log text and the commands, as set by this field's DateForm in
    // fields().
    DateTimeValue getChangeTime() const { return changeTime; }
    void setChangeTime(const DateTimeValue& value) { changeTime = value; }
    std::string getPasswordRule() const { return passwordRule; }
    void setPasswordRule(const std::string& value) { passwordRule = value; }
    OptionalInt getPortNumber() const { return portNumber; }
    void setPortNumber(const OptionalInt& value) { portNumber = value; }
    std::string getEnablePassword() const { return enablePassword; }
    // Taken by value, so an rvalue argument moves in without an extra copy; an lvalue argument is
    // copied and the caller's copy remains.
    void setEnablePassword(std::string value);
    std::string getAlternateIp() const { return alternateIp; }
    void setAlternateIp(const std::string& value) { alternateIp = value; }
    std::string getDescription() const { return description; }
    void setDescription(const std::string& value) { description = value; }
    std::string getDomainFunctionalAccount() const { return domainFunctionalAccount; }
    void setDomainFunctionalAccount(const std::string& value) { domainFunctionalAccount = value; }
    // Sent under a parameter name that differs from its log key; its row in fields() holds both.
    std::string getDomainPlatformOs() const { return domainPlatformOs; }
    void setDomainPlatformOs(const std::string& value) { domainPlatformOs = value; }
    std::string getLinedef() const { return linedef; }
    void setLinedef(const std::string& value) { linedef = value; }
    OptionalInt getTimeout() const { return timeout; }
    void setTimeout(const OptionalInt& value) { timeout = value; }
    std::string getDomainName() const { return domainName; }
    void setDomainName(const std::string& value) { domainName = value; }
    std::string getParentSystem() const { return parentSystem; }
    void setParentSystem(const std::string& value) { parentSystem = value; }
    std::string getOracleType() const { return oracleType; }
    void setOracleType(const std::string& value) { oracleType = value; }
    std::string getOracleSidSn() const { return oracleSidSn; }
    void setOracleSidSn(const std::string& value) { oracleSidSn = value; }
    Flag getCheckFl() const { return checkFl; }
    void setCheckFl(const Flag& value) { checkFl = value; }
    Flag getResetFl() const { return resetFl; }
    void setResetFl(const Flag& value) { resetFl = value; }
    Flag getReleaseChgFl() const { return releaseChgFl; }
    void setReleaseChgFl(const Flag& value) { releaseChgFl = value; }
    // The log key is getnetbiosname and the parameter name is netbiosname, both taken from the
    // same row.
    std::string getNetbiosName() const { return netbiosName; }
    void setNetbiosName(const std::string& value) { netbiosName = value; }
    Flag getNonPrivFuncFl() const { return nonPrivFuncFl; }
    void setNonPrivFuncFl(const Flag& value) { nonPrivFuncFl = value; }
    Flag getUseSslFl() const { return useSslFl; }
    void setUseSslFl(const Flag& value) { useSslFl = value; }
    Flag getAllowFuncReqFl() const { return allowFuncReqFl; }
    void setAllowFuncReqFl(const Flag& value) { allowFuncReqFl = value; }
    OptionalInt getEscalationTime() const { return escalationTime; }
    void setEscalationTime(const OptionalInt& value) { escalationTime = value; }
    std::string getEscalationEmail() const { return escalationEmail; }
    void setEscalationEmail(const std::string& value) { escalationEmail = value; }
    // Declared here, but in the log and the commands it follows netbiosName, because order comes
    // only from fields().
    OptionalInt getMaxReleaseDuration() const { return maxReleaseDuration; }
    void setMaxReleaseDuration(const OptionalInt& value) { maxReleaseDuration = value; }
    Flag getWykOnlyFl() const { return wykOnlyFl; }
    void setWykOnlyFl(const Flag& value) { wykOnlyFl = value; }
    std::string getPlatSpecificValue() const { return platSpecificValue; }
    void setPlatSpecificValue(const std::string& value) { platSpecificValue = value; }
    std::string getTicketSystemName() const { return ticketSystemName; }
    void setTicketSystemName(const std::string& value) { ticketSystemName = value; }
    Flag getRequireTicketForRequest() const { return requireTicketForRequest; }
    void setRequireTicketForRequest(const Flag& value) { requireTicketForRequest = value; }
    Flag getRequireTicketForISA() const { return requireTicketForISA; }
    void setRequireTicketForISA(const Flag& value) { requireTicketForISA = value; }
    Flag getRequireTicketForCLI() const { return requireTicketForCLI; }
    void setRequireTicketForCLI(const Flag& value) { requireTicketForCLI = value; }
    Flag getRequireTicketForAPI() const { return requireTicketForAPI; }
    void setRequireTicketForAPI(const Flag& value) { requireTicketForAPI = value; }
    std::string getTicketEmailNotify() const { return ticketEmailNotify; }
    void setTicketEmailNotify(const std::string& value) { ticketEmailNotify = value; }
    std::string getTemplateSystemName() const { return templateSystemName; }
    void setTemplateSystemName(const std::string& value) { templateSystemName = value; }
    std::string getTemplateFlag() const { return templateFlag; }
    // templateFlag is a plain string rather than a Flag, so any text is stored and logged as
    // given.
    void setTemplateFlag(const std::string& value) { templateFlag = value; }
    Flag getAllowISADurationFlag() const { return allowISADurationFlag; }
    void setAllowISADurationFlag(const Flag& value) { allowISADurationFlag = value; }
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
    Flag getUseSshFlag() const { return useSshFlag; }
    void setUseSshFlag(const Flag& value) { useSshFlag = value; }
    std::string getSshAccount() const { return sshAccount; }
    void setSshAccount(const std::string& value) { sshAccount = value; }
    // An absent port is written as the empty text in both the log and the command.
    OptionalInt getSshPort() const { return sshPort; }
    void setSshPort(const OptionalInt& value) { sshPort = value; }
    std::string getSshKey() const { return sshKey; }
    void setSshKey(const std::string& value) { sshKey = value; }
    std::string getAutoDiscoveryProfile() const { return autoDiscoveryProfile; }
    void setAutoDiscoveryProfile(const std::string& value) { autoDiscoveryProfile = value; }
    std::string getAutoDiscoveryExcludeList() const { return autoDiscoveryExcludeList; }
    void setAutoDiscoveryExcludeList(const std::string& value) { autoDiscoveryExcludeList = value; }

private:
    // Member order sets neither log order nor parameter order; a new member appears in neither
    // output until it gets a row in fields().
    std::string systemName;
    std::string networkAddress;
    std::string primaryEmail;
    std::string platformName;
    OptionalInt changeFreq;
    OptionalInt releaseDuration;
    Flag systemAutoFl;
    std::string functionalAccount;
    // Overwritten by WipeString whenever it is replaced and again in the destructor.
    std::string functionalAcctCredentials;
    std::string useSpecificKey;
    // Starts unset; both outputs write only its time part.
    DateTimeValue changeTime;
    std::string passwordRule;
    OptionalInt portNumber;
    std::string enablePassword;
    std::string alternateIp;
    std::string description;
    std::string domainFunctionalAccount;
    std::string domainPlatformOs;
    std::string linedef;
    OptionalInt timeout;
    std::string domainName;
    std::string parentSystem;
    std::string oracleType;
    std::string oracleSidSn;
    Flag checkFl;
    Flag resetFl;
    Flag releaseChgFl;
    std::string netbiosName;
    Flag nonPrivFuncFl;
    Flag useSslFl;
    Flag allowFuncReqFl;
    OptionalInt escalationTime;
    std::string escalationEmail;
    // Checked together with releaseDuration by validate(); either one may be absent.
    OptionalInt maxReleaseDuration;
    Flag wykOnlyFl;
    std::string platSpecificValue;
    std::string ticketSystemName;
    Flag requireTicketForRequest;
    Flag requireTicketForISA;
    Flag requireTicketForCLI;
    Flag requireTicketForAPI;
    std::string ticketEmailNotify;
    std::string templateSystemName;
    std::string templateFlag;
    Flag allowISADurationFlag;
    std::string custom1;
    std::string custom2;
    std::string custom3;
    std::string custom4;
    std::string custom5;
    std::string custom6;
    Flag useSshFlag;
    std::string sshAccount;
    OptionalInt sshPort;
    std::string sshKey;
    std::string autoDiscoveryProfile;
    std::string autoDiscoveryExcludeList;
};
