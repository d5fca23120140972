#pragma once

#include "cli/Outcome.h"

#include <string>
#include <vector>

class ApiClient;
class SecretInput;

// Runs operations of the tool on one appliance session, alone or one after
// another (a batch), each exactly as a run of its own would: it connects
// when there is no session (a session that failed is connected anew for
// the next operation, the catalogue fetched again), checks the operation's
// argument count, reads the passwords given as "-", runs its driver and
// turns every exception into the outcome the tool prints.
class OperationRunner
{
public:
    // programPath: printed in usage lines, as position 0 of a command line.
    OperationRunner(ApiClient& session, std::string programPath, SecretInput& secrets);
    OperationRunner(const OperationRunner&) = delete;
    OperationRunner& operator=(const OperationRunner&) = delete;

    // words: the operation's name and its arguments, as positions 4 and on
    // of a command line. They are wiped afterwards: some may be passwords.
    Outcome run(std::vector<std::string>& words);
    // Ends the session if there is one.
    void finish();

private:
    enum class Session { NONE, UP, FAILED };

    ApiClient& session;
    std::string program;
    SecretInput& secrets;
    Session state = Session::NONE;
};

// The tool's command-line words before the operation's: the program path
// and the key file, user and address, positions 0 to 3.
constexpr int kPositionsBeforeOperation = 4;
