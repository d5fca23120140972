/*
 * A scripted test server that listens on loopback and serves one connection. The LoopbackPeer
 * constructor binds to a port the system picks, then starts a thread that waits for one client,
 * wraps the socket in a PeerConnection and runs the script. Any exception's message is kept for
 * Finish, which joins the thread. PeerConnection keeps a receive buffer: Fill adds to it with
 * poll-bounded reads, and ReadLine, ReadPacket and ReadUntilClosed take from it.
 */
#include "tests/ruxapilib/reruvu/ssh/LoopbackPeer.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace SshTest {

namespace {

// Throws on a poll error or when nothing arrives within timeoutMs, which puts a time limit on
// every read.
void WaitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready < 0)
        throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    if (ready == 0)
        throw std::runtime_error("timed out waiting for the client");
}

}  // namespace

void PeerConnection::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE
        // in the test process.
        const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0)
            throw std::runtime_error(std::string("send: ") + std::strerror(errno));
        sent += size_t(n);
    }
}

// The limit applies to each wait, not to the total, so a slow trickle can take longer than
// timeoutMs. A recv result of 0 marks end of file and appends nothing.
bool PeerConnection::Fill(size_t count, int timeoutMs)
{
    while (m_buffer.size() < count && !m_eof) {
        WaitReadable(m_fd, timeoutMs);
        char chunk[65536];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0)
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        if (n == 0)
            m_eof = true;
        m_buffer.append(chunk, size_t(n));
    }
    return m_buffer.size() >= count;
}

std::string PeerConnection::Take(size_t count)
{
    // substr and erase clamp count to what is buffered.
    std::string taken = m_buffer.substr(0, count);
    m_buffer.erase(0, count);
    return taken;
}

std::string PeerConnection::ReadLine(int timeoutMs)
{
    size_t lf;
    // Each pass asks for one byte more than is held, so it reads until a LF arrives or the client
    // closes.
    while ((lf = m_buffer.find('\n')) == std::string::npos)
        if (!Fill(m_buffer.size() + 1, timeoutMs))
            throw std::runtime_error("client closed before a whole line");
    // The LF is included, and a CR before it stays in the line.
    return Take(lf + 1);
}

std::string PeerConnection::ReadPacket(int timeoutMs)
{
    if (!Fill(4, timeoutMs))
        throw std::runtime_error("client closed before a packet");
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_buffer.data());
    // The packet_length field is big-endian.
    const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    // Lengths over 35000 are refused before any wait, so a garbled length cannot make the script
    // wait for data that will never come.
    if (length > 35000 || !Fill(4 + length, timeoutMs))
        throw std::runtime_error("bad or incomplete packet from the client");
    const std::string packet = Take(4 + length);
    const size_t padding = static_cast<unsigned char>(packet[4]);
    // The payload is what remains after the padding-length byte and the padding. For example,
    // length 12 with padding 4 gives 7 payload bytes starting at offset 5.
    return packet.substr(5, length - padding - 1);
}

std::string PeerConnection::ReadUntilClosed(int timeoutMs)
{
    // Fill's result is ignored. The loop ends at end of file, and a client that never closes makes
    // WaitReadable throw.
    while (!m_eof)
        Fill(m_buffer.size() + 1, timeoutMs);
    return Take(m_buffer.size());
}

void PeerConnection::Reset()
{
    // SO_LINGER on with a zero time makes close send a TCP reset and drop unsent data.
    const linger abort{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    close(m_fd);
    // Set to -1 so the destructor does not close the descriptor a second time.
    m_fd = -1;
}

PeerConnection::~PeerConnection()
{
    if (m_fd >= 0)
        close(m_fd);
}

LoopbackPeer::LoopbackPeer(Script script)
{
    m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Value-initialised, so sin_port is 0 and bind takes a free port, which getsockname then reads
    // back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0
        || listen(m_listener, 1) < 0
        || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) < 0)
        throw std::runtime_error(std::string("listening socket: ") + std::strerror(errno));
    m_port = ntohs(address.sin_port);

    // The thread holds its own copy of the script. m_failure is written only here and read by
    // Finish after the join.
    m_thread = std::thread([this, script] {
        try {
            WaitReadable(m_listener, 10000);
            const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
            // The connection's destructor closes the socket when the script returns or throws.
            PeerConnection connection(fd);
            script(connection);
        } catch (const std::exception& e) {
            // No exception leaves the thread, because an exception escaping a std::thread would
            // end the process.
            m_failure = e.what();
        }
    });
}

LoopbackPeer::~LoopbackPeer()
{
    // Joins before the listener is closed, so the thread never waits on a closed descriptor. A
    // later Finish skips the join and returns the stored failure.
    Finish();
    close(m_listener);
}

std::string LoopbackPeer::Finish()
{
    if (m_thread.joinable())
        m_thread.join();
    return m_failure;
}

}  // namespace SshTest
