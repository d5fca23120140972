#include "ruxapilib/RuxSshExecClient.h"

#include "ruxapilib/ApiLog.h"
#include "ruxapilib/SshException.h"
#include "ruxapilib/reruvu/KnownHosts.h"
#include "ruxapilib/reruvu/socket/Socket.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

// One wake-up of connect_x; the attempt itself is bounded below.
const int kStateChangeWaitMs = 40000;
// How often output is handed over while a command runs: often enough that
// a fast command's output never piles up much, seldom enough to cost nothing.
const int kOutputPollMs = 10;

int TimeoutMilliseconds(std::int32_t timeoutSeconds)
{
    if (timeoutSeconds <= 0)
        return 0;
    return static_cast<int>(std::min<std::int64_t>(std::int64_t{timeoutSeconds} * 1000, INT_MAX));
}

bool HasLetterOrDigit(const std::string& text)
{
    return text.find_first_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
           std::string::npos;
}

// The first line of an error text for the log, without its line end (a
// CR LF or a bare LF).
std::string FirstLine(const std::string& text)
{
    const size_t lineFeed = text.find('\n');
    if (lineFeed == std::string::npos || lineFeed == 0)
        return text;
    const bool crLf = text[lineFeed - 1] == '\r';
    return text.substr(0, crLf ? lineFeed - 1 : lineFeed);
}

}  // namespace

RuxSshExecClient::SocketsGuard::SocketsGuard()
{
    CryptoPP::Socket::StartSockets();
}

RuxSshExecClient::SocketsGuard::~SocketsGuard()
{
    try {
        CryptoPP::Socket::ShutdownSockets();
    } catch (...) {
    }
}

RuxSshExecClient::RuxSshExecClient() : SshExecClient("RuxSshExecClient")
{
    ApiLog::debug("Construct RuxSshExecClient");
}

RuxSshExecClient::~RuxSshExecClient()
{
    ApiLog::debug("Destruct RusSshExecClient");
}

void RuxSshExecClient::SetKnownHostsFile(const std::string& path)
{
    CriticalSectionLock lock(ClientLock());
    m_knownHostsPath = path;
}

void RuxSshExecClient::SetLastError(const std::string& text)
{
    CriticalSectionLock lock(ClientLock());
    m_lastError = text;
}

std::string RuxSshExecClient::LastError() const
{
    CriticalSectionLock lock(ClientLock());
    return m_lastError;
}

// ---- Blocking operations -----------------------------------------------------------------

void RuxSshExecClient::connect_x()
{
    ApiLog::debug("RuxSshExecClient::connect_x");
    bool ending;
    {
        // One look at both: the worker clears the instruction only after
        // it has left CONNECTED.
        CriticalSectionLock lock(ClientLock());
        ending = GetState() == CONNECTED;
        if (ending && !EndInstructionPending())
            return;
    }
    // The session was told to end and has not yet: a connect instruction
    // now would only cancel that, and the caller would be left with the end
    // it asked for. Let the session end, then connect anew.
    if (ending)
        WaitWhileConnected();

    bool seen = false;
    SetLastError("");
    m_stateChange.Reset();
    Connect();
    for (;;) {
        m_stateChange.Wait(kStateChangeWaitMs);
        m_stateChange.Reset();
        CriticalSectionLock lock(ClientLock());
        const std::int32_t state = GetState();
        if (state == CONNECTED)
            break;
        if (state == CONNECTING || state == HANDSHAKE) {
            seen = true;
            continue;
        }
        // Idle or ended. The attempt is over once it was seen running, or
        // when it left its report or an application instruction took the
        // connect instruction's place before this thread saw it run: an
        // attempt that fails within microseconds passes CONNECTING unseen.
        if (seen || !m_lastError.empty() || !ConnectInstructionPending())
            break;
    }

    std::string error;
    {
        CriticalSectionLock lock(ClientLock());
        if (GetState() == CONNECTED)
            return;
        error = m_lastError;
    }
    if (!error.empty())
        throw SshException("Failure connecting: " + error, SshException::ConnectFailed);
    disconnect_x();
    throw SshException("Failure connecting: timed out", SshException::ConnectFailed);
}

void RuxSshExecClient::WaitWhileConnected()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateChangeWaitMs);
    for (;;) {
        m_stateChange.Reset();
        if (GetState() != CONNECTED)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        m_stateChange.Wait(static_cast<int>(left.count()));
    }
}

void RuxSshExecClient::disconnect_x()
{
    ApiLog::debug("RuxSshExecClient::disconnect_x");
    Disconnect();
}

void RuxSshExecClient::run_x(const RefPtr<SshExecRequest>& request, std::int32_t timeoutSeconds,
                             const OutputHandler& onOutput)
{
    QueueAndWait(request, timeoutSeconds, onOutput);
    ThrowIfFailed(*request);
}

