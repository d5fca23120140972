/*
 * Gets passphrases for a key file from the controlling terminal with echo off, or from the program
 * named by SSH_ASKPASS. The choice depends on SSH_ASKPASS_REQUIRE and on whether /dev/tty opens.
 * GetPassphrase offers an empty passphrase first and prompts only on later calls, each prompt
 * bounded by kWaitSeconds. Terminal exchanges are serialized by a process-wide mutex. EchoOff
 * shares the saved terminal state with a signal handler through globals, so a terminating signal
 * restores echo first. Every failure is a CryptoPP::InvalidArgument carrying its reason.
 */
#include "ruxapilib/reruvu/sshkeys/PassphrasePrompt.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <cryptopp/cryptlib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// The environment is passed to posix_spawnp so the askpass program inherits it.
extern char** environ;

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

constexpr const char* kTerminal = "/dev/tty";
constexpr const char* kAskpassVariable = "SSH_ASKPASS";
constexpr const char* kRequireVariable = "SSH_ASKPASS_REQUIRE";
// The signals that end a process while echo is off.
const int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kRestoreSignalCount = std::size(kRestoreSignals);

using Clock = std::chrono::steady_clock;

// This gives InvalidArgument, the exception an interface throws when it cannot get a passphrase.
[[noreturn]] void Fail(const std::string& text)
{
    throw CryptoPP::InvalidArgument(text);
}

// "<call> failed: <the system's text>".
std::string SystemText(const char* call, int error)
{
    return SystemError(call, error).what();
}

// Closes a descriptor however the scope ends.
class Descriptor
{
public:
    // -1 means no descriptor. Reset closes any held descriptor before taking the new one.
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The result is clamped at 0 because poll with a negative timeout would wait forever. An expired
// deadline therefore returns at once.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Reads the first line of what fd gives (up to LF or CR) into a wiping
// buffer, at most PassphrasePrompt::kMaxLength bytes of it. A terminal is
// read to the line's end, a program's output to its end, so the program
// is not cut off while it writes. False when the deadline passed first.
bool ReadLine(int fd, bool toTheEnd, Clock::time_point deadline, SecByteBlock& line)
{
    // The buffer is allocated at full size and shrunk at the end. Bytes beyond kMaxLength are
    // dropped silently.
    line.New(PassphrasePrompt::kMaxLength);
    size_t length = 0;
    bool lineDone = false;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // Every byte is polled with the time still left, so the deadline bounds the whole line,
        // not each byte. A timeout or a non-EINTR error yields false.
        const int polled = poll(&ready, 1, MillisecondsLeft(deadline));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        byte c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Once a line end is seen it stays seen. In toTheEnd mode, later bytes are read and
        // discarded until EOF, so output "abc\nxyz" yields "abc".
        lineDone = lineDone || c == '\n' || c == '\r';
        if (lineDone && !toTheEnd)
            break;
        if (!lineDone && length < line.size())
            line[length++] = c;
    }
    line.resize(length);
    return true;
}

// The terminal state to put back, also from a signal handler.
std::mutex g_terminalLock;
// This holds -1 while no EchoOff is active.
int g_terminal = -1;
termios g_savedTerminal;
struct sigaction g_savedActions[kRestoreSignalCount];

// The handler is installed without SA_NODEFER, so the signal is blocked while the handler runs.
// The raise therefore stays pending and is delivered under the restored action once the handler
// returns.
extern "C" void RestoreTerminalAndRaise(int signal)
{
    tcsetattr(g_terminal, TCSAFLUSH, &g_savedTerminal);
    for (size_t i = 0; i < kRestoreSignalCount; ++i)
        if (kRestoreSignals[i] == signal)
            sigaction(signal, &g_savedActions[i], nullptr);
    raise(signal);
}

// Echo off on the terminal while it lives; a signal that ends the process
// meanwhile puts echo back first.
class EchoOff
{
public:
    // The handlers are installed before echo goes off, leaving no window without them. If
    // tcgetattr fails, nothing changes and the destructor does nothing. TCSAFLUSH also discards
    // input typed before the prompt.
    explicit EchoOff(int terminal)
    {
        m_ok = tcgetattr(terminal, &g_savedTerminal) == 0;
        if (!m_ok)
            return;
        g_terminal = terminal;
        struct sigaction restore {};
        restore.sa_handler = RestoreTerminalAndRaise;
        sigemptyset(&restore.sa_mask);
        for (size_t i = 0; i < kRestoreSignalCount; ++i)
            sigaction(kRestoreSignals[i], &restore, &g_savedActions[i]);
        termios quiet = g_savedTerminal;
        quiet.c_lflag &= ~(ECHO | ECHONL);
        tcsetattr(terminal, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        if (!m_ok)
            return;
        tcsetattr(g_terminal, TCSAFLUSH, &g_savedTerminal);
        for (size_t i = 0; i < kRestoreSignalCount; ++i)
            sigaction(kRestoreSignals[i], &g_savedActions[i], nullptr);
        g_terminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_ok = false;
};

// This loops over partial writes and EINTR. It gives up silently on any other failure.
void WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // a prompt that cannot be shown still gets its answer read
        done += static_cast<size_t>(n);
    }
}

