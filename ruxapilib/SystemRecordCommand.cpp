#include "ruxapilib/SystemRecordCommand.h"

#include <cstdint>
#include <cstring>

namespace {

using S = QURVSystem;
using Operation = SystemRecordCommand::Operation;

struct Param
{
    const char* name;
    std::string (*text)(const S&);
    bool secret = false;
};

// AddSystem's order; UpdateSystem's is derived from it in forEachParam.
const Param kAddParams[] = {
    {"systemname", [](const S& s) { return s.getSystemName(); }},
    {"networkaddress", [](const S& s) { return s.getNetworkAddress(); }},
    {"primaryemail", [](const S& s) { return s.getPrimaryEmail(); }},
    {"platformname", [](const S& s) { return s.getPlatformName(); }},
    {"changefrequency", [](const S& s) { return s.getChangeFreq().toString(); }},
    {"releaseduration", [](const S& s) { return s.getReleaseDuration().toString(); }},
    {"systemautoflag", [](const S& s) { return s.getSystemAutoFl().toString(); }},
    {"functionalaccount", [](const S& s) { return s.getFunctionalAccount(); }},
    {"funcacctcred", [](const S& s) { return s.getFunctionalAcctCredentials(); }, true},
    {"changetime", [](const S& s) { return s.getChangeTime().toString(false, true); }},
    {"passwordrule", [](const S& s) { return s.getPasswordRule(); }},
    {"portnumber", [](const S& s) { return s.getPortNumber().toString(); }},
    {"enablepassword", [](const S& s) { return s.getEnablePassword(); }, true},
    {"alternateip", [](const S& s) { return s.getAlternateIp(); }},
    {"description", [](const S& s) { return s.getDescription(); }},
    {"domainfuncaccount", [](const S& s) { return s.getDomainFunctionalAccount(); }},
    {"boksserveros", [](const S& s) { return s.getDomainPlatformOs(); }},
    {"linedef", [](const S& s) { return s.getLinedef(); }},
    {"timeout", [](const S& s) { return s.getTimeout().toString(); }},
    {"domainname", [](const S& s) { return s.getDomainName(); }},
    {"oracletype", [](const S& s) { return s.getOracleType(); }},
    {"oraclesidsn", [](const S& s) { return s.getOracleSidSn(); }},
    {"checkflag", [](const S& s) { return s.getCheckFl().toString(); }},
    {"resetflag", [](const S& s) { return s.getResetFl().toString(); }},
    {"releasechangeflag", [](const S& s) { return s.getReleaseChgFl().toString(); }},
    {"netbiosname", [](const S& s) { return s.getNetbiosName(); }},
    {"maxreleaseduration", [](const S& s) { return s.getMaxReleaseDuration().toString(); }},
    {"nonprivfuncflag", [](const S& s) { return s.getNonPrivFuncFl().toString(); }},
    {"usesslflag", [](const S& s) { return s.getUseSslFl().toString(); }},
    {"allowfuncreqflag", [](const S& s) { return s.getAllowFuncReqFl().toString(); }},
    {"escalationtime", [](const S& s) { return s.getEscalationTime().toString(); }},
    {"escalationemail", [](const S& s) { return s.getEscalationEmail(); }},
    {"wykonlyflag", [](const S& s) { return s.getWykOnlyFl().toString(); }},
    {"platspecificvalue", [](const S& s) { return s.getPlatSpecificValue(); }},
    {"ticketsystemname", [](const S& s) { return s.getTicketSystemName(); }},
    {"requireticketforrequest", [](const S& s) { return s.getRequireTicketForRequest().toString(); }},
    {"requireticketforisa", [](const S& s) { return s.getRequireTicketForISA().toString(); }},
    {"requireticketforcli", [](const S& s) { return s.getRequireTicketForCLI().toString(); }},
    {"requireticketforapi", [](const S& s) { return s.getRequireTicketForAPI().toString(); }},
    {"ticketemailnotify", [](const S& s) { return s.getTicketEmailNotify(); }},
    {"templatesystemname", [](const S& s) { return s.getTemplateSystemName(); }},
    {"allowisadurationflag", [](const S& s) { return s.getAllowISADurationFlag().toString(); }},
    {"custom1", [](const S& s) { return s.getCustom1(); }},
    {"custom2", [](const S& s) { return s.getCustom2(); }},
    {"custom3", [](const S& s) { return s.getCustom3(); }},
    {"custom4", [](const S& s) { return s.getCustom4(); }},
    {"custom5", [](const S& s) { return s.getCustom5(); }},
    {"custom6", [](const S& s) { return s.getCustom6(); }},
    {"usesshflag", [](const S& s) { return s.getUseSshFlag().toString(); }},
    {"sshaccount", [](const S& s) { return s.getSshAccount(); }},
    {"sshport", [](const S& s) { return s.getSshPort().toString(); }},
    {"sshkey", [](const S& s) { return s.getSshKey(); }},
    {"autodiscoveryprofile", [](const S& s) { return s.getAutoDiscoveryProfile(); }},
    {"autodiscoveryexcludelist", [](const S& s) { return s.getAutoDiscoveryExcludeList(); }},
};

// systemname to platspecificvalue of AddSystem's list.
const std::size_t kAddPositionalCount = 34;
const char kNewSystemName[] = "newsystemname";
const char kTemplateSystemName[] = "templatesystemname";

// Calls visit(name, param) in the operation's index order; param is null for
// the update's newsystemname, which comes from the command, not the record.
template <class Visit>
void forEachParam(Operation operation, Visit visit)
{
    const bool update = operation == Operation::Update;
    bool first = true;
    for (const Param& p : kAddParams) {
        if (update && std::strcmp(p.name, kTemplateSystemName) == 0)
            continue;
        visit(p.name, &p);
        if (update && first)
            visit(kNewSystemName, static_cast<const Param*>(nullptr));
        first = false;
    }
}

std::string buildParameterList(Operation operation)
{
    std::string list;
    forEachParam(operation, [&](const char* name, const Param*) {
        list += (list.empty() ? "" : ",") + std::string(name);
    });
    return list;
}

const std::string& parameterList(Operation operation)
{
    static const std::string add = buildParameterList(Operation::Add);
    static const std::string update = buildParameterList(Operation::Update);
    return operation == Operation::Add ? add : update;
}

}  // namespace

SystemRecordCommand::SystemRecordCommand(Operation operation, const std::string& systemName)
    : Command(operation == Operation::Add ? "AddSystem" : "UpdateSystem", parameterList(operation), ""),
      operation(operation)
{
    system.setSystemName(systemName);
}

IDResult* SystemRecordCommand::getResult() const
{
    return static_cast<IDResult*>(storedResult());
}

void SystemRecordCommand::validate()
{
    system.validate();
}

void SystemRecordCommand::parseResponse(const ResponseTable& table)
{
    storeResult(std::make_unique<IDResult>(table));
}

Command::Line SystemRecordCommand::describeLine() const
{
    const bool named = namedFormSelected();
    const std::size_t count = named ? SIZE_MAX
                                    : kAddPositionalCount + (operation == Operation::Update ? 1 : 0);
    Line line{named, {}};
    forEachParam(operation, [&](const char*, const Param* p) {
        if (line.values.size() < count)
            line.values.push_back({line.values.size(), p ? p->text(system) : newSystemName, p && p->secret});
    });
    return line;
}
