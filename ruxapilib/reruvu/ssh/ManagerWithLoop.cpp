/*
 * Drives a Manager over a socket in one thread until an exception ends it. SetUp builds the
 * pipeline: socket source, input meter, PacketDecoder, then this Manager; and Manager,
 * PacketEncoder, output meter, then socket sink. It also sends the identification line and, on the
 * client, the first KEXINIT. Each pass of Run waits with a time-out from ComputeWait, lets
 * connection and channels work and pumps input. It then starts a re-exchange when time or metered
 * bytes call for one, and keeps the peer alive or gives up on it. DoLoop turns every exit into a
 * disconnect attempt and a close before rethrowing.
 */
#include "ruxapilib/reruvu/ssh/ManagerWithLoop.h"

#include "ruxapilib/reruvu/ssh/PacketDecoder.h"
#include "ruxapilib/reruvu/ssh/PacketEncoder.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"

#include <algorithm>

#include <netinet/in.h>
#include <netinet/tcp.h>

using CryptoPP::CallStack;
using CryptoPP::Redirector;
using CryptoPP::word64;

namespace SSH {

namespace {

// The sink keeps what the socket cannot take at once, up to this much.
const size_t SinkBufferSize = 4 * 1024 * 1024;
// The sink writes to the socket on its own once it holds more than this.
const size_t SinkAutoFlushBound = 32768;
// How long the disconnect message is given to leave.
const unsigned long DisconnectFlushTime = 1000;

}  // namespace

ManagerWithLoop::ManagerWithLoop(TransportState& state, Authenticator& authenticator)
    : Manager(state, authenticator, nullptr)
{
}

ManagerWithLoop::~ManagerWithLoop()
{
    // The keep-alive handler may still be queued; it is our member and dies
    // before the base class would release it.
    ReleasePendingGlobalRequests();
}

word64 ManagerWithLoop::Now() const
{
    // All timers in this class (m_lastKexTime, m_lastReceiveTime, m_keepAliveTime) count
    // milliseconds on this scale.
    return static_cast<word64>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - m_loopStart)
                                   .count());
}

void ManagerWithLoop::DoLoop(CryptoPP::Socket& socket, CryptoPP::SocketSource& source,
                             CryptoPP::SocketSink& sink, const VersionInfo& ownVersion)
{
    try {
        SetUp(socket, source, sink, ownVersion);
        Run();
    } catch (const CauseToDisconnect& cause) {
        Disconnect(cause);
        CloseConnection();
        throw;
    } catch (const CryptoPP::Socket::Err& error) {
        // On a reset there is no one left to tell. A failure the decoder held back takes
        // precedence over RemoteDisconnect.
        if (error.IsPeerReset()) {
            CloseConnection();
            ThrowHeldBackFailure();
            throw RemoteDisconnect();
        }
        Disconnect(CauseToDisconnect(SSH_DISCONNECT_BY_APPLICATION, "", "en"));
        CloseConnection();
        throw;
    } catch (const RemoteDisconnect&) {
        CloseConnection();
        throw;
    } catch (...) {
        Disconnect(CauseToDisconnect(SSH_DISCONNECT_BY_APPLICATION, "", "en"));
        CloseConnection();
        throw;
    }
}

