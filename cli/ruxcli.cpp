// ruxcli <keyfile> <apiusername> <appliance address> <operation> [arguments...]
//
// Runs one operation on the appliance and prints its outcome. Everything
// the tool prints goes to standard output. Exit status 1 for a wrong number
// of arguments, 0 otherwise: failures are reported by the printed lines.

#include "cli/ConvertToInteger.h"
#include "cli/OperationDrivers.h"
#include "ruxapilib/ApiClient.h"
#include "ruxapilib/ParseException.h"
#include "ruxapilib/SshException.h"
#include "ruxapilib/ValidationException.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <string>

namespace {

const int kUsageStatus = 1;

// Positions on the command line, the program's own path being 0.
enum Position { KeyFile = 1, ApiUser = 2, Address = 3, OperationName = 4, FirstArgument = 5 };

struct Operation
{
    const char* name;
    int minCount;
    int maxCount;
    // Printed after "Usage: " and the program path.
    const char* usage;
    // Runs the driver with the arguments from position 5 on.
    std::function<void(ApiClient&, int, char**)> run;
};

// Count 8 names the command's time-out in position 7.
void takeCommandTimeout(int argc, char** argv)
{
    if (argc == 8)
        commandTimeout = convertToInteger(argv[7]);
}

const Operation kOperations[] = {
    {"deletesystem", 6, 6, " <keyfile> <apiusername> <vomx address> DeleteSystem <system name>",
     [](ApiClient& s, int, char** a) { deleteSystem(s, a[5]); }},
    {"testsystem", 6, 6, " <keyfile> <apiusername> <vomx address> TestSystem <system name>",
     [](ApiClient& s, int, char** a) { testSystem(s, a[5]); }},
    {"checkpassword", 7, 8,
     " <keyfile> <apiusername> <vomx address> CheckPassword <system name> <account> [<CommandTimeout>]",
     [](ApiClient& s, int n, char** a) {
         takeCommandTimeout(n, a);
         checkPassword(s, a[5], a[6]);
     }},
    {"resetpassword", 7, 8, " <keyfile> <apiusername> <vomx address> ResetPassword <system name> <account>",
     [](ApiClient& s, int n, char** a) {
         takeCommandTimeout(n, a);
         resetPassword(s, a[5], a[6]);
     }},
    {"addaccount", 8, 8, " <keyfile> <apiusername> <vomx address> AddAccount <system name> <accountName>",
     [](ApiClient& s, int, char** a) { addAccount(s, a[5], a[6], a[7]); }},
    {"removeaccount", 7, 7, " <keyfile> <apiusername> <vomx address> DeleteAccount <system name> <accountName>",
     [](ApiClient& s, int, char** a) { deleteAccount(s, a[5], a[6]); }},
    {"setpassword", 8, 8,
     " <keyfile> <apiusername> <vomx address> SetPassword <system name> <accountName> <value>",
     [](ApiClient& s, int, char** a) { setAccountPassword(s, a[5], a[6], a[7]); }},
    {"setaccountdescription", 8, 8,
     " <keyfile> <apiusername> <vomx address> SetAccountDescription <system name> <accountName> <value>",
     [](ApiClient& s, int, char** a) { setAccountDescription(s, a[5], a[6], a[7]); }},
    {"setuserpermission", 10, 10,
     " <keyfile> <apiusername> <vomx address> SetUserPermission <system name> <accountName> "
     "<PermissionPolicyName> <ADD/DROP> <User>",
     [](ApiClient& s, int, char** a) { setUserPermission(s, a[5], a[6], a[7], a[8], a[9]); }},
    {"requestpassword", 9, 9,
     " <keyfile> <apiusername> <vomx address> RequestPassword <system name> <accountName> <requestor> "
     "<requestor notes>",
     [](ApiClient& s, int, char** a) { requestPassword(s, a[5], a[6], a[7], a[8]); }},
    {"approvepassword", 6, 6, " <keyfile> <apiusername> <vomx address> ApprovePassword <Request ID>",
     [](ApiClient& s, int, char** a) { approvePassword(s, a[5]); }},
    {"retrievepassword", 7, 7,
     " <keyfile> <apiusername> <vomx address> RetrievePassword <system name> <accountName>",
     [](ApiClient& s, int, char** a) { retrievePassword(s, a[5], a[6]); }},
    {"updatesystem", 7, 7, " <keyfile> <apiusername> <vomx address> UpdateSystem <system name> <newIP>",
     [](ApiClient& s, int, char** a) { updateSystem(s, a[5], a[6]); }},
};

// The tool never sets a locale, so tolower changes ASCII letters only.
std::string lowerCaseAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// addsystem takes 12 to 15 words; the timeout (position 9) is read for
// every count from 12 on, before the count is looked at further. Returns
// false when the count is too small.
bool runAddSystem(ApiClient& session, int argc, char** argv)
{
    if (argc < 12) {
        std::cout << "Too few arguments. Please specify at least 10 arguments (<keyfile>, <apiusername>, "
                     "<vomx address>, AddSystem <system name> <system address> <platform> <description> "
                     "<timeout> <functional account name> <funcaccount password>)"
                  << std::flush;
        return false;
    }
    const int timeout = convertToInteger(argv[9]);
    if (argc > 15) {
        std::cout << "Wrong number of arguments " << argc - 1 << " is specified" << std::endl;
        return true;
    }
    AddSystemExtras extras;
    extras.count = argc;
    if (argc == 15)
        extras.portNumber = convertToInteger(argv[12]);
    std::string* const words[] = {&extras.word1, &extras.word2, &extras.word3};
    for (int position = 12; position < argc; ++position)
        *words[position - 12] = argv[position];
    std::string systemName = argv[5];
    addSystem(session, systemName, argv[6], argv[7], argv[8], timeout, argv[10], argv[11], extras);
    return true;
}

// The operation named on the command line; false when its argument count
// is wrong (its usage has been printed).
bool dispatch(ApiClient& session, const std::string& operation, int argc, char** argv)
{
    if (operation == "addsystem")
        return runAddSystem(session, argc, argv);
    for (const Operation& candidate : kOperations) {
        if (operation != candidate.name)
            continue;
        if (argc < candidate.minCount || argc > candidate.maxCount) {
            std::cout << "Usage: " << argv[0] << candidate.usage << std::endl;
            return false;
        }
        candidate.run(session, argc, argv);
        return true;
    }
    std::cout << "Command " << operation << " is unknown" << std::endl;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < FirstArgument) {
        std::cout << "At least 4 arguments have to be specified (key,apiusername, vomx address,command. "
                  << std::endl;
        std::cout << "Only" << argc - 1 << "arguments was specified" << std::endl;
        return kUsageStatus;
    }

    ApiClient session(argv[Address], argv[KeyFile], argv[ApiUser]);
    const std::string operation = lowerCaseAscii(argv[OperationName]);
    try {
        session.connect();
        try {
            // A wrong count leaves at once: the session is not disconnected,
            // only shut down with its owner.
            if (!dispatch(session, operation, argc, argv))
                return kUsageStatus;
        } catch (const ValidationException& e) {
            std::cout << "ValidationException: " << e.toString() << std::endl;
        } catch (const ParseException& e) {
            std::cout << "ParseException: " << e.toString() << std::endl;
        }
        session.disconnect();
    } catch (const SshException& e) {
        std::cout << "SshException: " << e.toString() << std::endl;
    } catch (const std::exception& e) {
        std::cout << "Operation " << operation << " failed." << std::endl;
        std::cout << "Standard exception: " << e.what() << std::endl;
    }
    return 0;
}