SecByteBlock AskTerminal(const std::string& prompt)
{
    // The lock covers the whole exchange, because EchoOff writes the shared globals.
    const std::lock_guard<std::mutex> oneAtATime(g_terminalLock);
    const Descriptor terminal(open(kTerminal, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (terminal.Get() < 0)
        Fail(SystemText("open(/dev/tty)", errno));
    SecByteBlock answer;
    bool answered = false;
    {
        const EchoOff quiet(terminal.Get());
        WriteAll(terminal.Get(), prompt);
        answered = ReadLine(terminal.Get(), false,
                            Clock::now() + std::chrono::seconds(PassphrasePrompt::kWaitSeconds), answer);
    }
    // The newline is written after echo returns, because ECHONL is cleared and the user's Enter
    // showed nothing.
    WriteAll(terminal.Get(), "\n");
    if (!answered)
        Fail("no passphrase given within " + std::to_string(PassphrasePrompt::kWaitSeconds) + " s");
    return answer;
}

SecByteBlock AskProgram(const std::string& program, const std::string& prompt)
{
    const std::string failed = std::string(kAskpassVariable) + " program '" + program + "' ";
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of the child. Only the copy dup2'd onto its standard output
    // stays open there.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        Fail(SystemText("pipe2()", errno));
    Descriptor readEnd(pipeEnds[0]), writeEnd(pipeEnds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its standard input is not ours to give away (a batch may read it).
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.Get(), 1);
    // The copies exist because argv needs non-const char pointers.
    std::string programArg = program, promptArg = prompt;
    char* argv[] = {programArg.data(), promptArg.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp searches PATH. It returns its error number instead of setting errno, hence
    // spawned is passed to SystemText.
    const int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        Fail(failed + "cannot be run: " + SystemText("posix_spawnp()", spawned));
    // Closing our write end lets ReadLine see EOF when the program exits, instead of waiting on
    // our own open end until the deadline.
    writeEnd.Reset();

    // The answer and the program's end, both within the wait.
    const Descriptor exited(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    const auto deadline = Clock::now() + std::chrono::seconds(PassphrasePrompt::kWaitSeconds);
    SecByteBlock answer;
    bool inTime = ReadLine(readEnd.Get(), true, deadline, answer);
    if (inTime && exited.Get() >= 0) {
        pollfd done{exited.Get(), POLLIN, 0};
        inTime = poll(&done, 1, MillisecondsLeft(deadline)) == 1;
    }
    // A late program is killed and then reaped by the waitpid below.
    if (!inTime)
        kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!inTime)
        Fail(failed + "gave no answer within " + std::to_string(PassphrasePrompt::kWaitSeconds) + " s");
    // An answer does not count when the program fails. For example, exit status 1 gives "...failed
    // with exit status 1".
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Fail(failed + (WIFEXITED(status) ? "failed with exit status " + std::to_string(WEXITSTATUS(status))
                                         : "was killed by signal " + std::to_string(WTERMSIG(status))));
    }
    return answer;
}

// /dev/tty is opened and closed again at once. Ask calls this each time, so the answer reflects
// the terminal at that moment.
bool HasTerminal()
{
    const Descriptor terminal(open(kTerminal, O_RDWR | O_NOCTTY | O_CLOEXEC));
    return terminal.Get() >= 0;
}

}  // namespace

// An empty askpass counts as unset. "force" allows only askpass, even when a terminal exists, and
// "never" allows only the terminal. "prefer" puts askpass first. Otherwise the terminal wins, so
// with askpass set, no rule and a terminal present, the result is Terminal.
PassphrasePrompt::Source PassphrasePrompt::Choose(const char* askpass, const char* require, bool terminal)
{
    const bool askpassSet = askpass && *askpass;
    const std::string rule = require ? require : "";
    if (rule == "force")
        return askpassSet ? Source::Askpass : Source::None;
    if (rule == "never")
        return terminal ? Source::Terminal : Source::None;
    if (rule == "prefer" && askpassSet)
        return Source::Askpass;
    if (terminal)
        return Source::Terminal;
    return askpassSet ? Source::Askpass : Source::None;
}

// The environment is read once, and unset is kept apart from set but empty.
PassphrasePrompt::PassphrasePrompt(std::string keyFile) : m_keyFile(std::move(keyFile))
{
    const char* askpass = std::getenv(kAskpassVariable);
    const char* require = std::getenv(kRequireVariable);
    m_askpassSet = askpass != nullptr;
    m_requireSet = require != nullptr;
    m_askpass = askpass ? askpass : "";
    m_require = require ? require : "";
}

SecByteBlock PassphrasePrompt::GetPassphrase()
{
    // The first call returns an empty passphrase without asking. The second call uses the "Enter
    // passphrase" prompt, and later calls use "Bad passphrase". An empty answer fails instead of
    // asking again.
    if (m_asked++ == 0)
        return SecByteBlock();
    const std::string prompt = m_asked == 2 ? "Enter passphrase for key '" + m_keyFile + "': "
                                            : "Bad passphrase, try again for key '" + m_keyFile + "': ";
    SecByteBlock answer = Ask(prompt);
    if (answer.empty())
        Fail("no passphrase given");
    return answer;
}

SecByteBlock PassphrasePrompt::Ask(const std::string& prompt)
{
    switch (Choose(m_askpassSet ? m_askpass.c_str() : nullptr, m_requireSet ? m_require.c_str() : nullptr,
                   HasTerminal())) {
    case Source::Terminal:
        return AskTerminal(prompt);
    case Source::Askpass:
        return AskProgram(m_askpass, prompt);
    case Source::None:
        break;
    }
    // Fail never returns, so the function does not fall off its end. "force" gets its own text.
    if (m_require == "force")
        Fail(std::string(kRequireVariable) + "=force, but " + kAskpassVariable + " names no program");
    Fail(kNeedsPassphrase);
}

}  // namespace SshKeys