void ManagerWithLoop::SetUp(CryptoPP::Socket& socket, CryptoPP::SocketSource& source,
                            CryptoPP::SocketSink& sink, const VersionInfo& ownVersion)
{
    m_source = &source;
    m_sink = &sink;
    // Packets are small and interactive, so they go out without the TCP coalescing delay.
    socket.SetOption(IPPROTO_TCP, TCP_NODELAY, 1);

    m_decoder = new PacketDecoder(GetTransportState(), new Redirector(*this));
    // The meter takes the decoder as its attachment; m_decoder stays as a pointer for
    // PendingFailure.
    m_inputMeter = std::make_unique<CryptoPP::MeterFilter>(m_decoder);

    sink.SetMaxBufferSize(SinkBufferSize);
    sink.SetAutoFlushBound(SinkAutoFlushBound);
    m_outputMeter = std::make_unique<CryptoPP::MeterFilter>(new Redirector(sink));
    // The Redirector does not own the meter; m_outputMeter keeps it alive.
    Detach(new PacketEncoder(GetTransportState(), new Redirector(*m_outputMeter)));

    m_loopStart = std::chrono::steady_clock::now();
    SetRateSource(&sink);

    // The version line must precede every packet. The server's KEXINIT waits for the client's line
    // (see ProcessVersionLine).
    SendVersion(ownVersion);
    if (GetTransportState().side == TransportState::CLIENT)
        StartKex(false);

    sink.TimedFlush(0);
    // Bytes the source has already read into its old attachment are moved over first, so none are
    // lost when it is redirected.
    source.AttachedTransformation()->TransferAllTo(*m_inputMeter);
    source.Detach(new Redirector(*m_inputMeter));

    // Arming the response wait from time 0 means the peer must send something within the response
    // time-out of SetUp.
    m_awaitingResponse = true;
    m_lastReceiveTime = 0;
    m_keepAliveTime = 0;
}

unsigned long ManagerWithLoop::ComputeWait(word64 now)
{
    const TransportState& state = GetTransportState();
    // Example: now 10000, m_lastKexTime 0 and a limit of 3600 s give a wait of 3590000 ms, unless
    // another bound is lower.
    auto until = [now](word64 moment) { return moment > now ? moment - now : 0; };
    word64 wait = GetMaxWaitTime();
    if (m_awaitingResponse)
        wait = std::min(wait, until(m_keepAliveTime + m_keepAliveResponseTimeout * 1000ull));
    else if (m_keepAliveInterval != 0 && state.inState != InState::WAITING_FOR_VERSION)
        wait = std::min(wait, until(m_lastReceiveTime + m_keepAliveInterval * 1000ull));
    if (m_rekeyEnabled && !state.KexInProgress())
        wait = std::min(wait, until(m_lastKexTime + m_rekeyTimeLimit * 1000));
    // Clamped to 32 bits for the wait call.
    return static_cast<unsigned long>(std::min<word64>(wait, 0xFFFFFFFFul));
}

bool ManagerWithLoop::RekeyDue(word64 now) const
{
    // Either bound triggers a re-exchange. The meters count both directions since the last
    // outgoing key switch.
    if (now - m_lastKexTime >= m_rekeyTimeLimit * 1000)
        return true;
    return m_inputMeter->GetTotalBytes() + m_outputMeter->GetTotalBytes() >= m_rekeyByteLimit;
}

void ManagerWithLoop::Run()
{
    TransportState& state = GetTransportState();
    CryptoPP::WaitObjectContainer container(state.tracer);
    for (;;) {
        m_source->GetWaitObjects(container, CallStack("ManagerWithLoop::DoLoop() - socket source", nullptr));
        container.Wait(ComputeWait(Now()));
        // The wait objects are registered afresh on each pass.
        container.Clear();

        ProcessConnection();
        ProcessEachChannel();

        const CryptoPP::lword receivedBefore = m_inputMeter->GetTotalBytes();
        // At most MaxReceivePerPass bytes are read per pass, so a busy peer cannot keep the loop
        // from its timers and output.
        CryptoPP::lword pumped = MaxReceivePerPass;
        m_source->GeneralPump2(pumped, true, 0);
        if (state.inState == InState::IN_DISCONNECTED || m_source->SourceExhausted()) {
            ThrowHeldBackFailure();
            throw RemoteDisconnect();
        }

        // The Before/After channel output hooks run only once the service has started.
        if (state.outState == OutState::OUT_SERVICE_STARTED) {
            BeforeChannelOutput();
            ProcessChannels();
            AfterChannelOutput();
        } else {
            ProcessChannels();
        }

        const word64 now = Now();
        if (m_rekeyEnabled && !state.KexInProgress() && RekeyDue(now))
            StartKex(false);

        // Any received byte after the version line counts as a sign of life. The first such pass
        // also fixes the keep-alive method for good.
        if (m_inputMeter->GetTotalBytes() != receivedBefore
            && state.inState != InState::WAITING_FOR_VERSION) {
            m_lastReceiveTime = now;
            m_awaitingResponse = false;
            if (m_keepAliveMethod == KEEPALIVE_UNDECIDED)
                m_keepAliveMethod = state.side == TransportState::CLIENT || PeerRunsSameLibrary(state.peerVersion)
                                        ? KEEPALIVE_GLOBAL_REQUEST
                                        : KEEPALIVE_IGNORE;
        } else {
            KeepAlive(now);
        }

        m_sink->TimedFlush(0);
    }
}

