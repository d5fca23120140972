/*
 * Runs exec requests over SSH on a worker thread that the client starts on demand. Setters and
 * getters share m_lock with the worker; Connect and QueueRequest post to m_queue and call
 * EnsureWorker, and Disconnect and Shutdown post an end instruction. The worker loops WaitForWork,
 * then RunConnection (connect the socket, run the session through SshExecManager, end it) until a
 * shutdown, and FinishWorker sets NOTRUNNING and marks the thread as leaving. The first live
 * client initialises NoCrtRandom and the last one releases it. The password is held only sealed
 * and is unsealed just for the duration of a UsePassword callback.
 */
#include "ruxapilib/reruvu/SshExecClient.h"

#include "ruxapilib/reruvu/ExecInstruction.h"
#include "ruxapilib/reruvu/HostKeyRefused.h"
#include "ruxapilib/reruvu/SessionError.h"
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

#include <algorithm>
#include <cxxabi.h>

namespace {

// The first live client starts the foundation's random source (sealed
// passwords need it) and the last one releases it.
CriticalSection& LiveClientLock()
{
    // A function-local static is constructed on its first call, so the lock is ready whatever the
    // order of static initialization.
    static CriticalSection lock;
    return lock;
}
// Read and written only under LiveClientLock(), paired with NoCrtRandom Init and Uninit.
std::int32_t g_liveClients = 0;

// What a session holds back while a key re-exchange runs, at most.
const CryptoPP::word64 kMaxHeldBytes = 25 * 1024 * 1024;
// Together with kMaxHeldBytes, this is passed to SSH::TransportState in RunSession.
const CryptoPP::word64 kMaxHeldMessages = 10000;
// The compressor's own default level.
const int kCompressionLevel = -1;
// Seed bytes of each run's random generator (drawn without blocking).
const unsigned int kSeedBytes = 32;
// A worker that has committed to ending is a few instructions from letting
// go of the client.
const int kWorkerLeaveWaitMs = 5000;

// Renders the errors collected in opCx, one per line; when rendering itself runs out of memory, a
// fixed text is returned instead.
std::string RenderErrors(const NoCrtOpCx& opCx)
{
    const NoCrtString text = opCx.Render("\n");
    return text.AllocFailed() ? std::string("(out of memory)") : std::string(text.c_str());
}

// A non-empty description is appended to the reason name as ", description: text"; an empty one
// adds nothing.
std::string ReasonText(CryptoPP::word32 reasonCode, const std::string& description)
{
    return SSH::DisconnectReasonName(reasonCode) + (description.empty() ? "" : ", description: " + description);
}

}  // namespace

// Any value other than the five states yields "(unknown)".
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

// The count is raised only after Init succeeds: a throwing constructor leaves g_liveClients
// unchanged, so the next client tries Init again.
SshExecClient::SshExecClient(const std::string& name) : m_name(name)
{
    CriticalSectionLock lock(LiveClientLock());
    if (g_liveClients == 0) {
        NoCrtOpCx opCx;
        if (!NoCrtRandom::Init(opCx))
            throw AException("NoCrtRandom::Init() failed - " + RenderErrors(opCx));
    }
    ++g_liveClients;
}

// The client that brings the count to 0 uninitialises the random source, under the same lock as
// Init, so a concurrent constructor waits until that is done.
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
    // A failed assign skips sealing through the &&, and both failures lead to the throw below.
    const bool sealed = m_password.Plain().assign(password.data(), password.size()) &&
                        m_password.SetCryptFromPlain(opCx);
    // The plain buffer is emptied before the check, so a failed seal leaves no plain copy behind
    // either.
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

void SshExecClient::SetKeepAliveTimes(std::uint32_t intervalSeconds, std::uint32_t responseTimeoutSeconds)
{
    CriticalSectionLock lock(m_lock);
    m_keepAliveInterval = intervalSeconds;
    m_keepAliveResponseTimeout = responseTimeoutSeconds;
}

