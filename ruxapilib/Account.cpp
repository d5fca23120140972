#include "ruxapilib/Account.h"

#include "ruxapilib/SecretMask.h"
#include "ruxapilib/Validation.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

void Account::setReviewerType(int type)
{
    static const char* const names[] = {"Any", "Auditor", "User", "Group"};
    if (type >= 0 && type < 4)
        reviewerType = names[type];
}

Account::~Account()
{
    WipeString(password);
}

void Account::setPassword(std::string value)
{
    WipeString(password);
    password = std::move(value);
}

void Account::validate()
{
    checkReleaseDurations(releaseDuration, maxReleaseDuration);
}

std::string Account::toString() const
{
    std::string text = "SYSTEMNAME=" + systemName;
    text += ",ACCOUNTNAME=" + accountName;
    text += ",password=" + maskSecret(password);
    text += ",changefreq=" + changeFreq.toString();
    text += ",releaseduration=" + releaseDuration.toString();
    text += ",accountautoFl=" + accountAutoFl;
    text += ",changetime=" + changeTime.toString(false, true, "/", 0);
    text += ",nextchangedt=" + nextChangeDt.toString(true, false, "/", 0);
    text += ",passwordrule=" + passwordRule;
    text += ",chgsvcfl=" + chgSvcFl.toString();
    text += ",useselffl=" + useSelfFl.toString();
    text += ",minapprovers=" + minApprovers.toString();
    text += ",domainacctname=" + domainAcctName;
    text += ",relnotifyemail=" + relNotifyEmail;
    text += ",checkfl=" + checkFl.toString();
    text += ",resetfl=" + resetFl.toString();
    text += ",releasechgfl=" + releaseChgFl.toString();
    text += ",maxreleaseduration=" + maxReleaseDuration.toString();
    text += ",description=" + description;
    text += ",reviewcount=" + reviewCount.toString();
    text += ",reviewertype=" + reviewerType;
    text += ",reviewername=" + reviewerName;
    text += ",escalationtime=" + escalationTime.toString();
    text += ",escalationemail=" + escalationEmail;
    text += ",lockflag=" + lockFlag.toString();
    text += ",blockautochangeflag=" + blockAutoChangeFlag.toString();
    text += ",simulprivaccreleases=" + simulPrivAccReleases.toString();
    text += ",aliasaccessonlyflag=" + ignoreSystemPoliciesFlag.toString();
    text += ",ignoresystempoliciesflag=" + ignoreSystemPoliciesFlag.toString();
    text += ",custom1=" + custom1;
    text += ",custom2=" + custom2;
    text += ",custom3=" + custom3;
    text += ",custom4=" + custom4;
    text += ",custom5=" + custom5;
    text += ",custom6=" + custom6;
    text += ",allowisadurationflag=" + allowIsaDurationFlag.toString();
    text += ",ticketsystemname=" + ticketSystemName;
    text += ",requireticketforrequest=" + requireTicketForRequest.toString();
    text += ",requireticketforisa=" + requireTicketForIsa.toString();
    text += ",requireticketforcli=" + requireTicketForCli.toString();
    text += ",requireticketforapi=" + requireTicketForApi.toString();
    text += ",ticketemailnotify=" + ticketEmailNotify;
    text += ",systemtemplateflag=" + systemTemplateFlag;
    text += ",overrideaccountability=" + overrideAccountability.toString();
    text += ",restartserviceflag=" + restartServiceFlag.toString();
    return text;
}
