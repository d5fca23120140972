/*
 * Turns each tool operation into an appliance command, sends it on the session with the current
 * time-out and folds the result into an Outcome. Most drivers build the command, set its fields
 * and hand it to runAndReport, which sends it through send and formats a "label rc message" line.
 * requestPassword and retrievePassword format their own text instead. answered derives the status,
 * return code, message and any ID that every formatted outcome shares.
 */
#include "cli/OperationDrivers.h"

#include "cli/ConvertToInteger.h"
#include "ruxapilib/AddAccountCommand.h"
#include "ruxapilib/AddPwdRequestCommand.h"
#include "ruxapilib/AddSystemCommand.h"
#include "ruxapilib/ApiClient.h"
#include "ruxapilib/ApproveCommand.h"
#include "ruxapilib/CheckPasswordCommand.h"
#include "ruxapilib/DeleteAccountCommand.h"
#include "ruxapilib/DeleteSystemCommand.h"
#include "ruxapilib/ForceResetCommand.h"
#include "ruxapilib/IDResult.h"
#include "ruxapilib/RetrieveCommand.h"
#include "ruxapilib/SetAccessPolicyCommand.h"
#include "ruxapilib/TestSystemCommand.h"
#include "ruxapilib/UpdateAccountCommand.h"
#include "ruxapilib/UpdateSystemCommand.h"

#include <algorithm>
#include <cctype>

// Read by send for every command, so a change here affects whichever operation is sent next.
int commandTimeout = kDefaultCommandTimeout;

namespace {

// The facts of an appliance's answer: return code, message, and the ID an
// ID result carries.
Outcome answered(const Result& result)
{
    Outcome outcome;
    // Only return code 0 counts as ANSWERED; any other code, negative or positive, is REFUSED.
    outcome.status = result.getRc() == 0 ? Outcome::ANSWERED : Outcome::REFUSED;
    outcome.rc = result.getRc();
    // outcome.message goes through withoutLineEnd, while runAndReport's printed text uses
    // getMessage unchanged.
    outcome.message = withoutLineEnd(result.getMessage());
    // dynamic_cast yields null for a result that is not an IDResult, so only ID results whose
    // hasId is true set outcome.id.
    const auto* withId = dynamic_cast<const IDResult*>(&result);
    if (withId && withId->hasId())
        outcome.id = withId->getId();
    return outcome;
}

const Result& send(ApiClient& session, Command& command)
{
    // The time-out is set just before sending, so it is the value of commandTimeout at the call,
    // not when the command was built.
    command.setTimeout(commandTimeout);
    session.send(command);
    // The reference is to the result the command holds; every caller reads it before its command
    // goes out of scope.
    return *command.getResult();
}

// Sends the command; the line is label, return code and message. A plain
// result's message ends with its own line end, so its output ends with an
// empty line; an ID result's message is the bare text after the ID.
Outcome runAndReport(ApiClient& session, Command& command, const char* label)
{
    const Result& result = send(session, command);
    Outcome outcome = answered(result);
    // Example: rc 3 with message "no such system\n" gives "deleteSystem: rc = 3 message = no such
    // system\n\n".
    outcome.text = label + std::to_string(result.getRc()) + " message = " + result.getMessage() + "\n";
    return outcome;
}

}  // namespace

