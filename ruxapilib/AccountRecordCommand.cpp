#include "ruxapilib/AccountRecordCommand.h"

#include <iterator>

namespace {

using A = Account;

struct Param
{
    const char* name;
    std::string (*text)(const A&);
    bool secret = false;
};

// In parameter index order. The account's one policy flag goes out under
// both of its names.
const Param kParams[] = {
    {"systemname", [](const A& a) { return a.getSystemName(); }},
    {"accountname", [](const A& a) { return a.getAccountName(); }},
    {"password", [](const A& a) { return a.getPassword(); }, true},
    {"changefrequency", [](const A& a) { return a.getChangeFreq().toString(); }},
    {"releaseduration", [](const A& a) { return a.getReleaseDuration().toString(); }},
    {"autoflag", [](const A& a) { return a.getAccountAutoFl(); }},
    {"changetime", [](const A& a) { return a.getChangeTime().toString(false, true); }},
    {"nextchangedate", [](const A& a) { return a.getNextChangeDt().toString(true, false, "/"); }},
    {"passwordrule", [](const A& a) { return a.getPasswordRule(); }},
    {"changeserviceflag", [](const A& a) { return a.getChgSvcFl().toString(); }},
    {"useselfflag", [](const A& a) { return a.getUseSelfFl().toString(); }},
    {"minimumapprovers", [](const A& a) { return a.getMinApprovers().toString(); }},
    {"domainaccountname", [](const A& a) { return a.getDomainAcctName(); }},
    {"releasenotifyemail", [](const A& a) { return a.getRelNotifyEmail(); }},
    {"checkflag", [](const A& a) { return a.getCheckFl().toString(); }},
    {"resetflag", [](const A& a) { return a.getResetFl().toString(); }},
    {"releasechangeflag", [](const A& a) { return a.getReleaseChgFl().toString(); }},
    {"maxreleaseduration", [](const A& a) { return a.getMaxReleaseDuration().toString(); }},
    {"description", [](const A& a) { return a.getDescription(); }},
    {"reviewcount", [](const A& a) { return a.getReviewCount().toString(); }},
    {"reviewertype", [](const A& a) { return a.getReviewerType(); }},
    {"reviewername", [](const A& a) { return a.getReviewerName(); }},
    {"escalationtime", [](const A& a) { return a.getEscalationTime().toString(); }},
    {"escalationemail", [](const A& a) { return a.getEscalationEmail(); }},
    {"lockflag", [](const A& a) { return a.getLockFlag().toString(); }},
    {"blockautochangeflag", [](const A& a) { return a.getBlockAutoChangeFlag().toString(); }},
    {"simulprivaccreleases", [](const A& a) { return a.getSimulPrivAccReleases().toString(); }},
    {"aliasaccessonlyflag", [](const A& a) { return a.getAliasAccessOnlyFlag().toString(); }},
    {"custom1", [](const A& a) { return a.getCustom1(); }},
    {"custom2", [](const A& a) { return a.getCustom2(); }},
    {"custom3", [](const A& a) { return a.getCustom3(); }},
    {"custom4", [](const A& a) { return a.getCustom4(); }},
    {"custom5", [](const A& a) { return a.getCustom5(); }},
    {"custom6", [](const A& a) { return a.getCustom6(); }},
    {"allowisadurationflag", [](const A& a) { return a.getAllowIsaDurationFlag().toString(); }},
    {"ticketsystemname", [](const A& a) { return a.getTicketSystemName(); }},
    {"requireticketforrequest", [](const A& a) { return a.getRequireTicketForRequest().toString(); }},
    {"requireticketforisa", [](const A& a) { return a.getRequireTicketForIsa().toString(); }},
    {"requireticketforcli", [](const A& a) { return a.getRequireTicketForCli().toString(); }},
    {"requireticketforapi", [](const A& a) { return a.getRequireTicketForApi().toString(); }},
    {"ticketemailnotify", [](const A& a) { return a.getTicketEmailNotify(); }},
    {"overrideaccountability", [](const A& a) { return a.getOverrideAccountability().toString(); }},
    {"ignoresystempoliciesflag", [](const A& a) { return a.getIgnoreSystemPoliciesFlag().toString(); }},
    {"restartserviceflag", [](const A& a) { return a.getRestartServiceFlag().toString(); }},
};

// systemname to description.
const std::size_t kPositionalCount = 19;

std::string buildParameterList()
{
    std::string list;
    for (const Param& p : kParams)
        list += (list.empty() ? "" : ",") + std::string(p.name);
    return list;
}

const std::string& parameterList()
{
    static const std::string list = buildParameterList();
    return list;
}

}  // namespace

AccountRecordCommand::AccountRecordCommand(std::string name, const std::string& systemName,
                                           const std::string& accountName)
    : Command(std::move(name), parameterList(), "")
{
    account.setSystemName(systemName);
    account.setAccountName(accountName);
}

IDResult* AccountRecordCommand::getResult() const
{
    return static_cast<IDResult*>(storedResult());
}

void AccountRecordCommand::validate()
{
    account.validate();
}

void AccountRecordCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<IDResult>(table));
}

Command::Line AccountRecordCommand::describeLine() const
{
    const bool named = namedFormSelected();
    const std::size_t count = named ? std::size(kParams) : kPositionalCount;
    Line line{named, {}};
    for (std::size_t i = 0; i < count; ++i)
        line.values.push_back({i, kParams[i].text(account), kParams[i].secret});
    return line;
}
