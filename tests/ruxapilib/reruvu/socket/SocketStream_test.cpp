/*
 * Exercises Socket, SocketSink and SocketSource over real loopback TCP connections. BoundSocket
 * and TcpPair build the endpoints, and PatternAt gives every stream offset a known byte so that
 * lost, doubled or reordered data shows. The cases cover a non-blocking connect's outcome, a 50
 * MiB transfer driven either by one thread's wait loop or by two blocking threads, back-pressure
 * and timed flushing in the sink, the sink's speed measurement, reporting of a peer reset, and a
 * source that must offer refused bytes again.
 */
#include "ruxapilib/reruvu/socket/SocketSink.h"
#include "ruxapilib/reruvu/socket/SocketSource.h"

#include <cryptopp/filters.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>

using namespace CryptoPP;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// One caller record shared by every wait-object registration in these tests.
const CallStack here("test", nullptr);

sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A socket bound to a free loopback port; listening when asked.
struct BoundSocket
{
    Socket socket;
    sockaddr_in address;
    explicit BoundSocket(bool listening)
    {
        socket.Create();
        // Port 0 lets the kernel choose. GetSockName fills in the real port, so the address can
        // serve as a connect target.
        address = Loopback(0);
        socket.Bind(reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        socket.GetSockName(reinterpret_cast<sockaddr*>(&address), &length);
        // A bound socket that does not listen gives a port where a connect is refused.
        if (listening)
            socket.Listen();
    }
};

// Both ends of one loopback TCP connection. Small fixed kernel buffers
// make "the peer is not reading" fill up quickly and stay full.
struct TcpPair
{
    Socket client;
    Socket server;
    explicit TcpPair(bool smallBuffers = false)
    {
        // The listener lives only for the constructor; the accepted server socket outlives it.
        BoundSocket listener(true);
        client.Create();
        if (smallBuffers) {
            // The accepted socket inherits the listener's receive buffer size. With both sides at
            // 16 KiB, a peer that does not read stalls the sender quickly.
            listener.socket.SetOption(SOL_SOCKET, SO_RCVBUF, 16384);
            client.SetOption(SOL_SOCKET, SO_SNDBUF, 16384);
        }
        // A blocking connect completes into the listener's queue, and Accept then takes it as the
        // server end.
        client.Connect(reinterpret_cast<sockaddr*>(&listener.address), sizeof listener.address);
        listener.socket.Accept(server);
    }
};

// The byte at each offset of a test stream; a lost, doubled or reordered
// block shows as a mismatch.
byte PatternAt(lword offset)
{
    // 251 is prime and does not divide the power-of-two block sizes. A block shifted by 16384
    // bytes therefore starts at 69 instead of 0 and mismatches.
    return static_cast<byte>(offset % 251);
}

void FillPattern(byte* out, size_t length, lword offset)
{
    for (size_t i = 0; i < length; ++i)
        out[i] = PatternAt(offset + i);
}

bool WaitReadable(const Socket& s, unsigned long ms)
{
    WaitObjectContainer container;
    container.AddReadFd(s.GetSocket(), here);
    return container.Wait(ms);
}

}  // namespace

TEST(Socket, NonBlockingConnectReportsItsOutcomeWhenWritable)
{
    BoundSocket listening(true);
    BoundSocket notListening(false);
    struct Case
    {
        const char* name;
        const sockaddr_in* target;
        int expected;
    };
    // A refusal may come back either as a Socket::Err thrown by connect() or as the pending error
    // once the socket turns writable. Both paths feed the same outcome.
    const Case cases[] = {
        {"listening port", &listening.address, 0},
        {"nothing listening", &notListening.address, ECONNREFUSED},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        Socket s;
        s.Create();
        s.SetNonBlocking();
        int outcome = -1;
        try {
            // Connect returns true when the connection completed at once and false while it is
            // still in progress.
            if (s.Connect(reinterpret_cast<const sockaddr*>(tc.target), sizeof *tc.target)) {
                outcome = 0;
            } else {
                WaitObjectContainer container;
                container.AddWriteFd(s.GetSocket(), here);
                ASSERT_TRUE(container.Wait(10000));
                // Once the socket is writable, the pending error holds the result: 0 for
                // connected, otherwise the errno.
                outcome = s.GetPendingError();
            }
        } catch (const Socket::Err& e) {
            EXPECT_EQ("connect()", e.GetOperation());
            outcome = e.GetErrorCode();
        }
        EXPECT_EQ(tc.expected, outcome);
    }
}

