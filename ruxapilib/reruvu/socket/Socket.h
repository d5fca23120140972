#pragma once

// A POSIX socket descriptor with the operations the connection code needs,
// every failure raised as Socket::Err carrying the call's name and errno.
//
// Send() and Receive() never wait, whatever the descriptor's mode: waiting
// belongs to the caller's WaitObjectContainer. Connect() and Accept() follow
// the descriptor's mode; SetNonBlocking() makes them return at once.
//
// A Socket that owns its descriptor closes it when destroyed; SocketSource
// and SocketSink are Sockets that only borrow the descriptor of the one that
// owns it.

#include <cryptopp/cryptlib.h>

#include <cstddef>
#include <string>

#include <sys/socket.h>

namespace CryptoPP {

class Socket
{
public:
    class Err : public OS_Error
    {
    public:
        // The message is the operation, " failed: " and the system's text
        // for the error.
        Err(int s, const std::string& operation, int error);

        int GetSocket() const { return m_s; }

        // Whether the peer reset the connection (ECONNRESET, or EPIPE from a
        // send after the reset was reported). The connection is gone, but by
        // the peer's doing, not through a fault on this side.
        bool IsPeerReset() const;

    private:
        int m_s;
    };

    static constexpr int InvalidSocket = -1;

    explicit Socket(int s = InvalidSocket, bool own = false) : m_s(s), m_own(own) {}
    virtual ~Socket();

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int GetSocket() const { return m_s; }
    bool IsOpen() const { return m_s != InvalidSocket; }
    bool GetOwnership() const { return m_own; }
    void SetOwnership(bool own) { m_own = own; }

    // Closes the current descriptor if owned, then takes s.
    void AttachSocket(int s, bool own = false);
    // Gives up the descriptor without closing it.
    int DetachSocket();
    // Closes the descriptor if owned and forgets it.
    void CloseSocket();

    // Creates a new owned descriptor (closed on exec).
    void Create(int type = SOCK_STREAM, int family = AF_INET);
    void SetNonBlocking(bool nonBlocking = true);
    void SetOption(int level, int name, int value);

    void Bind(const sockaddr* address, socklen_t length);
    void Listen(int backlog = 5);
    // Returns false when a non-blocking connect is still in progress: the
    // socket becomes writable when it ends, and GetPendingError() then tells
    // how (0: connected).
    bool Connect(const sockaddr* address, socklen_t length);
    // Returns false when a non-blocking socket has no connection waiting.
    // The accepted descriptor is owned by s.
    bool Accept(Socket& s, sockaddr* address = nullptr, socklen_t* length = nullptr);
    void GetSockName(sockaddr* address, socklen_t* length) const;
    // The socket's pending error (SO_ERROR), which also clears it.
    int GetPendingError();

    // Returns how many bytes the kernel took; 0 when its buffer is full.
    size_t Send(const byte* buffer, size_t length);
    // Returns false when nothing has arrived yet. Otherwise received is the
    // byte count, and 0 means the peer closed its sending side.
    bool Receive(byte* buffer, size_t length, size_t& received);
    // SHUT_WR ends this side's data: the peer reads end of file once it has
    // everything sent before.
    void ShutDown(int how = SHUT_WR);

    // Throws Err for the operation with the current errno.
    [[noreturn]] void HandleError(const char* operation) const;

protected:
    int m_s;
    bool m_own;
};

}  // namespace CryptoPP
