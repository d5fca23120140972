#pragma once

#include "cli/Outcome.h"

#include <string>

class ApiClient;

// One function per tool operation: builds its command from the command-line
// texts, runs it on the connected session with the time-out commandTimeout
// and returns its outcome: the line it prints and the facts behind it.
// Appliance errors are outcomes like successes (their return code and
// message); every exception is left to the caller. Passwords are taken by
// value and handed on to the command's record, so a caller that moves its
// copy in leaves none behind.

// Seconds every driver gives its command unless the command line names
// another.
constexpr int kDefaultCommandTimeout = 120;
// The time-out of the operation being run; the front end sets it back to
// kDefaultCommandTimeout before each one.
extern int commandTimeout;

// The words after the functional account's password, by the count of
// command-line words (12 to 15).
struct AddSystemExtras
{
    int count = 12;
    // Count 13: the enable password or the port number; 14: the NetBIOS
    // name; 15: the port number's text (see portNumber).
    std::string word1;
    // Count 14: the domain name; 15: the Oracle type.
    std::string word2;
    // Count 15: the Oracle SID or service name.
    std::string word3;
    // Count 15: word1 converted by the caller.
    int portNumber = 0;
};

// Count 13: a system whose name holds "cisco" (any case) takes the extra
// word as its enable password, any other as its port number, converted
// here (BadConversion before anything is sent). The name is lower-cased in
// place for that test, after the command has taken it as given.
Outcome addSystem(ApiClient& session, std::string& systemName, const std::string& systemAddress,
                  const std::string& platform, const std::string& description, int timeout,
                  const std::string& functionalAccount, std::string functionalAccountPassword,
                  AddSystemExtras extras);
Outcome deleteSystem(ApiClient& session, const std::string& systemName);
Outcome testSystem(ApiClient& session, const std::string& systemName);
Outcome checkPassword(ApiClient& session, const std::string& systemName, const std::string& accountName);
Outcome resetPassword(ApiClient& session, const std::string& systemName, const std::string& accountName);
Outcome addAccount(ApiClient& session, const std::string& systemName, const std::string& accountName,
                   std::string password);
Outcome deleteAccount(ApiClient& session, const std::string& systemName, const std::string& accountName);
Outcome setAccountPassword(ApiClient& session, const std::string& systemName, const std::string& accountName,
                           std::string newPassword);
Outcome setAccountDescription(ApiClient& session, const std::string& systemName, const std::string& accountName,
                           const std::string& description);
Outcome setUserPermission(ApiClient& session, const std::string& systemName, const std::string& accountName,
                       const std::string& policyName, const std::string& action, const std::string& userName);
// Prints only the appliance's message.
Outcome requestPassword(ApiClient& session, const std::string& systemName, const std::string& accountName,
                     const std::string& requestor, const std::string& notes);
Outcome approvePassword(ApiClient& session, const std::string& requestId);
// Prints the bare password, or "Failed retrieving password: " and why.
Outcome retrievePassword(ApiClient& session, const std::string& systemName, const std::string& accountName);
Outcome updateSystem(ApiClient& session, const std::string& systemName, const std::string& newAddress);
