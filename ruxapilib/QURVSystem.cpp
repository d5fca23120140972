/*
 * Keeps the two secret members wiped whenever they are replaced or the record is destroyed, hands
 * range checking and log text to shared helpers, and defines the record's single field table. The
 * table pairs each member with its log key and command parameter name through RecordField.
 * recordLogText walks it for toString(), and sentRecordFields takes from it the rows that have a
 * parameter name, so editing one row changes both outputs.
 */
#include "ruxapilib/QURVSystem.h"

#include "ruxapilib/SecretMask.h"
#include "ruxapilib/Validation.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

// Runs before the members are destroyed, so both secret buffers are overwritten while they still
// belong to the record.
QURVSystem::~QURVSystem()
{
    WipeString(functionalAcctCredentials);
    WipeString(enablePassword);
}

void QURVSystem::setFunctionalAcctCredentials(std::string value)
{
    // The wipe must come first: once the new value is assigned, the old buffer can no longer be
    // reached through the member.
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
    // Only the two durations are checked; every other field, including an empty systemName, passes
    // validate() unchanged.
    checkReleaseDurations(releaseDuration, maxReleaseDuration);
}

// Log order is the appliance's own, which lists maxreleaseduration right
// after the NetBIOS name; the commands send the same order less the three
// fields they have no parameter for.
const std::vector<QURVSystem::Field>& QURVSystem::fields()
{
    using S = QURVSystem;
    // Built once, on the first call, as a function-local static. Rows whose parameter name is
    // nullptr (usespecifickey, parentsystem, templateFlag) appear only in the log. The trailing
    // true marks the two secret strings so the log masks them. The changetime DateForm writes the
    // time alone, with precision 1 in the log and 0 in commands. Log keys are written exactly as
    // spelled, so the log shows SYSTEMNAME in upper case and wykOnlyFl in mixed case.
    static const std::vector<Field> table = {
        {"SYSTEMNAME", "systemname", &S::systemName},
        {"networkaddress", "networkaddress", &S::networkAddress},
        {"primaryemail", "primaryemail", &S::primaryEmail},
        {"platformname", "platformname", &S::platformName},
        {"changefreq", "changefrequency", &S::changeFreq},
        {"releaseduration", "releaseduration", &S::releaseDuration},
        {"systemautofl", "systemautoflag", &S::systemAutoFl},
        {"functionalaccount", "functionalaccount", &S::functionalAccount},
        {"functionalacctcredentials", "funcacctcred", &S::functionalAcctCredentials, true},
        {"usespecifickey", nullptr, &S::useSpecificKey},
        {"changetime", "changetime", &S::changeTime, {false, true, 1}},
        {"passwordrule", "passwordrule", &S::passwordRule},
        {"portnumber", "portnumber", &S::portNumber},
        {"enablepassword", "enablepassword", &S::enablePassword, true},
        {"alternateip", "alternateip", &S::alternateIp},
        {"description", "description", &S::description},
        {"domainfunctionalaccount", "domainfuncaccount", &S::domainFunctionalAccount},
        {"domainplatformos", "boksserveros", &S::domainPlatformOs},
        {"linedef", "linedef", &S::linedef},
        {"timeout", "timeout", &S::timeout},
        {"domainname", "domainname", &S::domainName},
        {"parentsystem", nullptr, &S::parentSystem},
        {"oracletype", "oracletype", &S::oracleType},
        {"oraclesidsn", "oraclesidsn", &S::oracleSidSn},
        {"checkfl", "checkflag", &S::checkFl},
        {"resetfl", "resetflag", &S::resetFl},
        {"releasechgfl", "releasechangeflag", &S::releaseChgFl},
        {"getnetbiosname", "netbiosname", &S::netbiosName},
        {"maxreleaseduration", "maxreleaseduration", &S::maxReleaseDuration},
        {"nonprivfuncfl", "nonprivfuncflag", &S::nonPrivFuncFl},
        {"usesslfl", "usesslflag", &S::useSslFl},
        {"allowfuncreqfl", "allowfuncreqflag", &S::allowFuncReqFl},
        {"escalationtime", "escalationtime", &S::escalationTime},
        {"escalationemail", "escalationemail", &S::escalationEmail},
        {"wykOnlyFl", "wykonlyflag", &S::wykOnlyFl},
        {"platSpecificValue", "platspecificvalue", &S::platSpecificValue},
        {"ticketSystemName", "ticketsystemname", &S::ticketSystemName},
        {"requireTicketForRequest", "requireticketforrequest", &S::requireTicketForRequest},
        {"requireTicketForISA", "requireticketforisa", &S::requireTicketForISA},
        {"requireTicketForCLI", "requireticketforcli", &S::requireTicketForCLI},
        {"requireTicketForAPI", "requireticketforapi", &S::requireTicketForAPI},
        {"ticketEmailNotify", "ticketemailnotify", &S::ticketEmailNotify},
        {"templateSystemName", "templatesystemname", &S::templateSystemName},
        {"templateFlag", nullptr, &S::templateFlag},
        {"allowISADurationFlag", "allowisadurationflag", &S::allowISADurationFlag},
        {"custom1", "custom1", &S::custom1},
        {"custom2", "custom2", &S::custom2},
        {"custom3", "custom3", &S::custom3},
        {"custom4", "custom4", &S::custom4},
        {"custom5", "custom5", &S::custom5},
        {"custom6", "custom6", &S::custom6},
        {"useSshFlag", "usesshflag", &S::useSshFlag},
        {"sshAccount", "sshaccount", &S::sshAccount},
        {"sshPort", "sshport", &S::sshPort},
        {"sshKey", "sshkey", &S::sshKey},
        {"autoDiscoveryProfile", "autodiscoveryprofile", &S::autoDiscoveryProfile},
        {"autoDiscoveryExcludeList", "autodiscoveryexcludelist", &S::autoDiscoveryExcludeList},
    };
    // sentRecordFields keeps pointers into this vector, and they stay valid because it is static
    // and never changed after construction.
    return table;
}

std::string QURVSystem::toString() const
{
    // Walks fields() in table order, skipping rows without a log key and masking the secret rows.
    return recordLogText(*this);
}
