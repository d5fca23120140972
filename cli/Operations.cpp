#include "cli/Operations.h"

#include "cli/ConvertToInteger.h"
#include "cli/OperationDrivers.h"
#include "cli/SecretInput.h"
#include "ruxapilib/ApiClient.h"
#include "ruxapilib/ParseException.h"
#include "ruxapilib/SshException.h"
#include "ruxapilib/ValidationException.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

// An operation's words by their position on a command line: 4 is the
// operation's name, 5 its first argument; count() is the C argc.
class Args
{
public:
    explicit Args(std::vector<std::string>& words) : words(words) {}
    int count() const { return static_cast<int>(words.size()) + kPositionsBeforeOperation; }
    std::string& at(int position) { return words[position - kPositionsBeforeOperation]; }

private:
    std::vector<std::string>& words;
};

struct Operation
{
    const char* name;
    int minCount;
    int maxCount;
    // Printed after "Usage: " and the program path.
    const char* usage;
    // The position of a password that may be given as "-", or 0.
    int passwordPosition;
    // Runs the driver with the arguments from position 5 on.
    std::function<Outcome(ApiClient&, Args&)> run;
};

// Count 8 names the command's time-out in position 7.
void takeCommandTimeout(Args& a)
{
    if (a.count() == 8)
        commandTimeout = convertToInteger(a.at(7));
}

const Operation kOperations[] = {
    {"deletesystem", 6, 6, " <keyfile> <apiusername> <vomx address> DeleteSystem <system name>", 0,
     [](ApiClient& s, Args& a) { return deleteSystem(s, a.at(5)); }},
    {"testsystem", 6, 6, " <keyfile> <apiusername> <vomx address> TestSystem <system name>", 0,
     [](ApiClient& s, Args& a) { return testSystem(s, a.at(5)); }},
    {"checkpassword", 7, 8,
     " <keyfile> <apiusername> <vomx address> CheckPassword <system name> <account> [<CommandTimeout>]", 0,
     [](ApiClient& s, Args& a) {
         takeCommandTimeout(a);
         return checkPassword(s, a.at(5), a.at(6));
     }},
    {"resetpassword", 7, 8, " <keyfile> <apiusername> <vomx address> ResetPassword <system name> <account>", 0,
     [](ApiClient& s, Args& a) {
         takeCommandTimeout(a);
         return resetPassword(s, a.at(5), a.at(6));
     }},
    {"addaccount", 8, 8, " <keyfile> <apiusername> <vomx address> AddAccount <system name> <accountName>", 7,
     [](ApiClient& s, Args& a) { return addAccount(s, a.at(5), a.at(6), std::move(a.at(7))); }},
    {"removeaccount", 7, 7, " <keyfile> <apiusername> <vomx address> DeleteAccount <system name> <accountName>", 0,
     [](ApiClient& s, Args& a) { return deleteAccount(s, a.at(5), a.at(6)); }},
    {"setpassword", 8, 8,
     " <keyfile> <apiusername> <vomx address> SetPassword <system name> <accountName> <value>", 7,
     [](ApiClient& s, Args& a) { return setAccountPassword(s, a.at(5), a.at(6), std::move(a.at(7))); }},
    {"setaccountdescription", 8, 8,
     " <keyfile> <apiusername> <vomx address> SetAccountDescription <system name> <accountName> <value>", 0,
     [](ApiClient& s, Args& a) { return setAccountDescription(s, a.at(5), a.at(6), a.at(7)); }},
    {"setuserpermission", 10, 10,
     " <keyfile> <apiusername> <vomx address> SetUserPermission <system name> <accountName> "
     "<PermissionPolicyName> <ADD/DROP> <User>",
     0, [](ApiClient& s, Args& a) { return setUserPermission(s, a.at(5), a.at(6), a.at(7), a.at(8), a.at(9)); }},
    {"requestpassword", 9, 9,
     " <keyfile> <apiusername> <vomx address> RequestPassword <system name> <accountName> <requestor> "
     "<requestor notes>",
     0, [](ApiClient& s, Args& a) { return requestPassword(s, a.at(5), a.at(6), a.at(7), a.at(8)); }},
    {"approvepassword", 6, 6, " <keyfile> <apiusername> <vomx address> ApprovePassword <Request ID>", 0,
     [](ApiClient& s, Args& a) { return approvePassword(s, a.at(5)); }},
    {"retrievepassword", 7, 7,
     " <keyfile> <apiusername> <vomx address> RetrievePassword <system name> <accountName>", 0,
     [](ApiClient& s, Args& a) { return retrievePassword(s, a.at(5), a.at(6)); }},
    {"updatesystem", 7, 7, " <keyfile> <apiusername> <vomx address> UpdateSystem <system name> <newIP>", 0,
     [](ApiClient& s, Args& a) { return updateSystem(s, a.at(5), a.at(6)); }},
};

const char* const kPasswordName = "password";
const char* const kFunctionalPasswordName = "functional account password";
const char* const kEnablePasswordName = "enable password";

// The tool never sets a locale, so tolower changes ASCII letters only.
std::string lowerCaseAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A wrong argument count, an unknown operation, too many addsystem words:
// `text` is printed as it is; plainStatus is the exit status without
// --status.
Outcome usage(const std::string& text, int plainStatus)
{
    Outcome outcome;
    outcome.status = Outcome::USAGE;
    outcome.plainStatus = plainStatus;
    outcome.text = text;
    outcome.error = Outcome::Error{"Usage", std::nullopt, withoutLineEnd(text)};
    return outcome;
}

