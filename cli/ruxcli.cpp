// ruxcli [options] <keyfile> <apiusername> <appliance address> <operation> [arguments...]
// ruxcli [options] --batch FILE|- <keyfile> <apiusername> <appliance address>
//
// Runs one operation on the appliance, or every operation of a batch over
// one session, and prints each outcome on standard output. Without options
// the exit status is 1 for a wrong number of arguments and 0 otherwise:
// failures are reported by the printed lines; --status makes it tell the
// outcome (Outcome::Status). Standard error gets one line only, when the
// outcome cannot be written.

#include "cli/CliOptions.h"
#include "cli/Operations.h"
#include "cli/Outcome.h"
#include "cli/SecretInput.h"
#include "cli/ShellWords.h"
#include "ruxapilib/ApiClient.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int kUsageStatus = 1;
// With --status: an outcome could not be written, so the caller cannot
// know what happened (an operation may have taken effect). Above every
// outcome's status, so a batch reports it.
const int kOutputLostStatus = 5;
// The key file, user and address.
const std::size_t kSessionWords = 3;
const char* const kStandardInput = "-";

// The one writer of standard output. Writes go straight to the descriptor,
// so no stdio buffer keeps a copy of a password, and a failed write is
// seen at once.
class Output
{
public:
    explicit Output(bool json) : json(json) {}

    // False when it could not be written (reported once on standard error).
    bool write(const std::string& text)
    {
        for (std::size_t done = 0; !failed && done < text.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed = true;
                const std::string report = std::string("ruxcli: cannot write the outcome to standard output: ")
                                           + std::strerror(n < 0 ? errno : EIO) + "\n";
                const ssize_t ignored = ::write(STDERR_FILENO, report.data(), report.size());
                (void)ignored;
            }
            else
                done += static_cast<std::size_t>(n);
        }
        return !failed;
    }

    bool print(const Outcome& outcome)
    {
        if (!json)
            return write(outcome.text);
        std::string line = outcome.toJson();
        const bool written = write(line);
        WipeString(line);
        return written;
    }

    bool ok() const { return !failed; }

private:
    bool json;
    bool failed = false;
};

// Files the tool creates (the log, a new known_hosts file) are the user's
// alone; no core image or debugger of the user's other processes sees the
// passwords the process holds; a reader that went away is a failed write,
// reported as such, not a silent death.
void hardenProcess()
{
    umask(S_IRWXG | S_IRWXO);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    std::signal(SIGPIPE, SIG_IGN);
}

// The words of the command line. The process's own copy is wiped: a
// password given there is then gone from memory and from what others see
// in /proc (only the program path stays).
std::vector<std::string> takeArguments(int argc, char** argv)
{
    std::vector<std::string> words(argv, argv + argc);
    for (int i = 1; i < argc; ++i)
        explicit_bzero(argv[i], std::strlen(argv[i]));
    return words;
}

int exitStatus(const CliOptions& options, const Output& output, int status, int plainStatus)
{
    if (!output.ok())
        return options.status ? kOutputLostStatus : kUsageStatus;
    return options.status ? status : plainStatus;
}

int runOne(const CliOptions& options, std::vector<std::string>& words, std::size_t first, Output& output)
{
    const std::size_t given = words.size() - first;
    if (given < kSessionWords + 1) {
        output.write("At least 4 arguments have to be specified (key,apiusername, vomx address,command. \n");
        output.write("Only" + std::to_string(given) + "arguments was specified\n");
        return exitStatus(options, output, kUsageStatus, kUsageStatus);
    }
    std::vector<std::string> operationWords(words.begin() + first + kSessionWords, words.end());
    ApiClient session(words[first + 2], words[first], words[first + 1],
                      options.port.value_or(Connection::kApplianceSshPort));
    // Only the runner's copies are used from here on, and wiped by it.
    std::for_each(words.begin() + first + kSessionWords, words.end(), WipeString<std::string>);
    SecretInput secrets(true);
    OperationRunner runner(session, words[0], secrets);
    const Outcome outcome = runner.run(operationWords);
    output.print(outcome);
    runner.finish();
    return exitStatus(options, output, outcome.status, outcome.plainStatus);
}

int runBatch(const CliOptions& options, std::vector<std::string>& words, std::size_t first, Output& output)
{
    const std::string& program = words[0];
    if (words.size() - first != kSessionWords) {
        output.write(cliUsage(program));
        return exitStatus(options, output, kUsageStatus, kUsageStatus);
    }
    const std::string& file = *options.batchFile;
    const bool fromStandardInput = file == kStandardInput;
    std::ifstream opened;
    if (!fromStandardInput) {
        opened.open(file);
        if (!opened) {
            output.write("Cannot read batch file " + file + ": " + std::strerror(errno) + "\n");
            return exitStatus(options, output, kUsageStatus, kUsageStatus);
        }
    }
    std::istream& source = fromStandardInput ? std::cin : opened;

    ApiClient session(words[first + 2], words[first], words[first + 1],
                      options.port.value_or(Connection::kApplianceSshPort));
    SecretInput secrets(!fromStandardInput);
    OperationRunner runner(session, program, secrets);
    int highest = 0;
    int highestPlain = 0;
    std::string line;
    std::vector<std::string> lineWords;
    for (int number = 1; output.ok() && std::getline(source, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::string error;
        if (!splitShellWords(line, lineWords, error)) {
            Outcome unreadable;
            unreadable.status = Outcome::USAGE;
            unreadable.plainStatus = kUsageStatus;
            unreadable.text = "Batch line " + std::to_string(number) + ": " + error + "\n";
            unreadable.error = Outcome::Error{"Usage", std::nullopt, withoutLineEnd(unreadable.text)};
            output.print(unreadable);
            highest = std::max<int>(highest, unreadable.status);
            highestPlain = std::max(highestPlain, unreadable.plainStatus);
        } else if (!lineWords.empty()) {
            const Outcome outcome = runner.run(lineWords);
            output.print(outcome);
            highest = std::max<int>(highest, outcome.status);
            highestPlain = std::max(highestPlain, outcome.plainStatus);
        }
        WipeString(line);
    }
    if (source.bad() && output.ok()) {
        output.write("Cannot read batch file " + file + ": " + std::strerror(errno) + "\n");
        highest = std::max(highest, kUsageStatus);
        highestPlain = std::max(highestPlain, kUsageStatus);
    }
    runner.finish();
    return exitStatus(options, output, highest, highestPlain);
}

}  // namespace

int main(int argc, char** argv)
{
    hardenProcess();
    std::vector<std::string> words = takeArguments(argc, argv);
    if (words.empty())
        words.push_back("ruxcli");

    CliOptions options;
    std::size_t first = 0;
    std::string error;
    const bool parsed = options.parse(words, first, error);
    Output output(options.json);
    if (!parsed) {
        output.write(error + "\n" + cliUsage(words[0]));
        return exitStatus(options, output, kUsageStatus, kUsageStatus);
    }
    if (options.batchFile)
        return runBatch(options, words, first, output);
    return runOne(options, words, first, output);
}
