/*
 * Implements the out-of-line parts of the account record: the numeric reviewer-type setter, wiping
 * of the password on replacement and on destruction, a validate() that passes only the two release
 * durations to checkReleaseDurations, and the static fields() table that pairs each member with
 * its log key and its AddAccount/UpdateAccount parameter name. toString() hands the whole record
 * to recordLogText.
 */
#include "ruxapilib/Account.h"

#include "ruxapilib/SecretMask.h"
#include "ruxapilib/Validation.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

void Account::setReviewerType(int type)
{
    // The array index is the documented number, so the names and the bound of 4 must change
    // together; for example, 2 stores "User", while 4 or -1 fails the check and keeps the earlier
    // name.
    static const char* const names[] = {"Any", "Auditor", "User", "Group"};
    if (type >= 0 && type < 4)
        reviewerType = names[type];
}

Account::~Account()
{
    // Only the password is wiped here; every other member is destroyed without wiping.
    WipeString(password);
}

void Account::setPassword(std::string value)
{
    // Wiping before the move-assignment overwrites the old characters while they are still in this
    // string's buffer, because after the assignment that buffer may already be released or reused.
    WipeString(password);
    password = std::move(value);
}

void Account::validate()
{
    // Only the two durations are checked here; no other field is looked at.
    checkReleaseDurations(releaseDuration, maxReleaseDuration);
}

// The policy flag has two names. The log shows them side by side; the
// commands send aliasaccessonlyflag in the log's place and
// ignoresystempoliciesflag next to last, so that one has a row per side.
const std::vector<Account::Field>& Account::fields()
{
    using A = Account;
    // The table is built once, on the first call, as a function-local static, so every caller
    // shares it. Row order is the log order. ignoreSystemPoliciesFlag is reached through three
    // rows that all point at the same member.
    static const std::vector<Field> table = {
        {"SYSTEMNAME", "systemname", &A::systemName},
        {"ACCOUNTNAME", "accountname", &A::accountName},
        {"password", "password", &A::password, true},
        {"changefreq", "changefrequency", &A::changeFreq},
        {"releaseduration", "releaseduration", &A::releaseDuration},
        {"accountautoFl", "autoflag", &A::accountAutoFl},
        {"changetime", "changetime", &A::changeTime, {false, true, 0}},
        {"nextchangedt", "nextchangedate", &A::nextChangeDt, {true, false, 0}},
        {"passwordrule", "passwordrule", &A::passwordRule},
        {"chgsvcfl", "changeserviceflag", &A::chgSvcFl},
        {"useselffl", "useselfflag", &A::useSelfFl},
        {"minapprovers", "minimumapprovers", &A::minApprovers},
        {"domainacctname", "domainaccountname", &A::domainAcctName},
        {"relnotifyemail", "releasenotifyemail", &A::relNotifyEmail},
        {"checkfl", "checkflag", &A::checkFl},
        {"resetfl", "resetflag", &A::resetFl},
        {"releasechgfl", "releasechangeflag", &A::releaseChgFl},
        {"maxreleaseduration", "maxreleaseduration", &A::maxReleaseDuration},
        {"description", "description", &A::description},
        {"reviewcount", "reviewcount", &A::reviewCount},
        {"reviewertype", "reviewertype", &A::reviewerType},
        {"reviewername", "reviewername", &A::reviewerName},
        {"escalationtime", "escalationtime", &A::escalationTime},
        {"escalationemail", "escalationemail", &A::escalationEmail},
        {"lockflag", "lockflag", &A::lockFlag},
        {"blockautochangeflag", "blockautochangeflag", &A::blockAutoChangeFlag},
        {"simulprivaccreleases", "simulprivaccreleases", &A::simulPrivAccReleases},
        {"aliasaccessonlyflag", "aliasaccessonlyflag", &A::ignoreSystemPoliciesFlag},
        {"ignoresystempoliciesflag", nullptr, &A::ignoreSystemPoliciesFlag},
        {"custom1", "custom1", &A::custom1},
        {"custom2", "custom2", &A::custom2},
        {"custom3", "custom3", &A::custom3},
        {"custom4", "custom4", &A::custom4},
        {"custom5", "custom5", &A::custom5},
        {"custom6", "custom6", &A::custom6},
        {"allowisadurationflag", "allowisadurationflag", &A::allowIsaDurationFlag},
        {"ticketsystemname", "ticketsystemname", &A::ticketSystemName},
        {"requireticketforrequest", "requireticketforrequest", &A::requireTicketForRequest},
        {"requireticketforisa", "requireticketforisa", &A::requireTicketForIsa},
        {"requireticketforcli", "requireticketforcli", &A::requireTicketForCli},
        {"requireticketforapi", "requireticketforapi", &A::requireTicketForApi},
        {"ticketemailnotify", "ticketemailnotify", &A::ticketEmailNotify},
        {"systemtemplateflag", nullptr, &A::systemTemplateFlag},
        {"overrideaccountability", "overrideaccountability", &A::overrideAccountability},
        {nullptr, "ignoresystempoliciesflag", &A::ignoreSystemPoliciesFlag},
        {"restartserviceflag", "restartserviceflag", &A::restartServiceFlag},
    };
    return table;
}

std::string Account::toString() const
{
    return recordLogText(*this);
}
