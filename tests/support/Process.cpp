#include "tests/support/Process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ruxtest {
namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    // Without `open`: no descriptors yet, for ends taken over from elsewhere.
    explicit Pipe(bool open = true)
    {
        if (open && pipe2(fd, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe2 failed: ") + std::strerror(errno));
    }
    ~Pipe() { closeBoth(); }
    void close(int end)
    {
        if (fd[end] >= 0)
            ::close(fd[end]);
        fd[end] = -1;
    }
    void closeBoth()
    {
        close(0);
        close(1);
    }
};

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& env)
{
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (!env.count(entry.substr(0, entry.find('='))))
            result.push_back(entry);
    }
    for (const auto& [name, value] : env)
        result.push_back(name + "=" + value);
    return result;
}

// Writes to a child that stopped reading must fail with EPIPE, not kill the
// test process; SIGPIPE stays fatal elsewhere so socket code is still tested.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size)
{
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    ssize_t n = write(fd, data, size);
    int saved = errno;
    if (n < 0 && errno == EPIPE) {
        timespec zero{0, 0};
        sigtimedwait(&pipeSet, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

StartedProcess::StartedProcess(const std::vector<std::string>& argv,
                               const std::map<std::string, std::string>& env)
{
    if (argv.empty())
        throw std::invalid_argument("runProcess: empty argv");
    // Everything the child needs is built before fork: only async-signal-safe
    // calls may run between fork and exec.
    std::vector<std::string> args = argv;
    std::vector<std::string> envTexts = mergedEnvironment(env);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(envTexts);
    Pipe in, out, err;

    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid_ == 0) {
        dup2(in.fd[0], 0);
        dup2(out.fd[1], 1);
        dup2(err.fd[1], 2);
        execve(argp[0], argp.data(), envp.data());
        const char msg[] = "runProcess: execve failed\n";
        ssize_t ignored = ::write(2, msg, sizeof msg - 1);
        (void)ignored;
        _exit(127);
    }
    std::swap(in_, in.fd[1]);
    std::swap(out_, out.fd[0]);
    std::swap(err_, err.fd[0]);
}

StartedProcess::~StartedProcess()
{
    if (pid_ > 0)
        finish(0);
}

void StartedProcess::write(const std::string& text)
{
    for (size_t written = 0; written < text.size();) {
        const ssize_t n = writeWithoutSigpipe(in_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("write to the child failed: ") + std::strerror(errno));
        written += static_cast<size_t>(n);
    }
}

bool StartedProcess::readLine(std::string& line, int timeoutSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const size_t end = pendingOut_.find('\n');
        if (end != std::string::npos) {
            line = pendingOut_.substr(0, end);
            pendingOut_.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd = {out_, POLLIN, 0};
        if (left.count() <= 0 || out_ < 0)
            return false;
        const int ready = poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            return false;
        if (n > 0)
            pendingOut_.append(buffer, static_cast<size_t>(n));
    }
}

ProcessResult StartedProcess::finish(int timeoutSeconds, const std::string& input)
{
    Pipe in(false), out(false), err(false);
    std::swap(in.fd[1], in_);
    std::swap(out.fd[0], out_);
    std::swap(err.fd[0], err_);
    if (input.empty())
        in.close(1);
    else
        fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

    ProcessResult result;
    result.out.swap(pendingOut_);
    size_t written = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid_, SIGKILL);
            break;
        }
        pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents)
                continue;
            char buffer[65536];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                (i == 0 ? out : err).close(0);
        }
        if (fds[2].revents) {
            ssize_t n = writeWithoutSigpipe(in.fd[1], input.data() + written,
                                           input.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                in.close(1);
        }
    }
    in.close(1);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env, int timeoutSeconds,
                         const std::string& input)
{
    return StartedProcess(argv, env).finish(timeoutSeconds, input);
}

}  // namespace ruxtest
