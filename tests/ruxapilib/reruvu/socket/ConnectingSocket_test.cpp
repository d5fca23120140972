/*
 * Tests HostAddress parsing and display and the ConnectingSocket state machine against real
 * loopback listeners. Listener opens a socket on a port the kernel chooses. Drive repeats
 * GetWaitObjects, Wait and ProcessConnect until ProcessConnect reports the attempt finished, while
 * RunToCompletion does the whole attempt in one call. A failure is checked through its state,
 * context, code and description, and the timeout case blocks a listener's queue so that a connect
 * never completes.
 */
#include "ruxapilib/reruvu/socket/ConnectingSocket.h"

#include "ruxapilib/reruvu/KnownHosts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A listening socket on a free loopback port (127.0.0.1, or ::1 for
// AF_INET6), closed with the object.
struct Listener
{
    explicit Listener(int backlog = 5, int family = AF_INET)
    {
        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address carries port 0, so bind() lets the kernel choose a free port.
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (family == AF_INET6) {
            auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
            in6.sin6_family = AF_INET6;
            in6.sin6_addr = in6addr_loopback;
        } else {
            auto& in4 = reinterpret_cast<sockaddr_in&>(address);
            in4.sin_family = AF_INET;
            in4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        EXPECT_EQ(listen(fd, backlog), 0);
        // Reads back the port the kernel chose. sin_port and sin6_port sit at the same offset, so
        // this read serves both families.
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
    }
    ~Listener() { close(fd); }
    int fd;
    int port;
};

// A loopback port nobody listens on.
int UnusedPort()
{
    // The listener closes on return, so the port was bound a moment ago but has nobody listening,
    // and a connect to it is refused.
    Listener listener;
    return listener.port;
}

// Drives the attempt as the exec worker does, with the wait bounded only
// by what the socket asks for.
void Drive(ConnectingSocket& socket, bool finished)
{
    // If StartConnect already finished the attempt, the loop never runs. Waiting with
    // INFINITE_TIME relies on the socket adding a wait object each round; a container with nothing
    // in it throws on such a wait.
    CryptoPP::WaitObjectContainer container;
    while (!finished) {
        // Clearing each round drops the wait objects and any no-wait left over from the previous
        // round.
        container.Clear();
        socket.GetWaitObjects(container, CryptoPP::CallStack("test", nullptr));
        container.Wait(CryptoPP::INFINITE_TIME);
        finished = socket.ProcessConnect();
    }
}

}  // namespace

TEST(HostAddress, TextFormsAndDisplay)
{
    // A dotted quad becomes IP4, with its four bytes in address order.
    const HostAddress ip = HostAddress::FromText("127.0.0.9", 22);
    EXPECT_EQ(ip.GetType(), HostAddress::IP4);
    EXPECT_EQ(ip.GetData(), (std::vector<std::uint8_t>{127, 0, 0, 9}));
    EXPECT_EQ(ip.ToStringWithPort(), "127.0.0.9:22");
    EXPECT_EQ(ip.DnsName(), "(not a DNS name)");
    // The short forms inet_addr() takes are addresses too.
    EXPECT_EQ(HostAddress::FromText("127.1", 22).Ip4Text(), "127.0.0.1");

    // Text that is not a complete inet_addr() form is kept verbatim as a DNS name. This covers
    // five parts, trailing words and the empty string.
    for (const char* name : {"appliance.example.com", "1.2.3.4.5", "1.2.3.4 x", ""}) {
        const HostAddress host = HostAddress::FromText(name, 2222);
        EXPECT_EQ(host.GetType(), HostAddress::DNSNAME) << name;
        EXPECT_EQ(host.DnsName(), name);
        EXPECT_EQ(host.Ip4Text(), "(not an IP4 address)");
    }
    EXPECT_EQ(HostAddress().ToString(), "(no address)");
}

