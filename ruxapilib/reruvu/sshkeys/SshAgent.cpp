/*
 * Client side of the ssh-agent protocol over a nonblocking Unix socket. The constructor connects
 * once. Each public call builds a request; Request frames it with a length prefix, sends it and
 * reads the single reply, with every poll sharing one deadline set at the start of the call, and
 * then checks the reply type. RequestIdentities and Sign parse the contents after the type with
 * BlobReader. They turn its parse errors into AgentError through Fail, so every failure names the
 * socket path.
 */
#include "ruxapilib/reruvu/sshkeys/SshAgent.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"
#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/BlobReader.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include <cryptopp/misc.h>
#include <cryptopp/queue.h>

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

enum : byte {
    SSH_AGENT_FAILURE = 5,
    SSH2_AGENTC_REQUEST_IDENTITIES = 11,
    SSH2_AGENT_IDENTITIES_ANSWER = 12,
    SSH2_AGENTC_SIGN_REQUEST = 13,
    SSH2_AGENT_SIGN_RESPONSE = 14,
};
constexpr CryptoPP::word32 SSH_AGENT_RSA_SHA2_256 = 2;
constexpr CryptoPP::word32 SSH_AGENT_RSA_SHA2_512 = 4;
constexpr size_t kLengthSize = 4;

using Clock = std::chrono::steady_clock;

// "<call> failed: <the system's text>".
std::string SystemText(const char* call, int error)
{
    return SystemError(call, error).what();
}

// Any other algorithm gets flags 0, which asks nothing beyond the key's plain signature.
CryptoPP::word32 FlagsFor(const std::string& signatureAlgorithm)
{
    if (signatureAlgorithm == kRsaSha2_512)
        return SSH_AGENT_RSA_SHA2_512;
    if (signatureAlgorithm == kRsaSha2_256)
        return SSH_AGENT_RSA_SHA2_256;
    return 0;
}

// Used only for the refusal text, so a blob that does not parse still yields a message rather than
// a second exception.
std::string FingerprintOf(const SecByteBlock& keyBlob)
{
    try {
        return ParsePublicKeyBlob(keyBlob).sha256Fingerprint;
    } catch (const CryptoPP::Exception&) {
        return "(unreadable key)";
    }
}

}  // namespace

SshAgent::SshAgent(const std::string& socketPath, int replyTimeoutMs)
    : m_path(socketPath), m_replyTimeoutMs(replyTimeoutMs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must keep room for its terminating NUL, hence >=. The address is zero-initialised,
    // so copy leaves that NUL in place.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        Fail("not a usable socket path");
    socketPath.copy(address.sun_path, socketPath.size());
    // Nonblocking, so send and recv never wait by themselves; all waiting goes through poll under
    // the deadline. CLOEXEC keeps the descriptor out of child processes.
    m_socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_socket < 0)
        Fail(SystemText("socket()", errno));
    // A Unix socket connects at once or not at all.
    if (connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        close(m_socket);
        m_socket = -1;
        Fail(SystemText("connect()", error));
    }
}

SshAgent::~SshAgent()
{
    if (m_socket >= 0)
        close(m_socket);
}

void SshAgent::Fail(const std::string& what) const
{
    throw AgentError("ssh-agent at '" + m_path + "': " + what);
}

