#include "probe/ProbeExec.h"

#include "ruxapilib/reruvu/KnownHosts.h"
#include "ruxapilib/reruvu/SshExecClient.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <vector>

namespace {

// A command may run long, but not forever unnoticed.
const int kCommandWaitMs = 3600 * 1000;
const int kDrainIntervalMs = 10;
// Output goes out in large writes.
const size_t kStdoutBuffer = 1 << 18;
const int kWorkerEndWaitMs = 2000;

class ProbeExecClient : public SshExecClient
{
public:
    ProbeExecClient() : SshExecClient("ruxprobe") {}

protected:
    void TraceOutput(const std::string& text) override { std::cerr << text << '\n'; }
    void OnStateChange(std::int32_t, std::int32_t) override {}
    // A failed session fails the request with the same text.
    void OnSessionTerminated(const std::string&) override {}
    void OnFatalError(const std::string&) override {}
    bool VerifyHostKey(const CryptoPP::SecByteBlock& hostKeyBlob, const std::string& algorithmName, bool) override
    {
        const KnownHosts::Verdict verdict = KnownHosts().Verify(KnownHosts::EntryName(GetSessionServer()),
                                                                algorithmName, hostKeyBlob.data(), hostKeyBlob.size());
        if (!verdict.accepted || verdict.outcome != KnownHosts::KEY_KNOWN)
            std::cerr << verdict.text << '\n';
        return verdict.accepted;
    }
    void OnExecStarted(RefPtr<SshExecRequest>) override {}
};

int Fail(const std::string& text)
{
    std::cout << "error: " << text << std::endl;
    return 1;
}

// Passes on, in arrival order and each stream to its own descriptor, what
// the command has written so far; the request collects behind it. Draining
// while the command runs keeps a large output from piling up in memory.
void Drain(SshExecRequest& request)
{
    std::vector<SshExecRequest::OutputChunk> chunks;
    {
        CriticalSectionLock lock(request.lock);
        chunks.swap(request.outputChunks);
    }
    for (const SshExecRequest::OutputChunk& chunk : chunks) {
        std::FILE* to = chunk.stream == SshExecRequest::STDERR ? stderr : stdout;
        std::fwrite(chunk.bytes.data(), 1, chunk.bytes.size(), to);
    }
}

int Finish(SshExecRequest& request)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCommandWaitMs);
    while (!request.m_doneEvent.Wait(kDrainIntervalMs)) {
        Drain(request);
        if (std::chrono::steady_clock::now() > deadline)
            return Fail("the command did not end within " + std::to_string(kCommandWaitMs / 1000) + " seconds");
    }
    Drain(request);
    std::fflush(stdout);
    std::fflush(stderr);
    CriticalSectionLock lock(request.lock);
    if (request.failed)
        return Fail(request.failureText);
    if (request.exitStatusReceived)
        return static_cast<int>(request.exitStatus & 0xFF);
    if (request.exitSignalReceived)
        std::cerr << "ruxprobe: the command ended by signal " << request.exitSignalName << '\n';
    return 1;
}

}  // namespace

int RunProbeCommand(const ProbeExecOptions& options)
{
    RefPtr<ThreadFinal<ProbeExecClient>> client(new ThreadFinal<ProbeExecClient>());
    try {
        client->SetServer(HostAddress::FromText(options.host, options.port));
        client->SetUserName(options.user);
        client->SetKeyFilePath(options.keyFile);
        client->SetTraceLevel(options.traceLevel);
        client->SetEncryptionAlgorithms(options.ciphers);
        client->SetMacAlgorithms(options.macs);
        client->SetCompressionAlgorithms(options.compressions);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }

    // glibc takes a size only with a buffer of the caller's.
    static char stdoutBuffer[kStdoutBuffer];
    std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
    RefPtr<SshExecRequest> request(new SshExecRequest());
    request->command = options.command;
    client->QueueRequest(request);
    const int status = Finish(*request);

    client->Shutdown();
    if (client->IsRunning())
        client->ThreadFinishedEvent().Wait(kWorkerEndWaitMs);
    return status;
}
