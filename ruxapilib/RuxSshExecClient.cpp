#include "ruxapilib/RuxSshExecClient.h"

#include "ruxapilib/ApiLog.h"
#include "ruxapilib/SshException.h"
#include "ruxapilib/reruvu/HostKeyRefused.h"
#include "ruxapilib/reruvu/KnownHosts.h"
#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/filters.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

const char* const kTimedOut = "Timed out waiting for response";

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

// The key type a host key blob names in its first field ("ssh-rsa" also
// for a key that signs with rsa-sha2-512): known_hosts records keys by it.
std::string KeyTypeOf(const CryptoPP::SecByteBlock& blob)
{
    CryptoPP::ArraySource source(blob.data(), blob.size(), true);
    std::string type;
    SSH::ReadString(source, type);
    return type;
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

void RuxSshExecClient::SetAnswerLimit(std::uint32_t bytes)
{
    CriticalSectionLock lock(ClientLock());
    m_answerLimit = bytes;
}

// ---- Blocking operations -----------------------------------------------------------------

void RuxSshExecClient::connect_x()
{
    ApiLog::debug("RuxSshExecClient::connect_x");
    const RefPtr<SshExecJob> session = Connect();
    if (!session->m_doneEvent.Wait(ConnectWaitMs)) {
        disconnect_x();
        throw SshException("Failure connecting: timed out", SshException::ConnectFailed);
    }
    CriticalSectionLock lock(session->lock);
    if (!session->failed)
        return;
    // An attempt that an application's disconnect or shutdown ended has no
    // report of its own.
    const std::string why = session->failureText.empty() ? "timed out" : session->failureText;
    throw SshException("Failure connecting: " + why, SshException::ConnectFailed);
}

void RuxSshExecClient::disconnect_x()
{
    ApiLog::debug("RuxSshExecClient::disconnect_x");
    Disconnect();
}

void RuxSshExecClient::run_x(const RefPtr<SshExecRequest>& request, std::int32_t timeoutSeconds,
                             const OutputHandler& onOutput)
{
    if (onOutput)
        request->maxHeld = StreamedOutputHeld;
    QueueAndWait(request, timeoutSeconds, onOutput);
    ThrowIfFailed(*request);
}

void RuxSshExecClient::QueueAndWait(const RefPtr<SshExecRequest>& request, std::int32_t timeoutSeconds,
                                    const OutputHandler& onOutput)
{
    QueueRequest(request);
    // A request that outlives its wait never starts when it has not yet; a
    // running one is not aborted, its result is dropped with the last
    // reference.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMilliseconds(timeoutSeconds));
    for (;;) {
        const long long left = std::max<long long>(
            0, std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        CryptoPP::WaitObjectContainer events;
        events.AddEvent(request->m_doneEvent, CryptoPP::CallStack("RuxSshExecClient - request done", nullptr));
        if (onOutput)
            events.AddEvent(request->m_outputEvent, CryptoPP::CallStack("RuxSshExecClient - output", nullptr));
        events.Wait(static_cast<unsigned long>(left));
        // Done first: all output is in the request by then, and the last
        // hand-over takes it.
        const bool done = request->m_doneEvent.IsSet();
        if (onOutput)
            HandOverOutput(*request, onOutput);
        if (done)
            return;
        if (std::chrono::steady_clock::now() >= deadline) {
            // A streamed command is held back until its output is taken,
            // which no one will do now.
            if (onOutput)
                request->m_abortEvent.Set();
            WithdrawRequest(request, kTimedOut);
            throw SshException(kTimedOut, SshException::CommandFailed);
        }
    }
}

void RuxSshExecClient::HandOverOutput(SshExecRequest& request, const OutputHandler& onOutput)
{
    std::vector<SshExecRequest::OutputChunk> chunks = request.TakeOutput();
    if (chunks.empty())
        return;
    try {
        onOutput(chunks);
    } catch (...) {
        // Nobody takes the output any more: the command would stall at the
        // hold bound for as long as the session lasts.
        request.m_abortEvent.Set();
        throw;
    }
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
    {
        CriticalSectionLock lock(ClientLock());
        request->maxOutput = static_cast<std::int32_t>(std::min<std::uint32_t>(m_answerLimit, INT32_MAX));
    }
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
}

std::string RuxSshExecClient::KnownHostsPath() const
{
    CriticalSectionLock lock(ClientLock());
    return m_knownHostsPath;
}

bool RuxSshExecClient::VerifyHostKey(const CryptoPP::SecByteBlock& hostKeyBlob, const std::string&, bool)
{
    const std::string path = KnownHostsPath();
    const KnownHosts::Verdict verdict = KnownHosts(path).Verify(
        KnownHosts::EntryName(GetSessionServer()), KeyTypeOf(hostKeyBlob), hostKeyBlob.data(), hostKeyBlob.size());
    switch (verdict.outcome) {
    case KnownHosts::KEY_KNOWN: ApiLog::debug(verdict.text); break;
    case KnownHosts::KEY_ADDED: ApiLog::info(verdict.text); break;
    default: ApiLog::error("Host key verification failed: " + verdict.text);
    }
    if (!verdict.accepted)
        throw HostKeyRefused(verdict.text);
    return true;
}

std::vector<std::string> RuxSshExecClient::PreferredHostKeyTypes()
{
    return KnownHosts(KnownHostsPath()).RecordedKeyTypes(KnownHosts::EntryName(GetSessionServer()));
}

void RuxSshExecClient::OnExecStarted(RefPtr<SshExecRequest>)
{
}
