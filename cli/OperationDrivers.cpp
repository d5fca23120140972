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
#include "ruxapilib/RetrieveCommand.h"
#include "ruxapilib/SetAccessPolicyCommand.h"
#include "ruxapilib/TestSystemCommand.h"
#include "ruxapilib/UpdateAccountCommand.h"
#include "ruxapilib/UpdateSystemCommand.h"

#include <algorithm>
#include <cctype>
#include <iostream>

int commandTimeout = 120;

namespace {

// Sends the command and prints label, return code and message. A plain
// result's message ends with its own line end, so its output ends with an
// empty line; an ID result's message is the bare text after the ID.
void runAndReport(ApiClient& session, Command& command, const char* label)
{
    command.setTimeout(commandTimeout);
    session.send(command);
    const Result& result = *command.getResult();
    std::cout << label << result.getRc() << " message = " << result.getMessage() << std::endl;
}

}  // namespace

void addSystem(ApiClient& session, std::string& systemName, const std::string& systemAddress,
               const std::string& platform, const std::string& description, int timeout,
               const std::string& functionalAccount, const std::string& functionalAccountPassword,
               const AddSystemExtras& extras)
{
    AddSystemCommand command(systemName, systemAddress, platform);
    QURVSystem& system = command.getSystem();
    system.setSystemAutoFl(Flag::Yes);
    system.setDescription(description);
    system.setTimeout(OptionalInt(timeout));
    system.setFunctionalAccount(functionalAccount);
    system.setFunctionalAcctCredentials(functionalAccountPassword);
    switch (extras.count) {
    case 13:
        std::transform(systemName.begin(), systemName.end(), systemName.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (systemName.find("cisco") != std::string::npos)
            system.setEnablePassword(extras.word1);
        else
            system.setPortNumber(OptionalInt(convertToInteger(extras.word1)));
        break;
    case 14:
        system.setNetbiosName(extras.word1);
        system.setDomainName(extras.word2);
        break;
    case 15:
        system.setPortNumber(OptionalInt(extras.portNumber));
        system.setOracleType(extras.word2);
        system.setOracleSidSn(extras.word3);
        break;
    default: break;
    }
    runAndReport(session, command, "addSystem: rc = ");
}

void deleteSystem(ApiClient& session, const std::string& systemName)
{
    DeleteSystemCommand command(systemName);
    runAndReport(session, command, "deleteSystem: rc = ");
}

void testSystem(ApiClient& session, const std::string& systemName)
{
    TestSystemCommand command(systemName);
    runAndReport(session, command, "testSystem: rc = ");
}

void checkPassword(ApiClient& session, const std::string& systemName, const std::string& accountName)
{
    CheckPasswordCommand command(systemName, accountName);
    runAndReport(session, command, "checkPassword: rc = ");
}

void resetPassword(ApiClient& session, const std::string& systemName, const std::string& accountName)
{
    ForceResetCommand command(systemName, accountName);
    runAndReport(session, command, "resetPassword: rc = ");
}

void addAccount(ApiClient& session, const std::string& systemName, const std::string& accountName,
                const std::string& password)
{
    AddAccountCommand command(systemName, accountName);
    command.getAccount().setAccountAutoFl(Flag(Flag::Yes).toString());
    command.getAccount().setPassword(password);
    runAndReport(session, command, "addAccount: rc = ");
}

void deleteAccount(ApiClient& session, const std::string& systemName, const std::string& accountName)
{
    DeleteAccountCommand command(systemName, accountName);
    runAndReport(session, command, "deleteAccount: rc = ");
}

void setAccountPassword(ApiClient& session, const std::string& systemName, const std::string& accountName,
                        const std::string& newPassword)
{
    UpdateAccountCommand command(systemName, accountName);
    command.getAccount().setPassword(newPassword);
    runAndReport(session, command, "setAccountPassword: rc = ");
}

void setAccountDescription(ApiClient& session, const std::string& systemName, const std::string& accountName,
                           const std::string& description)
{
    UpdateAccountCommand command(systemName, accountName);
    command.getAccount().setDescription(description);
    runAndReport(session, command, "setAccountDescription: rc = ");
}

void setUserPermission(ApiClient& session, const std::string& systemName, const std::string& accountName,
                       const std::string& policyName, const std::string& action, const std::string& userName)
{
    SetAccessPolicyCommand command(policyName, action);
    command.setSystemName(systemName);
    command.setAccountName(accountName);
    command.setUserName(userName);
    runAndReport(session, command, "SetUserPermission: rc = ");
}

void requestPassword(ApiClient& session, const std::string& systemName, const std::string& accountName,
                     const std::string& requestor, const std::string& notes)
{
    AddPwdRequestCommand command(systemName, accountName, requestor, notes);
    command.setTimeout(commandTimeout);
    session.send(command);
    std::cout << command.getResult()->getMessage() << std::endl;
}

void approvePassword(ApiClient& session, const std::string& requestId)
{
    ApproveCommand command(requestId, "ok");
    runAndReport(session, command, "ApprovePassword: rc = ");
}

void retrievePassword(ApiClient& session, const std::string& systemName, const std::string& accountName)
{
    RetrieveCommand command(systemName, accountName, "This is my comment");
    command.setTimeout(commandTimeout);
    session.send(command);
    const Result& result = *command.getResult();
    if (result.getRc() == 0)
        std::cout << command.getPassword() << std::endl;
    else
        std::cout << "Failed retrieving password: " << result.getMessage() << std::endl;
}

void updateSystem(ApiClient& session, const std::string& systemName, const std::string& newAddress)
{
    UpdateSystemCommand command(systemName);
    command.getSystem().setNetworkAddress(newAddress);
    runAndReport(session, command, "UpdateSystem: rc = ");
}