// What failed before or instead of the appliance's answer.
Outcome failure(Outcome::Status status, const std::string& type, std::optional<int> reasonCode,
                const std::string& message, const std::string& text)
{
    Outcome outcome;
    outcome.status = status;
    outcome.text = text;
    outcome.error = Outcome::Error{type, reasonCode, message};
    return outcome;
}

const int kUsageStatus = 1;

// addsystem takes 12 to 15 words; the timeout (position 9) is read for
// every count from 12 on, before the count is looked at further. The
// functional account's password, and with 13 words a Cisco system's enable
// password, may be "-".
Outcome runAddSystem(ApiClient& session, Args& a, SecretInput& secrets)
{
    const int count = a.count();
    if (count < 12)
        return usage("Too few arguments. Please specify at least 10 arguments (<keyfile>, <apiusername>, "
                     "<vomx address>, AddSystem <system name> <system address> <platform> <description> "
                     "<timeout> <functional account name> <funcaccount password>)",
                     kUsageStatus);
    if (count <= 15) {
        secrets.take(a.at(11), kFunctionalPasswordName);
        if (count == 13 && lowerCaseAscii(a.at(5)).find("cisco") != std::string::npos)
            secrets.take(a.at(12), kEnablePasswordName);
    }
    const int timeout = convertToInteger(a.at(9));
    if (count > 15)
        return usage("Wrong number of arguments " + std::to_string(count - 1) + " is specified\n", 0);
    AddSystemExtras extras;
    extras.count = count;
    if (count == 15)
        extras.portNumber = convertToInteger(a.at(12));
    std::string* const words[] = {&extras.word1, &extras.word2, &extras.word3};
    for (int position = 12; position < count; ++position)
        *words[position - 12] = std::move(a.at(position));
    std::string systemName = a.at(5);
    return addSystem(session, systemName, a.at(6), a.at(7), a.at(8), timeout, a.at(10), std::move(a.at(11)),
                     std::move(extras));
}

// The operation named by its first word, run: its outcome, or the usage
// outcome of a wrong count or an unknown name.
Outcome dispatch(ApiClient& session, const std::string& operation, Args& a, const std::string& program,
                 SecretInput& secrets)
{
    commandTimeout = kDefaultCommandTimeout;
    if (operation == "addsystem")
        return runAddSystem(session, a, secrets);
    for (const Operation& candidate : kOperations) {
        if (operation != candidate.name)
            continue;
        if (a.count() < candidate.minCount || a.count() > candidate.maxCount)
            return usage("Usage: " + program + candidate.usage + "\n", kUsageStatus);
        if (candidate.passwordPosition)
            secrets.take(a.at(candidate.passwordPosition), kPasswordName);
        return candidate.run(session, a);
    }
    return usage("Command " + operation + " is unknown\n", 0);
}

}  // namespace

OperationRunner::OperationRunner(ApiClient& session, std::string programPath, SecretInput& secrets)
    : session(session), program(std::move(programPath)), secrets(secrets)
{
}

Outcome OperationRunner::run(std::vector<std::string>& words)
{
    struct Wipe
    {
        std::vector<std::string>& words;
        ~Wipe()
        {
            for (std::string& word : words)
                WipeString(word);
        }
    } wipe{words};

    const std::string operation = lowerCaseAscii(words.at(0));
    Args args(words);
    Outcome outcome;
    try {
        if (state != Session::UP) {
            // A failed session may have left its catalogue and a session
            // that is still up but not answering: both go first.
            if (state == Session::FAILED)
                session.disconnect();
            state = Session::FAILED;
            session.connect();
            state = Session::UP;
        }
        try {
            outcome = dispatch(session, operation, args, program, secrets);
        } catch (const ValidationException& e) {
            outcome = failure(Outcome::NOT_SENT, "ValidationException", std::nullopt, e.getMessage(),
                              "ValidationException: " + e.toString() + "\n");
        } catch (const ParseException& e) {
            outcome = failure(Outcome::NOT_SENT, "ParseException", std::nullopt, e.getMessage(),
                              "ParseException: " + e.toString() + "\n");
        }
    } catch (const SshException& e) {
        state = Session::FAILED;
        outcome = failure(Outcome::SESSION_FAILED, "SshException", e.getReasonCode(), e.getMessage(),
                          "SshException: " + e.toString() + "\n");
    } catch (const BadConversion& e) {
        outcome = failure(Outcome::NOT_SENT, "ConversionError", std::nullopt, e.what(),
                          "Operation " + operation + " failed.\nStandard exception: " + e.what() + "\n");
    } catch (const std::exception& e) {
        // Nothing the session promises: it is not trusted further.
        state = Session::FAILED;
        outcome = failure(Outcome::SESSION_FAILED, "Exception", std::nullopt, e.what(),
                          "Operation " + operation + " failed.\nStandard exception: " + e.what() + "\n");
    }
    outcome.operation = operation;
    return outcome;
}

void OperationRunner::finish()
{
    const bool up = state == Session::UP;
    state = Session::NONE;
    if (!up)
        return;
    try {
        session.disconnect();
    } catch (const std::exception&) {
        // Every outcome is printed; the session ends with its owner anyway.
    }
}