// Example with interval 30 s and time-out 15 s: silent since 0, a global request goes out at
// 30000. If nothing comes by 45000, RemoteNotResponding is thrown.
void ManagerWithLoop::KeepAlive(word64 now)
{
    const TransportState& state = GetTransportState();
    const word64 responseTimeout = m_keepAliveResponseTimeout * 1000ull;
    if (m_awaitingResponse) {
        if (now - m_keepAliveTime >= responseTimeout) {
            ThrowHeldBackFailure();
            throw RemoteNotResponding();
        }
        return;
    }
    if (m_keepAliveInterval == 0 || state.inState == InState::WAITING_FOR_VERSION
        || now - m_lastReceiveTime < m_keepAliveInterval * 1000ull)
        return;

    OnKeepAliveDue();
    const bool authenticated = GetAuthenticator().IsAuthenticated();
    if (responseTimeout != 0 && m_keepAliveMethod == KEEPALIVE_GLOBAL_REQUEST
        && state.outState == OutState::OUT_SERVICE_STARTED && authenticated) {
        // While another global request is pending, an IGNORE is sent instead, but the response
        // wait is still armed.
        if (HasPendingGlobalRequests())
            SendIgnore();
        else
            SendGlobalRequest(KEEPALIVE_REQUEST_NAME, nullptr, 0, &m_keepAliveHandler);
        m_keepAliveTime = now;
        m_awaitingResponse = true;
        return;
    }
    SendIgnore();
    // Until authentication has succeeded this side always waits for the
    // peer's next message of the handshake, so a peer silent that long
    // has stalled: it gets the response time-out, not an endless wait.
    if (responseTimeout != 0 && state.side == TransportState::CLIENT && !authenticated) {
        m_keepAliveTime = now;
        m_awaitingResponse = true;
        return;
    }
    // An IGNORE asks for no reply, so only the interval is restarted.
    m_lastReceiveTime = now;
}

void ManagerWithLoop::ThrowHeldBackFailure() const
{
    // A failure the decoder found and held back is reported in place of the generic outcome.
    if (const CauseToDisconnect* failure = m_decoder ? m_decoder->PendingFailure() : nullptr)
        throw *failure;
}

// Runs on each outgoing key switch. It restarts the re-exchange clock and the meters RekeyDue
// reads, and folds their counts into the running totals.
void ManagerWithLoop::OnOutgoingKeysChanged()
{
    m_lastKexTime = Now();
    if (m_inputMeter) {
        m_totalBytesIn += m_inputMeter->GetTotalBytes();
        m_inputMeter->ResetMeter();
    }
    if (m_outputMeter) {
        m_totalBytesOut += m_outputMeter->GetTotalBytes();
        m_outputMeter->ResetMeter();
    }
}

void ManagerWithLoop::Disconnect(const CauseToDisconnect& cause)
{
    // Before the identification line has gone out no packet can follow it.
    if (!m_sink || GetTransportState().outState == OutState::READY_TO_SEND_VERSION)
        return;
    try {
        SendDisconnect(cause);
        // The end of this side's data: the sink shuts the socket's sending
        // side once everything before it is written.
        m_sink->Put2(nullptr, 0, -1, false);
        m_sink->TimedFlush(DisconnectFlushTime);
    } catch (...) {
        // The connection is ending either way; the original error is what counts.
    }
}

void ManagerWithLoop::CloseConnection()
{
    // Any further output is discarded, and the source stops feeding the decoder.
    Detach(new CryptoPP::BitBucket);
    if (m_source)
        m_source->Detach();
    SetRateSource(nullptr);
}

}  // namespace SSH