TEST(HostAddress, ReadsPortsAndIpv6AsSshUsersWriteThem)
{
    const struct
    {
        const char* text;
        std::int32_t type;
        const char* host;
        std::int32_t port;
        const char* known;  // the known_hosts entry name
    } cases[] = {
        {"Appliance.example.com", HostAddress::DNSNAME, "Appliance.example.com", 22, "appliance.example.com"},
        {"appliance:2222", HostAddress::DNSNAME, "appliance", 2222, "[appliance]:2222"},
        {"[appliance]:2200", HostAddress::DNSNAME, "appliance", 2200, "[appliance]:2200"},
        {"10.0.0.5:65535", HostAddress::IP4, "10.0.0.5", 65535, "[10.0.0.5]:65535"},
        {"::1", HostAddress::IP6, "::1", 22, "::1"},
        {"2001:DB8:0::5", HostAddress::IP6, "2001:db8::5", 22, "2001:db8::5"},
        {"[::1]", HostAddress::IP6, "::1", 22, "::1"},
        {"[::1]:2222", HostAddress::IP6, "::1", 2222, "[::1]:2222"},
        {"fe80::1%eth0", HostAddress::DNSNAME, "fe80::1%eth0", 22, "fe80::1%eth0"},
    };
    for (const auto& c : cases) {
        HostAddress address;
        std::string error;
        ASSERT_TRUE(HostAddress::Parse(c.text, 22, address, error)) << c.text << ": " << error;
        EXPECT_EQ(address.GetType(), c.type) << c.text;
        EXPECT_EQ(address.ToString(), c.host) << c.text;
        EXPECT_EQ(address.GetPort(), c.port) << c.text;
        EXPECT_EQ(KnownHosts::EntryName(address), c.known) << c.text;
    }
    // Without a port in the text, the default given to Parse is used: 2200 here.
    HostAddress address;
    std::string error;
    ASSERT_TRUE(HostAddress::Parse("[::1]:2222", 22, address, error));
    EXPECT_EQ(address.ToStringWithPort(), "[::1]:2222");
    ASSERT_TRUE(HostAddress::Parse("appliance", 2200, address, error));
    EXPECT_EQ(address.GetPort(), 2200) << "the default port";

    // Rejected in turn: an unclosed bracket, no colon after the bracket, an empty port, port 0,
    // port 65536, trailing or sign characters in the port, and an empty host. Each rejection must
    // also leave an error text.
    for (const char* text : {"[::1", "[::1]2222", "[::1]:", "appliance:", "appliance:0", "appliance:65536",
                             "appliance:22x", "appliance:+22", ":22", "[]:22"}) {
        EXPECT_FALSE(HostAddress::Parse(text, 22, address, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(ConnectingSocket, ConnectsToAnAddressOrAResolvedName)
{
    Listener listener;
    // The same listener takes both attempts, one by address and one by name, each with a fresh
    // socket.
    for (const char* target : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(target);
        ConnectingSocket socket;
        socket.SetTarget(HostAddress::FromText(target, listener.port));
        const bool finished = socket.StartConnect();
        // Only a name goes through a resolver thread.
        if (std::string(target) == "localhost")
            EXPECT_EQ(socket.GetState(), ConnectingSocket::CS_RESOLVING);
        else
            EXPECT_NE(socket.GetState(), ConnectingSocket::CS_RESOLVING);
        Drive(socket, finished);
        ASSERT_EQ(socket.GetState(), ConnectingSocket::CS_CONNECTED) << socket.GetErrorDesc();

        // Once connected, the test accepts the pending connection, sends five bytes and closes it.
        // The socket's source then pumps them into a StringSink, which it owns after Attach, with
        // a bound of 5000 ms.
        const int accepted = accept(listener.fd, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(send(accepted, "hello", 5, 0), 5);
        close(accepted);
        std::string received;
        socket.GetSource().Attach(new CryptoPP::StringSink(received));
        CryptoPP::lword count = 5;
        socket.GetSource().GeneralPump2(count, true, 5000);
        EXPECT_EQ(received, "hello");
    }
}

TEST(ConnectingSocket, ConnectsToAnIpv6Literal)
{
    Listener listener(5, AF_INET6);
    ConnectingSocket socket;
    socket.SetTarget(HostAddress::FromText("::1", listener.port));
    // RunToCompletion returns true only when the attempt ends connected. The peer address then
    // shows the IPv6 family was really used.
    EXPECT_TRUE(socket.RunToCompletion()) << socket.GetErrorDesc();
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    ASSERT_EQ(getpeername(socket.GetSocket().GetSocket(), reinterpret_cast<sockaddr*>(&peer), &length), 0);
    EXPECT_EQ(peer.ss_family, AF_INET6);
}

TEST(ConnectingSocket, FailuresCarryContextCodeAndDescription)
{
    struct Case
    {
        const char* name;
        HostAddress target;
        const char* context;
        std::int32_t code;  // 0: not checked
        std::string descriptionStart;
    };
    // The resolver's error code is not compared, only the fixed start of its text. The default
    // HostAddress has no type, so StartConnect rejects it before any system call.
    const Case cases[] = {
        {"refused port", HostAddress::FromText("127.0.0.1", UnusedPort()), "Connect()", ECONNREFUSED,
         "Connect() failed: Connection refused"},
        {"unresolvable name", HostAddress::FromText("no-such-host.invalid", 22), "Resolving connect-to address", 0,
         "Error resolving connect-to address: getaddrinfo() failed: "},
        {"no address", HostAddress(), "StartConnect()", ConnectingSocket::ErrorInvalidArgument,
         "StartConnect() - target address type must be IP4, IP6 or DNSNAME"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectingSocket socket;
        socket.SetTarget(c.target);
        EXPECT_FALSE(socket.RunToCompletion());
        EXPECT_EQ(socket.GetState(), ConnectingSocket::CS_FAILED);
        EXPECT_EQ(socket.GetErrorContext(), c.context);
        if (c.code) {
            EXPECT_EQ(socket.GetErrorCode(), c.code);
        }
        EXPECT_EQ(socket.GetErrorDesc().substr(0, c.descriptionStart.size()), c.descriptionStart);
        EXPECT_GT(socket.GetErrorDesc().size(), c.descriptionStart.size() - 1);
    }
}

// The first call starts the attempt. A second call on the same object reports finished and moves
// it to CS_FAILED with ErrorFail.
TEST(ConnectingSocket, StartsOnlyOnce)
{
    Listener listener;
    ConnectingSocket socket;
    socket.SetTarget(HostAddress::FromText("127.0.0.1", listener.port));
    socket.StartConnect();
    EXPECT_TRUE(socket.StartConnect());
    EXPECT_EQ(socket.GetState(), ConnectingSocket::CS_FAILED);
    EXPECT_EQ(socket.GetErrorCode(), ConnectingSocket::ErrorFail);
    EXPECT_EQ(socket.GetErrorDesc(), "StartConnect() cannot be called more than once on the same object");
}

TEST(ConnectingSocket, ConnectThatNeverCompletesTimesOut)
{
    // A listener whose queue is full drops further connection requests, so
    // the next connect stays in progress.
    Listener listener(0);
    // Four non-blocking connects fill the queue of a backlog-0 listener. They stay open until the
    // timed attempt ends, so its connect finds no room.
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listener.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    ConnectingSocket socket;
    // The budget is 1 second. With whole-second checks made only when the wait wakes, the test
    // accepts anything from 2.0 to 3.5 seconds.
    socket.SetPhaseTimeout(1);
    socket.SetTarget(HostAddress::FromText("127.0.0.1", listener.port));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(socket.RunToCompletion());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int fd : fillers)
        close(fd);

    EXPECT_EQ(socket.GetErrorContext(), "Timeout check");
    EXPECT_EQ(socket.GetErrorDesc(), "Connection attempt timed out while establishing TCP/IP connection");
    // More than the budget in whole seconds, checked when the wait wakes.
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 3.5);
}

TEST(ConnectingSocket, DestroyedWhileResolvingLeavesTheResolverToFinish)
{
    // Each socket is destroyed while still in CS_RESOLVING, because StartConnect returns false for
    // a name. Twenty rounds make a crash or hang from that teardown likely to show.
    for (int i = 0; i < 20; ++i) {
        ConnectingSocket socket;
        socket.SetTarget(HostAddress::FromText("localhost", 22));
        EXPECT_FALSE(socket.StartConnect());
    }
}