Outcome addSystem(ApiClient& session, std::string& systemName, const std::string& systemAddress,
                  const std::string& platform, const std::string& description, int timeout,
                  const std::string& functionalAccount, std::string functionalAccountPassword,
                  AddSystemExtras extras)
{
    AddSystemCommand command(systemName, systemAddress, platform);
    QURVSystem& system = command.getSystem();
    // Every added system gets the auto flag Yes, whatever the command line says.
    system.setSystemAutoFl(Flag::Yes);
    system.setDescription(description);
    system.setTimeout(OptionalInt(timeout));
    system.setFunctionalAccount(functionalAccount);
    system.setFunctionalAcctCredentials(std::move(functionalAccountPassword));
    // Counts other than 13, 14 and 15, such as the default 12, add nothing beyond the common
    // fields.
    switch (extras.count) {
    case 13:
        // The lambda takes unsigned char so that tolower gets a non-negative value for bytes above
        // 0x7F.
        std::transform(systemName.begin(), systemName.end(), systemName.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (systemName.find("cisco") != std::string::npos)
            system.setEnablePassword(std::move(extras.word1));
        else
            system.setPortNumber(OptionalInt(convertToInteger(extras.word1)));
        break;
    case 14:
        system.setNetbiosName(extras.word1);
        system.setDomainName(extras.word2);
        break;
    case 15:
        // Count 15 uses portNumber as the caller converted it, rather than converting word1 here
        // as count 13 does.
        system.setPortNumber(OptionalInt(extras.portNumber));
        system.setOracleType(extras.word2);
        system.setOracleSidSn(extras.word3);
        break;
    default: break;
    }
    return runAndReport(session, command, "addSystem: rc = ");
}

Outcome deleteSystem(ApiClient& session, const std::string& systemName)
{
    DeleteSystemCommand command(systemName);
    return runAndReport(session, command, "deleteSystem: rc = ");
}

Outcome testSystem(ApiClient& session, const std::string& systemName)
{
    TestSystemCommand command(systemName);
    return runAndReport(session, command, "testSystem: rc = ");
}

Outcome checkPassword(ApiClient& session, const std::string& systemName, const std::string& accountName)
{
    CheckPasswordCommand command(systemName, accountName);
    return runAndReport(session, command, "checkPassword: rc = ");
}

Outcome resetPassword(ApiClient& session, const std::string& systemName, const std::string& accountName)
{
    ForceResetCommand command(systemName, accountName);
    return runAndReport(session, command, "resetPassword: rc = ");
}

Outcome addAccount(ApiClient& session, const std::string& systemName, const std::string& accountName,
                   std::string password)
{
    AddAccountCommand command(systemName, accountName);
    // The account's auto flag is passed as text through Flag::toString, unlike the system's flag,
    // which takes the Flag itself.
    command.getAccount().setAccountAutoFl(Flag(Flag::Yes).toString());
    command.getAccount().setPassword(std::move(password));
    return runAndReport(session, command, "addAccount: rc = ");
}

Outcome deleteAccount(ApiClient& session, const std::string& systemName, const std::string& accountName)
{
    DeleteAccountCommand command(systemName, accountName);
    return runAndReport(session, command, "deleteAccount: rc = ");
}

Outcome setAccountPassword(ApiClient& session, const std::string& systemName, const std::string& accountName,
                           std::string newPassword)
{
    UpdateAccountCommand command(systemName, accountName);
    command.getAccount().setPassword(std::move(newPassword));
    return runAndReport(session, command, "setAccountPassword: rc = ");
}

Outcome setAccountDescription(ApiClient& session, const std::string& systemName, const std::string& accountName,
                           const std::string& description)
{
    UpdateAccountCommand command(systemName, accountName);
    command.getAccount().setDescription(description);
    return runAndReport(session, command, "setAccountDescription: rc = ");
}

Outcome setUserPermission(ApiClient& session, const std::string& systemName, const std::string& accountName,
                       const std::string& policyName, const std::string& action, const std::string& userName)
{
    SetAccessPolicyCommand command(policyName, action);
    command.setSystemName(systemName);
    command.setAccountName(accountName);
    command.setUserName(userName);
    return runAndReport(session, command, "SetUserPermission: rc = ");
}

Outcome requestPassword(ApiClient& session, const std::string& systemName, const std::string& accountName,
                     const std::string& requestor, const std::string& notes)
{
    AddPwdRequestCommand command(systemName, accountName, requestor, notes);
    const Result& result = send(session, command);
    Outcome outcome = answered(result);
    // Only the message plus a line end is printed, with no label or rc, though answered still
    // records rc and status.
    outcome.text = result.getMessage() + "\n";
    return outcome;
}

Outcome approvePassword(ApiClient& session, const std::string& requestId)
{
    // Every approval is sent with the fixed text "ok".
    ApproveCommand command(requestId, "ok");
    return runAndReport(session, command, "ApprovePassword: rc = ");
}

Outcome retrievePassword(ApiClient& session, const std::string& systemName, const std::string& accountName)
{
    // Every retrieval carries the same fixed comment text.
    RetrieveCommand command(systemName, accountName, "This is my comment");
    const Result& result = send(session, command);
    if (result.getRc() != 0) {
        // A failed retrieval keeps answered's status and rc, and sets retrieval so the caller can
        // tell it from other operations.
        Outcome outcome = answered(result);
        outcome.retrieval = true;
        outcome.text = "Failed retrieving password: " + result.getMessage() + "\n";
        return outcome;
    }
    // The password is no message: it shows only where a password goes.
    Outcome outcome;
    outcome.retrieval = true;
    outcome.rc = 0;
    outcome.password = command.getPassword();
    // Reserving the password's size plus one means the two appends that follow never reallocate
    // the buffer that holds the password.
    outcome.text.reserve(outcome.password->size() + 1);
    outcome.text += *outcome.password;
    outcome.text += '\n';
    return outcome;
}

Outcome updateSystem(ApiClient& session, const std::string& systemName, const std::string& newAddress)
{
    UpdateSystemCommand command(systemName);
    // Only the network address is changed by the update.
    command.getSystem().setNetworkAddress(newAddress);
    return runAndReport(session, command, "UpdateSystem: rc = ");
}
