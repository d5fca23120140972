#include "ruxapilib/QURVSystem.h"

#include "ruxapilib/SecretMask.h"
#include "ruxapilib/Validation.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

QURVSystem::~QURVSystem()
{
    WipeString(functionalAcctCredentials);
    WipeString(enablePassword);
}

void QURVSystem::setFunctionalAcctCredentials(std::string value)
{
    WipeString(functionalAcctCredentials);
    functionalAcctCredentials = std::move(value);
}

void QURVSystem::setEnablePassword(std::string value)
{
    WipeString(enablePassword);
    enablePassword = std::move(value);
}

void QURVSystem::validate()
{
    checkReleaseDurations(releaseDuration, maxReleaseDuration);
}

// Key order is the appliance's own, which lists maxreleaseduration right
// after the NetBIOS name.
std::string QURVSystem::toString() const
{
    std::string text = "SYSTEMNAME=" + systemName;
    text += ",networkaddress=" + networkAddress;
    text += ",primaryemail=" + primaryEmail;
    text += ",platformname=" + platformName;
    text += ",changefreq=" + changeFreq.toString();
    text += ",releaseduration=" + releaseDuration.toString();
    text += ",systemautofl=" + systemAutoFl.toString();
    text += ",functionalaccount=" + functionalAccount;
    text += ",functionalacctcredentials=" + maskSecret(functionalAcctCredentials);
    text += ",usespecifickey=" + useSpecificKey;
    text += ",changetime=" + changeTime.toString(false, true, "/", 1);
    text += ",passwordrule=" + passwordRule;
    text += ",portnumber=" + portNumber.toString();
    text += ",enablepassword=" + maskSecret(enablePassword);
    text += ",alternateip=" + alternateIp;
    text += ",description=" + description;
    text += ",domainfunctionalaccount=" + domainFunctionalAccount;
    text += ",domainplatformos=" + domainPlatformOs;
    text += ",linedef=" + linedef;
    text += ",timeout=" + timeout.toString();
    text += ",domainname=" + domainName;
    text += ",parentsystem=" + parentSystem;
    text += ",oracletype=" + oracleType;
    text += ",oraclesidsn=" + oracleSidSn;
    text += ",checkfl=" + checkFl.toString();
    text += ",resetfl=" + resetFl.toString();
    text += ",releasechgfl=" + releaseChgFl.toString();
    text += ",getnetbiosname=" + netbiosName;
    text += ",maxreleaseduration=" + maxReleaseDuration.toString();
    text += ",nonprivfuncfl=" + nonPrivFuncFl.toString();
    text += ",usesslfl=" + useSslFl.toString();
    text += ",allowfuncreqfl=" + allowFuncReqFl.toString();
    text += ",escalationtime=" + escalationTime.toString();
    text += ",escalationemail=" + escalationEmail;
    text += ",wykOnlyFl=" + wykOnlyFl.toString();
    text += ",platSpecificValue=" + platSpecificValue;
    text += ",ticketSystemName=" + ticketSystemName;
    text += ",requireTicketForRequest=" + requireTicketForRequest.toString();
    text += ",requireTicketForISA=" + requireTicketForISA.toString();
    text += ",requireTicketForCLI=" + requireTicketForCLI.toString();
    text += ",requireTicketForAPI=" + requireTicketForAPI.toString();
    text += ",ticketEmailNotify=" + ticketEmailNotify;
    text += ",templateSystemName=" + templateSystemName;
    text += ",templateFlag=" + templateFlag;
    text += ",allowISADurationFlag=" + allowISADurationFlag.toString();
    text += ",custom1=" + custom1;
    text += ",custom2=" + custom2;
    text += ",custom3=" + custom3;
    text += ",custom4=" + custom4;
    text += ",custom5=" + custom5;
    text += ",custom6=" + custom6;
    text += ",useSshFlag=" + useSshFlag.toString();
    text += ",sshAccount=" + sshAccount;
    text += ",sshPort=" + sshPort.toString();
    text += ",sshKey=" + sshKey;
    text += ",autoDiscoveryProfile=" + autoDiscoveryProfile;
    text += ",autoDiscoveryExcludeList=" + autoDiscoveryExcludeList;
    return text;
}