void RuxSshExecClient::QueueAndWait(const RefPtr<SshExecRequest>& request, std::int32_t timeoutSeconds,
                                    const OutputHandler& onOutput)
{
    QueueRequest(request);
    // A request that outlives its wait is neither aborted nor withdrawn:
    // its result is dropped with the last reference.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMilliseconds(timeoutSeconds));
    for (;;) {
        const long long left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        const long long wait = std::clamp<long long>(left, 0, onOutput ? kOutputPollMs : INT_MAX);
        const bool done = request->m_doneEvent.Wait(static_cast<int>(wait));
        if (onOutput)
            HandOverOutput(*request, onOutput);
        if (done)
            return;
        if (wait == left || left <= 0)
            throw SshException("Timed out waiting for response", SshException::CommandFailed);
    }
}

void RuxSshExecClient::HandOverOutput(SshExecRequest& request, const OutputHandler& onOutput)
{
    std::vector<SshExecRequest::OutputChunk> chunks;
    {
        CriticalSectionLock lock(request.lock);
        chunks.swap(request.outputChunks);
    }
    if (!chunks.empty())
        onOutput(chunks);
}

void RuxSshExecClient::ThrowIfFailed(SshExecRequest& request)
{
    CriticalSectionLock lock(request.lock);
    if (request.failed) {
        ApiLog::error("---> SSH RESPONSE HAD ERROR: " + request.failureText);
        throw SshException(request.failureText, SshException::CommandFailed);
    }
}

void RuxSshExecClient::exec_x(std::string commandText, std::string& response, std::string& stdoutText,
                              std::string& stderrText, std::int32_t timeoutSeconds)
{
    RefPtr<SshExecRequest> request(new SshExecRequest());
    request->command = std::move(commandText);
    QueueAndWait(request, timeoutSeconds);
    stdoutText.clear();
    stderrText.clear();
    ThrowIfFailed(*request);

    CriticalSectionLock lock(request->lock);
    size_t outSize = 0;
    for (const SshExecRequest::OutputChunk& chunk : request->outputChunks)
        outSize += chunk.stream == SshExecRequest::STDERR ? 0 : chunk.bytes.size();
    stdoutText.reserve(outSize);
    for (const SshExecRequest::OutputChunk& chunk : request->outputChunks)
        (chunk.stream == SshExecRequest::STDERR ? stderrText : stdoutText) += chunk.bytes;

    response.clear();
    if (stderrText.empty() || HasLetterOrDigit(stdoutText)) {
        response = stdoutText;
        return;
    }
    ApiLog::info("---> SSH RESPONSE STD ERR (first line): " + FirstLine(stderrText));
    response = "-1\t" + stderrText;
}

// ---- Hooks of the worker -----------------------------------------------------------------

void RuxSshExecClient::TraceOutput(const std::string& text)
{
    ApiLog::debug("SSH: " + text);
}

void RuxSshExecClient::OnStateChange(std::int32_t oldState, std::int32_t newState)
{
    ApiLog::info("SSH State: " + StateName(oldState) + " -> " + StateName(newState));
    m_stateChange.Set();
}

void RuxSshExecClient::OnSessionTerminated(const std::string& text)
{
    SetLastError(text);
    m_stateChange.Set();
}

void RuxSshExecClient::OnFatalError(const std::string& text)
{
    SetLastError(text);
    m_stateChange.Set();
}

std::string RuxSshExecClient::KnownHostsPath() const
{
    CriticalSectionLock lock(ClientLock());
    return m_knownHostsPath;
}

bool RuxSshExecClient::VerifyHostKey(const CryptoPP::SecByteBlock& hostKeyBlob, const std::string& keyType, bool)
{
    const KnownHosts::Verdict verdict = KnownHosts(KnownHostsPath()).Verify(
        KnownHosts::EntryName(GetSessionServer()), keyType, hostKeyBlob.data(), hostKeyBlob.size());
    switch (verdict.outcome) {
    case KnownHosts::KEY_KNOWN: ApiLog::debug(verdict.text); break;
    case KnownHosts::KEY_ADDED: ApiLog::info(verdict.text); break;
    case KnownHosts::KEY_NOT_RECORDED: ApiLog::warn(verdict.text); break;
    default: ApiLog::error(verdict.text);
    }
    return verdict.accepted;
}

std::vector<std::string> RuxSshExecClient::PreferredHostKeyTypes()
{
    return KnownHosts(KnownHostsPath()).RecordedKeyTypes(KnownHosts::EntryName(GetSessionServer()));
}

void RuxSshExecClient::OnExecStarted(RefPtr<SshExecRequest>)
{
}