void SshExecClient::SetChannelLimit(size_t channels)
{
    CriticalSectionLock lock(m_lock);
    // A limit of 0 becomes 1.
    m_channelLimit = std::max<size_t>(channels, 1);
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

HostAddress SshExecClient::GetSessionServer() const
{
    CriticalSectionLock lock(m_lock);
    return m_sessionServer;
}

// ---- Posting ----------------------------------------------------------------------------

RefPtr<SshExecJob> SshExecClient::Connect()
{
    CriticalSectionLock lock(m_lock);
    // m_lock is held across WaitForSession and EnsureWorker, so WaitForWork, which takes the same
    // lock, sees the session and the started worker together.
    RefPtr<SshExecJob> session = m_queue.WaitForSession();
    // A job whose done event is already set has nothing left for a worker to do.
    if (!session->m_doneEvent.IsSet())
        EnsureWorker();
    return session;
}

void SshExecClient::Disconnect()
{
    // This is not taken under m_lock; the worker picks the end up with TakeEnd, in WaitForWork or
    // DriveConnect.
    m_queue.PostEnd(SshExecQueue::END_DISCONNECT);
}

void SshExecClient::Shutdown()
{
    m_queue.PostEnd(SshExecQueue::END_SHUTDOWN);
}

void SshExecClient::QueueRequest(const RefPtr<SshExecRequest>& request)
{
    CriticalSectionLock lock(m_lock);
    // The push and the worker start share one lock hold, so the worker's check for work cannot
    // fall between them.
    m_queue.Push(request);
    EnsureWorker();
}

bool SshExecClient::WithdrawRequest(const RefPtr<SshExecRequest>& request, const std::string& text)
{
    return m_queue.Withdraw(request, text);
}

bool SshExecClient::WaitForWorkerEnd(int timeoutMs) const
{
    return ThreadFinishedEvent().Wait(timeoutMs);
}

void SshExecClient::EnsureWorker()
{
    // A worker that has committed to ending takes nothing from the queue
    // any more; the new work needs a new run, which can start once the old
    // one has let go.
    if (m_workerLeaving) {
        // The wait is bounded by kWorkerLeaveWaitMs and the flag is cleared even on timeout;
        // IsRunning then decides whether a thread is started.
        ThreadFinishedEvent().Wait(kWorkerLeaveWaitMs);
        m_workerLeaving = false;
    }
    if (!IsRunning())
        StartThread();
}

// ---- State ------------------------------------------------------------------------------

void SshExecClient::SetState(std::int32_t newState)
{
    // Setting the current state again raises no OnStateChange.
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

// ---- What the session's objects ask for ----------------------------------------------

void SshExecClient::UsePassword(const std::function<void(const unsigned char*, size_t)>& use)
{
    // m_lock is held while the plain password exists, so SetPassword cannot change the block
    // mid-use; the plain copy is emptied both on return and on throw.
    CriticalSectionLock lock(m_lock);
    // Asked for because there is no key file, and no password either.
    if (m_password.Crypt().empty())
        throw SessionError(SshExecAuthenticator::kNoKeyFile);
    NoCrtOpCx opCx;
    if (!m_password.SetPlainFromCrypt(opCx))
        throw SessionError("RandomCryptBlock::SetPlainFromCrypt() failed - " + RenderErrors(opCx));
    try {
        use(m_password.Plain().data(), m_password.Plain().size());
    } catch (...) {
        m_password.Plain().resize(0);
        throw;
    }
    m_password.Plain().resize(0);
}

void SshExecClient::SessionAuthenticated(const SSH::TransportState& state)
{
    // The order is the hook with the transport, then CONNECTED, then the queue, so whatever the
    // queue releases on SessionUp already sees CONNECTED.
    OnSessionEstablished(state);
    SetStateLocked(CONNECTED);
    m_queue.SessionUp();
}

// ---- The worker --------------------------------------------------------------------------

void SshExecClient::ThreadMain()
{
    std::string fatal;
    try {
        // One generator per run of the worker, seeded with kSeedBytes and shared by every session
        // of the run.
        CryptoPP::AutoSeededRandomPool rng(false, kSeedBytes);
        do {
            // Connections run back to back until a shutdown; FinishWorker(true) returns false when
            // work arrived meanwhile, and the loop starts over.
            while (WaitForWork() && RunConnection(rng)) {
            }
        } while (!FinishWorker(true));
        return;
    } catch (abi::__forced_unwind&) {
        FinishWorker(false);
        throw;
    } catch (const std::exception& e) {
        fatal = std::string("Outer loop terminated by exception: ") + e.what();
    } catch (...) {
        fatal = "Outer loop terminated by unrecognized exception";
    }
    // Nobody is left to serve what callers wait for.
    m_queue.EndPosted(fatal, fatal, SshExecQueue::END_NONE);
    OnFatalError(fatal);
    FinishWorker(false);
}

bool SshExecClient::WaitForWork()
{
    for (;;) {
        {
            // Under the client's lock, so that what one thread posts under
            // it is acted upon as a whole.
            CriticalSectionLock lock(m_lock);
            // This runs on every pass; SetState ignores repeats.
            SetState(DISCONNECTED);
            const SshExecQueue::End end = m_queue.TakeEnd();
            // A shutdown ends the wait with false, and ThreadMain then lets FinishWorker decide
            // whether queued work keeps the worker going.
            if (end == SshExecQueue::END_SHUTDOWN) {
                m_queue.EndPosted("Application requested shutdown (while disconnected)", "", end);
                return false;
            }
            // A disconnect while idle has nothing to close; it is acknowledged and the loop goes
            // on to look for work.
            if (end == SshExecQueue::END_DISCONNECT)
                m_queue.EndPosted("Application requested disconnect (while disconnected)", "", end);
            if (m_queue.HasWork()) {
                SetState(CONNECTING);
                return true;
            }
        }
        // The wait has no timeout and is made outside the lock, so posters can take m_lock and set
        // the trigger.
        m_queue.Trigger().Wait(-1);
    }
}

bool SshExecClient::RunConnection(CryptoPP::RandomNumberGenerator& rng)
{
    SessionEnd end;
    try {
        end = ConnectAndRun(rng);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        end = DescribeEnd(std::current_exception(), nullptr);
    }
    EndSession(end);
    // Only a shutdown stops the loop; a failure or a disconnect returns to WaitForWork, which
    // reconnects only if work is queued.
    return end.instruction != SshExecQueue::END_SHUTDOWN;
}

SshExecClient::SessionEnd SshExecClient::ConnectAndRun(CryptoPP::RandomNumberGenerator& rng)
{
    ConnectingSocket socket;
    {
        CriticalSectionLock lock(m_lock);
        // Copied under the lock, so GetSessionServer reports the address this connection uses even
        // if SetServer changes m_server later.
        m_sessionServer = m_server;
        socket.SetTarget(m_server);
    }
    SessionEnd end;
    // False means an end instruction arrived while connecting, and end already carries its text
    // and instruction.
    if (!DriveConnect(socket, end))
        return end;
    // A finished connect may still have failed.
    if (socket.GetState() == ConnectingSocket::CS_FAILED)
        return {"Error connecting to server: " + socket.GetErrorDesc()};
    SetStateLocked(HANDSHAKE);
    return RunSession(socket, rng);
}

bool SshExecClient::DriveConnect(ConnectingSocket& socket, SessionEnd& end)
{
    // StartConnect may finish at once; otherwise the loop waits on the queue trigger and the
    // socket together.
    bool finished = socket.StartConnect();
    while (!finished) {
        CryptoPP::WaitObjectContainer container;
        container.AddEvent(m_queue.Trigger(), CryptoPP::CallStack("SshExecClient::ThreadMain() - trigger", nullptr));
        socket.GetWaitObjects(container,
                              CryptoPP::CallStack("SshExecClient::ThreadMain() - ConnectingSocket", nullptr));
        container.Wait(CryptoPP::INFINITE_TIME);
        // A set trigger without an end instruction, such as new work, only lets ProcessConnect run
        // again.
        if (m_queue.Trigger().IsSet()) {
            end.instruction = m_queue.TakeEnd();
            if (end.instruction == SshExecQueue::END_DISCONNECT) {
                end.text = "Application requested disconnect while connect in progress";
                return false;
            }
            if (end.instruction == SshExecQueue::END_SHUTDOWN) {
                end.text = "Application requested shutdown while connect in progress";
                return false;
            }
        }
        finished = socket.ProcessConnect();
    }
    return true;
}

SshExecClient::SessionEnd SshExecClient::RunSession(ConnectingSocket& socket, CryptoPP::RandomNumberGenerator& rng)
{
    // The settings are read under m_lock, which is released before DoLoop, so setters and posters
    // are not blocked during the session; later changes take effect at the next connection.
    CriticalSectionLock lock(m_lock);
    SshExecTracer tracer(*this, m_traceLevel);
    SSH::TransportState state(rng, &tracer, kMaxHeldBytes, kMaxHeldMessages, kCompressionLevel);
    if (!m_encryptionAlgorithms.empty())
        state.SetEncryptionAlgorithms(m_encryptionAlgorithms);
    if (!m_macAlgorithms.empty())
        state.SetMacAlgorithms(m_macAlgorithms);
    if (!m_compressionAlgorithms.empty())
        state.SetCompressionAlgorithms(m_compressionAlgorithms);
    SSH::ClientDhKexHandler kex;
    state.AddKexHandler(kex);
    SshExecAuthenticator authenticator(*this, m_userName, m_keyFilePath);
    SshExecManager manager(*this, m_queue, m_channelLimit, state, authenticator);
    manager.SetKeepAliveTimes(m_keepAliveInterval, m_keepAliveResponseTimeout);
    kex.SetHostKeyHandler(&manager);
    lock.Unlock();

    SessionEnd end;
    try {
        manager.DoLoop(socket.GetSocket(), socket.GetSource(), socket.GetSink(), SSH::BuildVersionInfo(m_name, false));
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // The disconnect record lets DescribeEnd tell a peer's disconnect message from a dropped
        // connection.
        end = DescribeEnd(std::current_exception(), &manager.GetDisconnectRecord());
    }
    // Commands still running did not finish: their requests end with the
    // session, not as if they had completed.
    manager.FailRunningRequests(end.text);
    return end;
}

SshExecClient::SessionEnd SshExecClient::DescribeEnd(const std::exception_ptr& error,
                                                     const SSH::Manager::DisconnectRecord* record)
{
    // Catch clauses are tried in order, so a type must stay above any type it derives from. Only
    // the two application instructions set an instruction; the other ends keep SessionEnd's
    // default.
    try {
        std::rethrow_exception(error);
    } catch (const ShutdownInstruction&) {
        return {"Application requested shutdown during SSH session", SshExecQueue::END_SHUTDOWN};
    } catch (const DisconnectInstruction&) {
        return {"Application requested disconnect during SSH session", SshExecQueue::END_DISCONNECT};
    } catch (const SSH::RemoteNotResponding&) {
        return {"Remote not responding"};
    } catch (const SSH::RemoteDisconnect&) {
        // record is null when the error came from ConnectAndRun rather than the session loop.
        if (!record || record->origin != SSH::Manager::DISCONNECT_BY_PEER)
            return {"Remote disconnected without sending a disconnect message"};
        return {"Remote terminated the session with the following reason: " +
                ReasonText(record->reasonCode, record->description)};
    } catch (const HostKeyRefused& e) {
        return {"We terminated the session with the following reason: " +
                ReasonText(e.ReasonCode(), e.Description() + ": " + e.Reason())};
    } catch (const SSH::CauseToDisconnect& e) {
        return {"We terminated the session with the following reason: " + ReasonText(e.ReasonCode(), e.Description())};
    } catch (const std::exception& e) {
        return {std::string("Session terminated by exception: ") + e.what()};
    } catch (...) {
        return {"Session terminated by unrecognized exception"};
    }
}

void SshExecClient::EndSession(const SessionEnd& end)
{
    // An end is reported through OnSessionTerminated, and as the queue's second text, only when no
    // application instruction caused it.
    const bool reported = end.instruction == SshExecQueue::END_NONE;
    // The state first: a caller whose job ends here finds the client idle.
    if (end.instruction != SshExecQueue::END_SHUTDOWN)
        SetStateLocked(DISCONNECTED);
    m_queue.EndPosted(end.text, reported ? end.text : "", end.instruction);
    if (reported)
        OnSessionTerminated(end.text);
}

bool SshExecClient::FinishWorker(bool mayResume)
{
    // A false mayResume, after a cancellation or a fatal error, ends the worker regardless of
    // queued work.
    CriticalSectionLock lock(m_lock);
    // A Connect or a request that arrived after the shutdown was acted upon
    // found the worker still running and did not start a new one.
    if (mayResume && m_queue.HasWork())
        return false;
    // An exception from OnStateChange is swallowed so that m_workerLeaving is still set; a forced
    // unwind is rethrown.
    try {
        SetState(NOTRUNNING);
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
    // The next EnsureWorker waits for this thread to end before starting a new one.
    m_workerLeaving = true;
    return true;
}
