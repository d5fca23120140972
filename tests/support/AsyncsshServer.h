#pragma once

#include "tests/support/FixtureScript.h"

#include <string>

namespace ruxtest {

// What an asyncssh server offers: comma lists of algorithm names, each
// offered exactly as given.
struct AsyncsshOptions {
    std::string kex = "diffie-hellman-group14-sha1";
    std::string ciphers = "aes128-cbc";
    std::string macs = "hmac-sha1";
    std::string compression = "none";
    // A comma list of "ssh-rsa", "ssh-dss", "ssh-ed25519",
    // "ecdsa-sha2-nistp256": the host keys the server loads.
    std::string hostKeyAlgorithms = "ssh-rsa";
    // The server starts a key re-exchange after this many bytes; 0: never.
    long rekeyBytes = 0;
    // The password the server accepts from any user; empty: it accepts
    // nobody. Sessions answer "exec" with fixed output (asyncssh_server.py).
    std::string password;
    // A file of public keys (OpenSSH authorized_keys form) the server
    // accepts from any user; empty: none.
    std::string authorizedKeys;
    // One way to break the protocol, named as asyncssh_server.py lists them.
    std::string misbehave;
    // Host keys to reuse (filled on first use); empty means the sshd
    // fixture's shared directory.
    std::string keyDirectory;
};

// A Python asyncssh server on its own test address (127.0.0.X, see
// TestAddress.h) at port 22, started for one test
// (tests/support/asyncssh_server.py) and stopped by the destructor. It
// wants every user to authenticate and accepts only options.password. The
// constructor throws std::runtime_error when the server cannot be started.
class AsyncsshServer {
public:
    explicit AsyncsshServer(const AsyncsshOptions& options = {});

    const std::string& address() const { return address_; }
    int port() const { return port_; }
    // asyncssh's debug log of the server's connections.
    std::string logText() const;
    bool waitForLog(const std::string& text, int timeoutMs = 5000) const;

    void stop() { server_.stop(); }

private:
    FixtureServer server_;
    std::string address_, log_;
    int port_ = 0;
};

}  // namespace ruxtest
