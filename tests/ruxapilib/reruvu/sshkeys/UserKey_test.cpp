/*
 * Tests for choosing the signature algorithm for a user key and for the ssh-agent client's
 * handling of misbehaving agents. MisbehavingAgent listens on a Unix socket in a temporary
 * directory and serves one connection from its own thread, either with a fixed reply or with
 * silence. Each case expects the client to give up within its timeout and throw an AgentError
 * whose text names the socket path and the fault.
 */
#include "ruxapilib/reruvu/sshkeys/UserKey.h"

#include "tests/ruxapilib/ThrownMessage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using CryptoPP::SecByteBlock;

TEST(ChooseSignatureAlgorithm, RsaTakesTheBestSha2TheServerNames)
{
    struct Case {
        const char* keyType;
        const char* serverSigAlgs;
        const char* chosen;
    };
    const Case cases[] = {
        {"ssh-rsa", "ssh-ed25519,rsa-sha2-256,rsa-sha2-512,ssh-rsa", "rsa-sha2-512"},
        {"ssh-rsa", "ssh-ed25519,rsa-sha2-256", "rsa-sha2-256"},
        {"ssh-rsa", "ssh-rsa,ssh-dss", "ssh-rsa"},
        {"ssh-rsa", "", "ssh-rsa"},  // no EXT_INFO
        {"ssh-rsa", "rsa-sha2-5120,xrsa-sha2-256", "ssh-rsa"},
        {"ssh-ed25519", "rsa-sha2-512", "ssh-ed25519"},
        {"ecdsa-sha2-nistp384", "", "ecdsa-sha2-nistp384"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.chosen, SshKeys::ChooseSignatureAlgorithm(c.keyType, c.serverSigAlgs)) << c.serverSigAlgs;
}

// An agent that accepts one connection, reads the request, answers with
// `reply` and closes; without a reply it keeps still until the client
// goes. On a thread of its own.
class MisbehavingAgent
{
public:
    MisbehavingAgent(const std::string& path, std::string reply) : m_reply(std::move(reply))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most sun_path size minus one bytes are copied, and the zero-initialised address keeps
        // the path terminated.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(0, bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address));
        EXPECT_EQ(0, listen(m_listener, 1));
        m_thread = std::thread([this] {
            const int client = accept(m_listener, nullptr, nullptr);
            char request[64];
            if (client < 0)
                return;
            // The agent replies only after a request arrives; MSG_NOSIGNAL keeps a client that has
            // already gone from raising SIGPIPE.
            if (recv(client, request, sizeof request, 0) > 0 && !m_reply.empty())
                send(client, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            char end;
            // With no reply the thread blocks here until the client closes, so only the client's
            // timeout can end the exchange.
            if (m_reply.empty())
                recv(client, &end, 1, 0);
            close(client);
        });
    }
    ~MisbehavingAgent()
    {
        // Shutting down the listener is meant to wake a thread still blocked in accept, so that
        // join can return when no client ever connected.
        shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        close(m_listener);
    }

private:
    std::string m_reply;
    int m_listener = -1;
    std::thread m_thread;
};

// Whatever an agent does, the client is done with it within its bounds and
// says what happened.
TEST(SshAgent, MisbehavingAgentsAreGivenUpWithTheirTexts)
{
    // 1000 ms is what the silent case's "1 s" text reports.
    const int kShortTimeoutMs = 1000;
    ruxtest::TempDir dir("agent");
    const std::string path = dir.file("agent.sock");
    const std::string where = "ssh-agent at '" + path + "': ";
    struct Case {
        const char* what;
        std::string reply;
        std::string text;
    };
    // The first four bytes of each reply are its length, as the expected texts show for 2147483647
    // and 0 bytes.
    const Case cases[] = {
        {"silent", "", where + "no answer within 1 s"},
        {"reply beyond the size bound", std::string("\x7f\xff\xff\xff", 4), where + "a reply of 2147483647 bytes is out of bounds"},
        {"empty reply", std::string("\0\0\0\0", 4), where + "a reply of 0 bytes is out of bounds"},
        {"failure", std::string("\0\0\0\x01\x05", 5), where + "refused to list its keys"},
        {"another reply", std::string("\0\0\0\x01\x0e", 5), where + "unexpected reply type 14"},
        {"a count beyond the reply", std::string("\0\0\0\x05\x0c\x7f\xff\xff\xff", 9),
         where + "short identities answer"},
        {"closed mid reply", std::string("\0\0\0\x09\x0c\0\0", 7), where + "the agent closed the connection"},
    };
    for (const Case& c : cases) {
        // bind fails if the socket file already exists, so each case removes the previous one
        // first.
        unlink(path.c_str());
        const MisbehavingAgent agent(path, c.reply);
        EXPECT_EQ(c.text, thrownMessage<SshKeys::AgentError>(
                              [&] { SshKeys::SshAgent(path, kShortTimeoutMs).RequestIdentities(); }))
            << c.what;
    }
    // With the last agent gone and its file removed, the constructor's connect fails with ENOENT,
    // and that is reported before any request is made.
    unlink(path.c_str());
    EXPECT_EQ(where + "connect() failed: No such file or directory",
              thrownMessage<SshKeys::AgentError>([&] { SshKeys::SshAgent client(path); }));
}

}  // namespace
