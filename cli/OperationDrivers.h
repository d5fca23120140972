#pragma once

#include <string>

class ApiClient;

// One function per tool operation: builds its command from the command-line
// texts, runs it on the connected session with the time-out commandTimeout
// and prints the outcome line on standard output. Appliance errors are
// printed like successes (their return code and message); every exception
// is left to the caller, and then nothing is printed here.

// Seconds every driver gives its command; 120 unless the command line
// names another.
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
void addSystem(ApiClient& session, std::string& systemName, const std::string& systemAddress,
               const std::string& platform, const std::string& description, int timeout,
               const std::string& functionalAccount, const std::string& functionalAccountPassword,
               const AddSystemExtras& extras);
void deleteSystem(ApiClient& session, const std::string& systemName);
void testSystem(ApiClient& session, const std::string& systemName);
void checkPassword(ApiClient& session, const std::string& systemName, const std::string& accountName);
void resetPassword(ApiClient& session, const std::string& systemName, const std::string& accountName);
void addAccount(ApiClient& session, const std::string& systemName, const std::string& accountName,
                const std::string& password);
void deleteAccount(ApiClient& session, const std::string& systemName, const std::string& accountName);
void setAccountPassword(ApiClient& session, const std::string& systemName, const std::string& accountName,
                        const std::string& newPassword);
void setAccountDescription(ApiClient& session, const std::string& systemName, const std::string& accountName,
                           const std::string& description);
void setUserPermission(ApiClient& session, const std::string& systemName, const std::string& accountName,
                       const std::string& policyName, const std::string& action, const std::string& userName);
// Prints only the appliance's message.
void requestPassword(ApiClient& session, const std::string& systemName, const std::string& accountName,
                     const std::string& requestor, const std::string& notes);
void approvePassword(ApiClient& session, const std::string& requestId);
// Prints the bare password, or "Failed retrieving password: " and why.
void retrievePassword(ApiClient& session, const std::string& systemName, const std::string& accountName);
void updateSystem(ApiClient& session, const std::string& systemName, const std::string& newAddress);
