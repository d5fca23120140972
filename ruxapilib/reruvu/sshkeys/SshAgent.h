#pragma once

// A client of ssh-agent over the Unix socket SSH_AUTH_SOCK names (the SSH
// agent protocol, draft-miller-ssh-agent). Every message is
//   uint32 length, byte type, contents
// and the two requests used here are
//   11 REQUEST_IDENTITIES          -> 12 IDENTITIES_ANSWER: uint32 count,
//                                     count x (string key blob, string comment)
//   13 SIGN_REQUEST: string key blob, string data, uint32 flags
//                                  -> 14 SIGN_RESPONSE: string signature blob
// where the flags ask an RSA key for rsa-sha2-256 (2) or rsa-sha2-512 (4);
// 5 FAILURE is the agent's refusal.
//
// Every reply is read within a time bound and a size bound, so an agent
// that stalls or talks nonsense cannot hold a session or its memory.

#include <cryptopp/secblock.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace SshKeys {

// What went wrong with the agent, in a text that names its socket.
class AgentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class SshAgent
{
public:
    // Replies longer than this are refused (as OpenSSH's own bound).
    static constexpr size_t kMaxReply = 256 * 1024;
    // An agent may ask its user to confirm a signature: this leaves time.
    static constexpr int kReplyTimeoutMs = 60000;
    static constexpr const char* kSocketVariable = "SSH_AUTH_SOCK";

    // Connects; throws AgentError when the socket cannot be reached.
    explicit SshAgent(const std::string& socketPath, int replyTimeoutMs = kReplyTimeoutMs);
    ~SshAgent();
    SshAgent(const SshAgent&) = delete;
    SshAgent& operator=(const SshAgent&) = delete;

    // The key blobs the agent holds.
    std::vector<CryptoPP::SecByteBlock> RequestIdentities();
    // The signature blob of data under the agent's key, made with
    // signatureAlgorithm (the key's type, or rsa-sha2-256/512 for an RSA
    // key). A refusal, or a signature of another algorithm, is AgentError.
    CryptoPP::SecByteBlock Sign(const CryptoPP::SecByteBlock& keyBlob, const CryptoPP::byte* data, size_t length,
                                const std::string& signatureAlgorithm);

    const std::string& SocketPath() const { return m_path; }

private:
    // Sends one request and returns the reply's contents after its type;
    // a reply type other than expected is AgentError (refused for FAILURE).
    CryptoPP::SecByteBlock Request(const CryptoPP::SecByteBlock& request, CryptoPP::byte expected,
                                   const char* refusal);
    [[noreturn]] void Fail(const std::string& what) const;

    std::string m_path;
    int m_replyTimeoutMs;
    int m_socket = -1;
};

}  // namespace SshKeys