SecByteBlock SshAgent::Request(const SecByteBlock& request, byte expected, const char* refusal)
{
    // One deadline covers the whole exchange, sending and receiving, not each read.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_replyTimeoutMs);
    // Waits until the socket is ready for events, within the deadline.
    const auto await = [&](short events) {
        for (;;) {
            // Once the deadline has passed, left is negative, so poll gets 0, returns at once, and
            // a 0 result fails.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd ready{m_socket, events, 0};
            const int polled = poll(&ready, 1, left < 0 ? 0 : static_cast<int>(left));
            if (polled > 0)
                return;
            if (polled == 0)
                Fail("no answer within " + std::to_string(m_replyTimeoutMs / 1000) + " s");
            // EINTR loops back and recomputes the remaining time.
            if (errno != EINTR)
                Fail(SystemText("poll()", errno));
        }
    };

    // A message is framed as an SSH string is.
    CryptoPP::ByteQueue framing;
    SSH::WriteString(framing, request);
    const SecByteBlock frame = TakeBlock(framing);
    // Partial sends advance sent. EAGAIN after POLLOUT goes back to poll rather than spinning.
    for (size_t sent = 0; sent < frame.size();) {
        await(POLLOUT);
        // MSG_NOSIGNAL makes a closed agent an EPIPE error instead of raising SIGPIPE in the
        // process.
        const ssize_t n = send(m_socket, frame + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            Fail(SystemText("send()", errno));
        sent += static_cast<size_t>(n);
    }

    const auto receive = [&](byte* into, size_t count) {
        for (size_t got = 0; got < count;) {
            await(POLLIN);
            const ssize_t n = recv(m_socket, into + got, count - got, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n < 0)
                Fail(SystemText("recv()", errno));
            // recv returning 0 is end of stream, which would otherwise loop forever.
            if (n == 0)
                Fail("the agent closed the connection");
            got += static_cast<size_t>(n);
        }
    };
    byte lengthBytes[kLengthSize];
    receive(lengthBytes, sizeof lengthBytes);
    const CryptoPP::word32 length = CryptoPP::GetWord<CryptoPP::word32>(false, CryptoPP::BIG_ENDIAN_ORDER, lengthBytes);
    // Zero is refused so that reply[0] exists. The upper bound is checked before allocating: a
    // length of 300000 exceeds 262144 and fails.
    if (length == 0 || length > kMaxReply)
        Fail("a reply of " + std::to_string(length) + " bytes is out of bounds");
    SecByteBlock reply(length);
    receive(reply, reply.size());
    if (reply[0] == SSH_AGENT_FAILURE)
        Fail(refusal);
    if (reply[0] != expected)
        Fail("unexpected reply type " + std::to_string(reply[0]));
    // Strips the type byte.
    return SecByteBlock(reply + 1, reply.size() - 1);
}

std::vector<SecByteBlock> SshAgent::RequestIdentities()
{
    const byte request[] = {SSH2_AGENTC_REQUEST_IDENTITIES};
    const SecByteBlock reply = Request(SecByteBlock(request, sizeof request), SSH2_AGENT_IDENTITIES_ANSWER,
                                       "refused to list its keys");
    std::vector<SecByteBlock> keys;
    try {
        BlobReader reader(reply.data(), reply.size(), "short identities answer");
        // The count comes from the agent, but nothing is reserved up front. A huge count with
        // little data fails in the reader, not in allocation.
        const CryptoPP::word32 count = reader.ReadUint32();
        for (CryptoPP::word32 i = 0; i < count; ++i) {
            SecByteBlock blob;
            std::string comment;
            reader.ReadString(blob);
            reader.ReadString(comment);
            // The comment is read only to skip past it.
            keys.push_back(blob);
        }
    } catch (const CryptoPP::InvalidDataFormat& e) {
        Fail(e.what());
    }
    return keys;
}

SecByteBlock SshAgent::Sign(const SecByteBlock& keyBlob, const byte* data, size_t length,
                            const std::string& signatureAlgorithm)
{
    CryptoPP::ByteQueue request;
    SSH::WriteByte(request, SSH2_AGENTC_SIGN_REQUEST);
    SSH::WriteString(request, keyBlob);
    SSH::WriteString(request, data, length);
    SSH::WriteUint32(request, FlagsFor(signatureAlgorithm));
    // Kept in a local so the c_str pointer stays valid for the whole Request call.
    const std::string refusal = "refused to sign with key " + FingerprintOf(keyBlob);
    const SecByteBlock reply = Request(TakeBlock(request), SSH2_AGENT_SIGN_RESPONSE, refusal.c_str());
    SecByteBlock signature;
    std::string algorithm;
    try {
        BlobReader reader(reply.data(), reply.size(), "short sign response");
        // The response's string is itself a signature blob. Only its name is read, for the check
        // below, and the whole blob is returned.
        reader.ReadString(signature);
        BlobReader inner(signature.data(), signature.size(), "short signature blob");
        inner.ReadString(algorithm);
    } catch (const CryptoPP::InvalidDataFormat& e) {
        Fail(e.what());
    }
    // Catches an agent that ignores the flags, for example one answering "ssh-rsa" to a request
    // for rsa-sha2-512.
    if (algorithm != signatureAlgorithm)
        Fail("signed with " + algorithm + " when " + signatureAlgorithm + " was asked for");
    return signature;
}

}  // namespace SshKeys
