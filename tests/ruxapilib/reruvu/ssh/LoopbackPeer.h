#pragma once

// A scripted SSH server on a loopback port for tests of misbehaving peers:
// the script runs on its own thread with the accepted connection and talks
// raw bytes and unencrypted packets. Every read has a time limit, so a
// client that stalls fails the test instead of hanging it.

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace SshTest {

class PeerConnection
{
public:
    explicit PeerConnection(int fd) : m_fd(fd) {}
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    void Send(const std::string& bytes);
    // Up to and including the next LF.
    std::string ReadLine(int timeoutMs = 10000);
    // The payload of the next unencrypted packet.
    std::string ReadPacket(int timeoutMs = 10000);
    // Everything until the client closes its side; throws when it does not.
    std::string ReadUntilClosed(int timeoutMs = 10000);
    // Ends the connection at once with a TCP reset.
    void Reset();

private:
    // Reads until count bytes are buffered; false on end of file.
    bool Fill(size_t count, int timeoutMs);
    std::string Take(size_t count);

    int m_fd;
    std::string m_buffer;
    bool m_eof = false;
};

class LoopbackPeer
{
public:
    using Script = std::function<void(PeerConnection&)>;

    // Listens on 127.0.0.1 at a free port and serves one connection with
    // the script.
    explicit LoopbackPeer(Script script);
    ~LoopbackPeer();

    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int Port() const { return m_port; }
    // Waits for the script; returns what made it fail, empty when it ran through.
    std::string Finish();

private:
    int m_listener = -1;
    int m_port = 0;
    std::string m_failure;
    std::thread m_thread;
};

}  // namespace SshTest
