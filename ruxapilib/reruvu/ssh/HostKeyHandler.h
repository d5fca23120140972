#pragma once

// The application's say on the server's host key. The client key exchange
// asks it once per exchange, after K_S has signed the exchange hash, so
// only a key the server has proven to hold is ever looked up or recorded.

#include <cryptopp/secblock.h>

#include <string>
#include <vector>

namespace SSH {

class HostKeyHandler
{
public:
    virtual ~HostKeyHandler() {}

    // hostKey is the server's public key blob (K_S) as received, keyType
    // the type it names ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"
    // also when it signed with rsa-sha2-512, "ssh-dss"); reExchange is true
    // from the second exchange of a connection on, when the key was seen
    // before. Returns true to accept; false ends the connection with
    // SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE "host key verification failed".
    // Runs on the connection's thread, which waits for the answer.
    virtual bool VerifyHostKey(const CryptoPP::SecByteBlock& hostKey, const std::string& keyType,
                               bool reExchange) = 0;

    // Key types to ask the server for first (those already recorded for
    // it, say), in the order preferred; asked each time a KEXINIT is built.
    // None by default: the client's own order stands.
    virtual std::vector<std::string> PreferredKeyTypes() { return {}; }
};

// Trusts every host key. Only for a client that reports what a server
// speaks and gives it nothing a false server could use: no password, no
// command (a public key signature is bound to the session it was made in).
class AcceptAllHostKeys : public HostKeyHandler
{
public:
    bool VerifyHostKey(const CryptoPP::SecByteBlock&, const std::string&, bool) override { return true; }
};

}  // namespace SSH