// Sends 50 MiB through a SocketSink and receives them through a SocketSource
// over loopback TCP, checked by SHA-256 on both sides.
TEST(SocketStream, FiftyMegabytesArriveIntact)
{
    // 50 MiB in 16 KiB chunks is exactly 3200 chunks.
    const lword total = 50 * 1024 * 1024;
    const size_t chunk = 16384;

    struct Case
    {
        const char* name;
        // Sends total bytes from the pair's client and receives them on its
        // server; returns the digest of what arrived.
        std::function<std::string(TcpPair&, SHA256&)> run;
    };
    // Sizes the block to the bytes still due, fills it with the pattern at that offset and hashes
    // exactly what will be sent.
    auto nextChunk = [&](SHA256& sent, std::string& block, lword offset) {
        block.resize(static_cast<size_t>(std::min<lword>(chunk, total - offset)));
        FillPattern(reinterpret_cast<byte*>(&block[0]), block.size(), offset);
        sent.Update(reinterpret_cast<const byte*>(block.data()), block.size());
    };

    const Case cases[] = {
        {"one thread, never blocking, driven by a wait loop",
         [&](TcpPair& p, SHA256& sentHash) {
             std::string digest;
             SHA256 receivedHash;
             SocketSink sink(p.client.GetSocket(), 4 * 1024 * 1024, 32 * 1024);
             // With false the source pumps only when asked. The second case passes true, and the
             // data there arrives during construction.
             SocketSource source(p.server.GetSocket(), false, new HashFilter(receivedHash, new StringSink(digest)));
             std::string block;
             lword sent = 0;
             WaitObjectContainer container;
             const auto giveUp = Clock::now() + 120s;
             while (!source.SourceExhausted()) {
                 if (Clock::now() > giveUp) {
                     ADD_FAILURE() << "took too long";
                     break;
                 }
                 // New data is produced only while the sink holds under 1 KiB. This keeps its
                 // buffer small, and SetNoWait makes the wait return at once when there is
                 // something to send.
                 const bool canSend = sent < total && sink.GetCurrentBufferSize() < 1024;
                 container.Clear();
                 sink.GetWaitObjects(container, here);
                 source.GetWaitObjects(container, here);
                 if (canSend)
                     container.SetNoWait(here);
                 // False after 10 s means neither end became ready, so the transfer has stalled.
                 if (!container.Wait(10000)) {
                     ADD_FAILURE() << "stalled after " << sent << " bytes sent";
                     break;
                 }
                 lword pumped = 16384;
                 // maxTime 0 makes the pump take only what is already readable.
                 source.GeneralPump2(pumped, true, 0);
                 if (canSend) {
                     nextChunk(sentHash, block, sent);
                     EXPECT_EQ(0u, sink.Put2(reinterpret_cast<const byte*>(block.data()), block.size(), 0, false));
                     sent += block.size();
                     // The message end is queued once, right after the last byte, without
                     // blocking.
                     if (sent == total)
                         sink.MessageEnd(-1, false);
                 }
                 // A non-blocking flush writes as much of the buffer as the socket takes now.
                 sink.Flush(false, -1, false);
             }
             EXPECT_TRUE(sink.EofSent());
             source.PumpAll();  // signals the message end that completes the digest
             return digest;
         }},
        {"two threads, blocking put and pump-all",
         [&](TcpPair& p, SHA256& sentHash) {
             std::exception_ptr failure;
             // The sender blocks in Put whenever the socket is full. It depends on the main thread
             // reading at the same time.
             std::thread sender([&] {
                 try {
                     SocketSink sink(p.client.GetSocket(), 64 * 1024);
                     std::string block;
                     for (lword sent = 0; sent < total; sent += block.size()) {
                         nextChunk(sentHash, block, sent);
                         sink.Put(reinterpret_cast<const byte*>(block.data()), block.size());
                     }
                     sink.MessageEnd();
                 } catch (...) {
                     failure = std::current_exception();
                     p.client.ShutDown(SHUT_RDWR);  // so the receiver is not left waiting
                 }
             });
             std::string digest;
             SHA256 receivedHash;
             // Constructed with true, the source pumps everything before returning. It reads until
             // the sender's message end arrives.
             SocketSource source(p.server.GetSocket(), true, new HashFilter(receivedHash, new StringSink(digest)));
             // Join before rethrowing, so the thread is never destroyed while joinable.
             sender.join();
             if (failure)
                 std::rethrow_exception(failure);
             return digest;
         }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TcpPair pair;
        SHA256 sentHash;
        const std::string received = tc.run(pair, sentHash);
        // The sent digest is final only after run, which updates sentHash as it sends.
        std::string expected(sentHash.DigestSize(), '\0');
        sentHash.Final(reinterpret_cast<byte*>(&expected[0]));
        EXPECT_EQ(expected, received);
    }
}

TEST(SocketSink, BuffersWithoutWaitingAndReportsBackPressure)
{
    TcpPair p(true);
    const size_t maxBuffer = 256 * 1024;
    // Buffer limit 256 KiB, fed in 32 KiB blocks. Put2 returns the bytes it did not take, so any
    // nonzero value means the put was refused.
    SocketSink sink(p.client.GetSocket(), maxBuffer, 16 * 1024);
    std::string block(32 * 1024, '\0');
    lword offset = 0;
    auto put = [&](bool next) {
        if (next)
            FillPattern(reinterpret_cast<byte*>(&block[0]), block.size(), offset);
        const size_t blocked = sink.Put2(reinterpret_cast<const byte*>(block.data()), block.size(), 0, false);
        return blocked;
    };

    // The peer reads nothing yet: puts are taken until the buffer passes its
    // maximum, and none of them waits.
    const auto start = Clock::now();
    size_t blocked = 0;
    // The loop ends at the first refusal or after 10 seconds. The refused block is still counted
    // in offset, so it must later be taken exactly once.
    while (!blocked && Clock::now() - start < 10s) {
        blocked = put(true);
        offset += block.size();
    }
    ASSERT_NE(0u, blocked);
    EXPECT_LT(Clock::now() - start, 2s);
    const size_t held = sink.GetCurrentBufferSize();
    // A put is taken whole even when it carries the buffer past the limit. Only the next put is
    // refused.
    EXPECT_GT(held, maxBuffer);

    // Offered again as a Crypto++ caller does: still blocked, nothing doubled.
    EXPECT_NE(0u, put(false));
    EXPECT_EQ(held, sink.GetCurrentBufferSize());

    // A bounded flush gives up on time and keeps what it could not write.
    const auto flushStart = Clock::now();
    sink.TimedFlush(100);
    EXPECT_GE(Clock::now() - flushStart, 99ms);
    EXPECT_LT(Clock::now() - flushStart, 3s);
    // With the peer still not reading and small kernel buffers, most of the buffer stays after the
    // 100 ms flush.
    EXPECT_GT(sink.GetCurrentBufferSize(), maxBuffer / 2);

    // Once the peer reads, the same block is taken exactly once, and the
    // message end shuts the sending side down after the last byte.
    lword received = 0;
    bool intact = true;
    // The reader checks every byte against the pattern and stops when recv() returns 0 at the
    // sender's shutdown, or an error.
    std::thread reader([&] {
        byte buffer[65536];
        for (;;) {
            const ssize_t n = recv(p.server.GetSocket(), buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n; ++i)
                intact = intact && buffer[i] == PatternAt(received + i);
            received += n;
        }
    });
    WaitObjectContainer container;
    // Re-offers the previously refused block until the sink takes it, waiting on the sink's wait
    // objects in between.
    while (put(false)) {
        container.Clear();
        sink.GetWaitObjects(container, here);
        ASSERT_TRUE(container.Wait(10000));
        // A zero-time flush moves whatever the socket takes and returns at once.
        sink.TimedFlush(0);
    }
    sink.MessageEnd(-1, false);
    // Up to 10 s to drain the buffer and shut down sending, which ends the reader's loop.
    sink.TimedFlush(10000);
    EXPECT_TRUE(sink.EofSent());
    EXPECT_EQ(0u, sink.GetCurrentBufferSize());
    reader.join();
    EXPECT_EQ(offset, received);
    EXPECT_TRUE(intact);

    const byte more = 0;
    // Once the message end is sent, a further put throws.
    EXPECT_THROW(sink.Put2(&more, 1, 0, false), Exception);
}

TEST(SocketSink, MeasuresItsHighestSpeedOverWholeSeconds)
{
    TcpPair p;
    std::thread reader([&] {
        byte buffer[65536];
        while (recv(p.server.GetSocket(), buffer, sizeof buffer, 0) > 0) {
        }
    });
    // Blocks of 8 KiB every 10 ms offer about 800 KB/s.
    SocketSink sink(p.client.GetSocket(), 1 << 20);
    const std::string block(8 * 1024, 'x');
    const auto start = Clock::now();
    bool zeroInFirstSecond = true;
    while (Clock::now() - start < 1300ms) {
        sink.Put2(reinterpret_cast<const byte*>(block.data()), block.size(), 0, false);
        sink.TimedFlush(0);
        // Checked only before 900 ms. Speed is measured over whole seconds, so no value may exist
        // yet.
        if (Clock::now() - start < 900ms)
            zeroInFirstSecond = zeroInFirstSecond && sink.GetMaxObservedSpeed() == 0;
        std::this_thread::sleep_for(10ms);
    }
    // A blocking message end sends everything and shuts down, so the reader thread can finish.
    sink.MessageEnd();
    reader.join();
    EXPECT_TRUE(zeroInFirstSecond);
    // About 800 KB/s was offered; sleeps that overrun on a loaded machine
    // only lower it.
    EXPECT_GT(sink.GetMaxObservedSpeed(), 100e3);
    EXPECT_LT(sink.GetMaxObservedSpeed(), 1e6);
}

TEST(SocketStream, PeerResetIsReportedAsSuch)
{
    struct Case
    {
        const char* name;
        const char* operation;
        std::function<void(int fd)> use;
    };
    const Case cases[] = {
        {"receiving", "recv()",
         [](int fd) {
             SocketSource source(fd);
             lword n = 100;
             source.GeneralPump2(n, true, 0);
         }},
        {"sending", "send()",
         [](int fd) {
             SocketSink sink(fd);
             const byte data[100] = {};
             sink.Put2(data, sizeof data, 0, false);
             sink.TimedFlush(0);
         }},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TcpPair p;
        // Closing with a zero linger time resets the connection.
        const linger abort{1, 0};
        // SO_LINGER with l_onoff 1 and l_linger 0 makes close() send a reset instead of a normal
        // end.
        ASSERT_EQ(0, setsockopt(p.server.GetSocket(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort));
        p.server.CloseSocket();
        // Waiting until the client is readable ensures the reset has arrived before the case uses
        // the socket.
        ASSERT_TRUE(WaitReadable(p.client, 10000));
        try {
            tc.use(p.client.GetSocket());
            ADD_FAILURE() << "no error raised";
        } catch (const Socket::Err& e) {
            EXPECT_TRUE(e.IsPeerReset()) << e.what();
            EXPECT_EQ(ECONNRESET, e.GetErrorCode());
            EXPECT_EQ(tc.operation, e.GetOperation());
            // The message is the operation, " failed: " and strerror() for the code.
            EXPECT_EQ(std::string(tc.operation) + " failed: " + strerror(ECONNRESET), e.what());
        }
    }
}

TEST(SocketSource, OffersBlockedBytesAgainAndReportsTheEnd)
{
    // Refuses every other non-blocking put, as a filter whose own output is
    // blocked would.
    struct StubbornSink : Bufferless<Sink>
    {
        std::string got;
        bool refuse = true;
        // Refuses a non-blocking put of nonempty data every other time, and accepts the next call
        // of any kind. Returning length means nothing was taken, so the source must keep those
        // bytes.
        size_t Put2(const byte* in, size_t length, int, bool blocking) override
        {
            if (!blocking && length && refuse) {
                refuse = false;
                return length;
            }
            refuse = true;
            got.append(reinterpret_cast<const char*>(in), length);
            return 0;
        }
    };
    TcpPair p;
    std::string sent(200000, '\0');
    FillPattern(reinterpret_cast<byte*>(&sent[0]), sent.size(), 0);
    std::thread writer([&] {
        SocketSink sink(p.client.GetSocket());
        sink.Put(reinterpret_cast<const byte*>(sent.data()), sent.size());
        sink.MessageEnd();
    });

    // The source owns the stub after construction; the raw pointer is kept only to read got.
    auto* stubborn = new StubbornSink;
    SocketSource source(p.server.GetSocket(), false, stubborn);
    WaitObjectContainer container;
    const auto giveUp = Clock::now() + 30s;
    while (!source.SourceExhausted() && Clock::now() < giveUp) {
        container.Clear();
        source.GetWaitObjects(container, here);
        // While the stub blocks, the source waits only on its attachment,
        // and the stub has nothing to wait on.
        if (container.Count())
            container.Wait(1000);
        // Each pump is non-blocking and asks for at most 4096 bytes.
        lword n = 4096;
        source.GeneralPump2(n, false, 0);
        // Reading ahead never hands out more than a pump asks for.
        ASSERT_LE(n, 4096u);
    }
    writer.join();
    EXPECT_TRUE(source.SourceExhausted());
    EXPECT_TRUE(source.EofReceived());
    // Equality shows every refused block was offered again exactly once and in order.
    EXPECT_TRUE(sent == stubborn->got) << "received " << stubborn->got.size() << " of " << sent.size();
}
