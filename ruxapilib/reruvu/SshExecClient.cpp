#include "ruxapilib/reruvu/SshExecClient.h"

#include "ruxapilib/reruvu/ExecInstruction.h"
#include "ruxapilib/reruvu/SshExecAuthenticator.h"
#include "ruxapilib/reruvu/SshExecManager.h"
#include "ruxapilib/reruvu/SshExecTracer.h"
#include "ruxapilib/reruvu/nocrtlib/NoCrtOpCx.h"
#include "ruxapilib/reruvu/nocrtlib/NoCrtRandom.h"
#include "ruxapilib/reruvu/nocrtlib/TException.h"
#include "ruxapilib/reruvu/socket/ConnectingSocket.h"
#include "ruxapilib/reruvu/ssh/ClientDhKexHandler.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/TransportState.h"
#include "ruxapilib/reruvu/ssh/VersionInfo.h"

#include <cryptopp/osrng.h>

#include <chrono>
#include <cxxabi.h>
#include <thread>

namespace {

// The first live client starts the foundation's random source (sealed
// passwords need it) and the last one releases it.
CriticalSection& LiveClientLock()
{
    static CriticalSection lock;
    return lock;
}
std::int32_t g_liveClients = 0;

Event CreateTrigger()
{
    try {
        return Event(false);
    } catch (const SystemError& e) {
        throw AException(std::string("SshExecClient: eventfd() for m_trigger failed: ") +
                         SystemError(e.Code()).what());
    }
}

std::string RenderErrors(const NoCrtOpCx& opCx)
{
    const NoCrtString text = opCx.Render("\n");
    return text.AllocFailed() ? std::string("(out of memory)") : std::string(text.c_str());
}

std::string ReasonText(CryptoPP::word32 reasonCode, const std::string& description)
{
    return SSH::DisconnectReasonName(reasonCode) + (description.empty() ? "" : ", description: " + description);
}

}  // namespace

std::string SshExecClient::StateName(std::int32_t state)
{
    switch (state) {
    case NOTRUNNING: return "NOTRUNNING";
    case DISCONNECTED: return "DISCONNECTED";
    case CONNECTING: return "CONNECTING";
    case HANDSHAKE: return "HANDSHAKE";
    case CONNECTED: return "CONNECTED";
    default: return "(unknown)";
    }
}

SshExecClient::SshExecClient(const std::string& name) : m_name(name), m_trigger(CreateTrigger())
{
    CriticalSectionLock lock(LiveClientLock());
    if (g_liveClients == 0) {
        NoCrtOpCx opCx;
        if (!NoCrtRandom::Init(opCx))
            throw AException("NoCrtRandom::Init() failed - " + RenderErrors(opCx));
    }
    ++g_liveClients;
}

SshExecClient::~SshExecClient()
{
    CriticalSectionLock lock(LiveClientLock());
    if (--g_liveClients == 0)
        NoCrtRandom::Uninit();
}

// ---- Settings -----------------------------------------------------------------------

void SshExecClient::SetServer(const HostAddress& address)
{
    CriticalSectionLock lock(m_lock);
    m_server = address;
}

void SshExecClient::SetUserName(const std::string& userName)
{
    CriticalSectionLock lock(m_lock);
    m_userName = userName;
}

void SshExecClient::SetKeyFilePath(const std::string& path)
{
    CriticalSectionLock lock(m_lock);
    m_keyFilePath = path;
}

void SshExecClient::SetTraceLevel(std::int32_t level)
{
    CriticalSectionLock lock(m_lock);
    m_traceLevel = level;
}

void SshExecClient::SetPassword(const std::string& password)
{
    CriticalSectionLock lock(m_lock);
    NoCrtOpCx opCx;
    const bool sealed = m_password.Plain().assign(password.data(), password.size()) &&
                        m_password.SetCryptFromPlain(opCx);
    m_password.Plain().resize(0);
    if (!sealed)
        throw AException("RandomCryptBlock::SetCryptFromPlain() failed - " + RenderErrors(opCx));
}

void SshExecClient::SetEncryptionAlgorithms(const std::string& list)
{
    CriticalSectionLock lock(m_lock);
    m_encryptionAlgorithms = list;
}

void SshExecClient::SetMacAlgorithms(const std::string& list)
{
    CriticalSectionLock lock(m_lock);
    m_macAlgorithms = list;
}

void SshExecClient::SetCompressionAlgorithms(const std::string& list)
{
    CriticalSectionLock lock(m_lock);
    m_compressionAlgorithms = list;
}

HostAddress SshExecClient::GetServer() const
{
    CriticalSectionLock lock(m_lock);
    return m_server;
}

std::int32_t SshExecClient::GetState() const
{
    CriticalSectionLock lock(m_lock);
    return m_state;
}

bool SshExecClient::ConnectInstructionPending() const
{
    CriticalSectionLock lock(m_lock);
    return m_instruction == INSTRUCTION_CONNECT;
}

