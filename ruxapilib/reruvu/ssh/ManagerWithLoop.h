#pragma once

// A Manager that drives its whole connection on the calling thread.
//
// DoLoop wires the connected socket into the pipeline
//     source -> input meter -> PacketDecoder -> Manager
//     Manager -> PacketEncoder -> output meter -> sink,
// sends the identification line (and, as a client, the first KEXINIT), and
// then waits on everything there is to wait for, pumps received bytes,
// lets channels send, keeps the connection alive and starts key
// re-exchanges until the connection ends. It ends only by throwing:
//  - RemoteDisconnect when the peer closed or reset the connection or sent
//    SSH_MSG_DISCONNECT (GetDisconnectRecord() tells which);
//  - RemoteNotResponding when nothing arrived in time: the identification
//    line within the response time-out of the start, or any data within it
//    after a keep-alive;
//    but in both cases the decoder's held-back error instead, when the
//    connection ends while it discards after a bad packet;
//  - CauseToDisconnect or anything else, after this side has sent its one
//    SSH_MSG_DISCONNECT (reason 11 for errors that carry none).
// Afterwards nothing more is sent on the connection.

#include "ruxapilib/reruvu/socket/Socket.h"
#include "ruxapilib/reruvu/socket/SocketSink.h"
#include "ruxapilib/reruvu/socket/SocketSource.h"
#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"
#include "ruxapilib/reruvu/ssh/Manager.h"

#include <cryptopp/filters.h>

#include <chrono>
#include <memory>

namespace SSH {

class PacketDecoder;

class ManagerWithLoop : public Manager
{
public:
    // Most received bytes handled per loop pass, so sending keeps up.
    static constexpr CryptoPP::word32 MaxReceivePerPass = 16384;

    ManagerWithLoop(TransportState& state, Authenticator& authenticator);
    ~ManagerWithLoop() override;

    // socket, source and sink are the connected socket and its two sides;
    // ownVersion is this side's identification line (BuildVersionInfo).
    // They must outlive the call. Never returns normally.
    [[noreturn]] void DoLoop(CryptoPP::Socket& socket, CryptoPP::SocketSource& source,
                             CryptoPP::SocketSink& sink, const VersionInfo& ownVersion);

    // Keep-alive times in seconds, set before DoLoop: the idle interval
    // after which a keep-alive goes out (0: none) and the time the peer has
    // to send anything after one, which also bounds the wait for its
    // identification line. Defaults 60 and 30.
    void SetKeepAliveTimes(CryptoPP::word32 interval, CryptoPP::word32 responseTimeout)
    {
        m_keepAliveInterval = interval;
        m_keepAliveResponseTimeout = responseTimeout;
    }

    // Bytes received and sent over finished key exchange periods.
    CryptoPP::word64 GetTotalBytesIn() const { return m_totalBytesIn; }
    CryptoPP::word64 GetTotalBytesOut() const { return m_totalBytesOut; }

protected:
    // The loop's one container also holds what the loop and its owner wait
    // on beside the manager (the socket's source, a request trigger); the
    // manager's channels get the rest.
    static constexpr unsigned int WaitObjectsOutsideManager = 64;
    unsigned int GetWaitObjectLimit() const override
    {
        return CryptoPP::WaitObjectContainer::MaxWaitObjects - WaitObjectsOutsideManager;
    }
    void OnOutgoingKeysChanged() override;

    // Upper bound of one wait in milliseconds (0xFFFFFFFF: none).
    virtual unsigned long GetMaxWaitTime() { return 0xFFFFFFFFul; }
    // The idle interval has passed; a keep-alive follows.
    virtual void OnKeepAliveDue() {}
    // Around the channel output phase while the service runs.
    virtual void BeforeChannelOutput() {}
    virtual void AfterChannelOutput() {}

    // For tests that cannot move a gibibyte or wait an hour before a
    // re-exchange.
    void SetRekeyLimits(CryptoPP::word64 byteLimit, CryptoPP::word64 timeLimitSeconds)
    {
        m_rekeyByteLimit = byteLimit;
        m_rekeyTimeLimit = timeLimitSeconds;
    }

private:
    enum KeepAliveMethod { KEEPALIVE_UNDECIDED = 0, KEEPALIVE_GLOBAL_REQUEST = 1, KEEPALIVE_IGNORE = 2 };

    void SetUp(CryptoPP::Socket& socket, CryptoPP::SocketSource& source, CryptoPP::SocketSink& sink,
               const VersionInfo& ownVersion);
    [[noreturn]] void Run();
    // Milliseconds since the loop started.
    CryptoPP::word64 Now() const;
    unsigned long ComputeWait(CryptoPP::word64 now);
    bool RekeyDue(CryptoPP::word64 now) const;
    void KeepAlive(CryptoPP::word64 now);
    // Throws the error the decoder holds back while it discards, if any.
    void ThrowHeldBackFailure() const;
    // Ends the connection from this side: one SSH_MSG_DISCONNECT, end of
    // data, at most a second to get it out.
    void Disconnect(const CauseToDisconnect& cause);
    // Nothing more goes out or comes in through this Manager.
    void CloseConnection();

    CryptoPP::SocketSource* m_source = nullptr;
    CryptoPP::SocketSink* m_sink = nullptr;
    PacketDecoder* m_decoder = nullptr;  // owned by the input meter
    std::unique_ptr<CryptoPP::MeterFilter> m_inputMeter;
    std::unique_ptr<CryptoPP::MeterFilter> m_outputMeter;
    CryptoPP::word64 m_totalBytesIn = 0;
    CryptoPP::word64 m_totalBytesOut = 0;

    bool m_rekeyEnabled = true;
    CryptoPP::word64 m_rekeyByteLimit = 0x40000000;
    CryptoPP::word64 m_rekeyTimeLimit = 3600;

    int m_keepAliveMethod = KEEPALIVE_UNDECIDED;
    CryptoPP::word32 m_keepAliveInterval = 60;
    CryptoPP::word32 m_keepAliveResponseTimeout = 30;
    KeepAliveResponseHandler m_keepAliveHandler;

    // The loop's clock; steady, so that a change of the system time does
    // not end the connection or postpone its time-outs.
    std::chrono::steady_clock::time_point m_loopStart;
    CryptoPP::word64 m_lastKexTime = 0;

    bool m_awaitingResponse = true;
    CryptoPP::word64 m_lastReceiveTime = 0;
    CryptoPP::word64 m_keepAliveTime = 0;
};

}  // namespace SSH
