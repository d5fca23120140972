#pragma once

// The application's say on the server's host key. The client key exchange
// asks it once per exchange, after checking that K_S is a key of the
// negotiated algorithm and before trusting anything the key signed.

#include <cryptopp/secblock.h>

#include <string>

namespace SSH {

class HostKeyHandler
{
public:
    virtual ~HostKeyHandler() {}

    // hostKey is the server's public key blob (K_S) as received, algorithm
    // its name ("ssh-rsa", "ssh-dss"); reExchange is true from the second
    // exchange of a connection on, when the key was seen before. Returns
    // true to accept; false ends the connection with
    // SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE "host key verification failed".
    // Runs on the connection's thread, which waits for the answer.
    virtual bool VerifyHostKey(const CryptoPP::SecByteBlock& hostKey, const std::string& algorithm,
                               bool reExchange) = 0;
};

}  // namespace SSH