bool SshExecClient::EndInstructionPending() const
{
    CriticalSectionLock lock(m_lock);
    return m_instruction == INSTRUCTION_DISCONNECT || m_instruction == INSTRUCTION_SHUTDOWN;
}

HostAddress SshExecClient::GetSessionServer() const
{
    CriticalSectionLock lock(m_lock);
    return m_sessionServer;
}

// ---- Instructions ---------------------------------------------------------------------

void SshExecClient::Connect()
{
    CriticalSectionLock lock(m_lock);
    m_instruction = INSTRUCTION_CONNECT;
    m_trigger.Set();
    EnsureWorker();
}

void SshExecClient::Disconnect()
{
    CriticalSectionLock lock(m_lock);
    m_instruction = INSTRUCTION_DISCONNECT;
    m_trigger.Set();
}

void SshExecClient::Shutdown()
{
    CriticalSectionLock lock(m_lock);
    m_instruction = INSTRUCTION_SHUTDOWN;
    m_trigger.Set();
}

void SshExecClient::QueueRequest(const RefPtr<SshExecRequest>& request)
{
    CriticalSectionLock lock(m_lock);
    m_requests.push_back(request);
    m_trigger.Set();
    EnsureWorker();
}

bool SshExecClient::WaitForWorkerEnd(int timeoutMs) const
{
    // Only at the end of a client's use, so a short poll does: the
    // thread-finished event stays set from any earlier run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsRunning()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void SshExecClient::EnsureWorker()
{
    // A worker that has committed to ending will not look at the lock
    // again; wait for its last steps instead of leaving the new work
    // stranded with nobody to run it.
    if (m_workerLeaving)
        while (IsRunning())
            std::this_thread::yield();
    if (!IsRunning()) {
        m_workerLeaving = false;
        StartThread();
    }
}

// ---- State and queue -------------------------------------------------------------------

void SshExecClient::SetState(std::int32_t newState)
{
    if (newState == m_state)
        return;
    const std::int32_t oldState = m_state;
    m_state = newState;
    OnStateChange(oldState, newState);
}

void SshExecClient::SetStateLocked(std::int32_t newState)
{
    CriticalSectionLock lock(m_lock);
    SetState(newState);
}

void SshExecClient::FailQueuedRequests(const std::string& text)
{
    CriticalSectionLock lock(m_lock);
    while (!m_requests.empty()) {
        RefPtr<SshExecRequest> request = m_requests.front();
        {
            CriticalSectionLock requestLock(request->lock);
            request->failed = true;
            request->failureText = text;
            request->m_doneEvent.Set();
        }
        request.reset();
        m_requests.pop_front();
    }
}

// ---- The worker --------------------------------------------------------------------------

void SshExecClient::ThreadMain()
{
    try {
        CryptoPP::AutoSeededRandomPool rng(false, 32);
        do {
            GoIdle();
            while (WaitForWork() && RunConnection(rng))
                GoIdle();
        } while (!FinishWorker(true));
        return;
    } catch (abi::__forced_unwind&) {
        FinishWorker(false);
        throw;
    } catch (const std::exception& e) {
        OnFatalError(std::string("Outer loop terminated by exception: ") + e.what());
    } catch (...) {
        OnFatalError("Outer loop terminated by unrecognized exception");
    }
    FinishWorker(false);
}

void SshExecClient::GoIdle()
{
    CriticalSectionLock lock(m_lock);
    SetState(DISCONNECTED);
    if (m_instruction == INSTRUCTION_DISCONNECT)
        m_instruction = INSTRUCTION_NONE;
}

bool SshExecClient::WaitForWork()
{
    for (;;) {
        m_trigger.Wait(-1);
        CriticalSectionLock lock(m_lock);
        m_trigger.Reset();
        switch (m_instruction) {
        case INSTRUCTION_DISCONNECT:
            FailQueuedRequests("Application requested disconnect (while disconnected)");
            GoIdle();
            break;
        case INSTRUCTION_SHUTDOWN:
            FailQueuedRequests("Application requested shutdown (while disconnected)");
            return false;
        case INSTRUCTION_CONNECT:
            // Stays set: the session's manager consumes it.
            return true;
        default:
            if (!m_requests.empty())
                return true;
        }
    }
}

bool SshExecClient::RunConnection(CryptoPP::RandomNumberGenerator& rng)
{
    SessionEnd end;
    try {
        end = ConnectAndRun(rng);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        end.text = std::string("Session terminated by exception: ") + e.what();
    } catch (...) {
        end.text = "Session terminated by unrecognized exception";
    }
    try {
        EndSession(end);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        EndSession({std::string("Session terminated by exception: ") + e.what()});
    } catch (...) {
        EndSession({"Session terminated by unrecognized exception"});
    }
    return !end.endWorker;
}

SshExecClient::SessionEnd SshExecClient::ConnectAndRun(CryptoPP::RandomNumberGenerator& rng)
{
    SetStateLocked(CONNECTING);
    ConnectingSocket socket;
    {
        CriticalSectionLock lock(m_lock);
        m_sessionServer = m_server;
        socket.SetTarget(m_server);
    }
    SessionEnd end;
    if (!DriveConnect(socket, end))
        return end;
    if (socket.GetState() == ConnectingSocket::CS_FAILED)
        return {"Error connecting to server: " + socket.GetErrorDesc()};
    SetStateLocked(HANDSHAKE);
    return RunSession(socket, rng);
}

bool SshExecClient::DriveConnect(ConnectingSocket& socket, SessionEnd& end)
{
    bool finished = socket.StartConnect();
    while (!finished) {
        CryptoPP::WaitObjectContainer container;
        container.AddEvent(m_trigger, CryptoPP::CallStack("SshExecClient::ThreadMain() - trigger", nullptr));
        socket.GetWaitObjects(container,
                              CryptoPP::CallStack("SshExecClient::ThreadMain() - ConnectingSocket", nullptr));
        container.Wait(CryptoPP::INFINITE_TIME);
        if (m_trigger.IsSet()) {
            CriticalSectionLock lock(m_lock);
            m_trigger.Reset();
            if (m_instruction == INSTRUCTION_DISCONNECT) {
                end = {"Application requested disconnect while connect in progress", false, false};
                return false;
            }
            if (m_instruction == INSTRUCTION_SHUTDOWN) {
                end = {"Application requested shutdown while connect in progress", false, true};
                return false;
            }
        }
        finished = socket.ProcessConnect();
    }
    return true;
}

SshExecClient::SessionEnd SshExecClient::RunSession(ConnectingSocket& socket, CryptoPP::RandomNumberGenerator& rng)
{
    CriticalSectionLock lock(m_lock);
    SshExecTracer tracer(*this, m_traceLevel);
    SSH::TransportState state(rng, &tracer, 26214400, 10000, -1);
    if (!m_encryptionAlgorithms.empty())
        state.SetEncryptionAlgorithms(m_encryptionAlgorithms);
    if (!m_macAlgorithms.empty())
        state.SetMacAlgorithms(m_macAlgorithms);
    if (!m_compressionAlgorithms.empty())
        state.SetCompressionAlgorithms(m_compressionAlgorithms);
    SSH::ClientDhKexHandler kex;
    state.AddKexHandler(kex);
    SshExecAuthenticator authenticator(*this);
    SshExecManager manager(*this, state, authenticator);
    kex.SetHostKeyHandler(&manager);
    lock.Unlock();

    SessionEnd end = RunLoop(manager, socket);
    // Commands still running did not finish: their requests end with the
    // session, not as if they had completed.
    manager.FailRunningRequests(end.text);
    return end;
}

SshExecClient::SessionEnd SshExecClient::RunLoop(SshExecManager& manager, ConnectingSocket& socket)
{
    try {
        manager.DoLoop(socket.GetSocket(), socket.GetSource(), socket.GetSink(),
                       SSH::BuildVersionInfo(m_name, false));
    } catch (const ShutdownInstruction&) {
        return {"Application requested shutdown during SSH session", false, true};
    } catch (const DisconnectInstruction&) {
        return {"Application requested disconnect during SSH session", false, false};
    } catch (const SSH::RemoteDisconnect&) {
        const SSH::Manager::DisconnectRecord& record = manager.GetDisconnectRecord();
        if (record.origin != SSH::Manager::DISCONNECT_BY_PEER)
            return {"Remote disconnected without sending a disconnect message"};
        return {"Remote terminated the session with the following reason: " +
                ReasonText(record.reasonCode, record.description)};
    } catch (const SSH::CauseToDisconnect& e) {
        return {"We terminated the session with the following reason: " + ReasonText(e.ReasonCode(), e.Description())};
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::exception& e) {
        return {std::string("Session terminated by exception: ") + e.what()};
    } catch (...) {
        return {"Session terminated by unrecognized exception"};
    }
}

void SshExecClient::EndSession(const SessionEnd& end)
{
    FailQueuedRequests(end.text);
    if (end.report)
        OnSessionTerminated(end.text);
}

bool SshExecClient::FinishWorker(bool mayResume)
{
    CriticalSectionLock lock(m_lock);
    // A Connect or a request that arrived after the shutdown was consumed
    // found the worker still running and did not start a new one.
    if (mayResume && (m_instruction == INSTRUCTION_CONNECT || !m_requests.empty()))
        return false;
    try {
        SetState(NOTRUNNING);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
    if (m_instruction == INSTRUCTION_SHUTDOWN)
        m_instruction = INSTRUCTION_NONE;
    m_workerLeaving = true;
    return true;
}
