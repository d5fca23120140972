#pragma once

// What the objects of one exec session (manager, authenticator, tracer)
// ask of the client that runs it. SshExecClient implements it and hands it
// to them when the session starts; they use it on the worker thread only,
// for the session's length. Requests and instructions come to them through
// the client's SshExecQueue, not through the client.

#include "ruxapilib/reruvu/SshExecRequest.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"

#include <cryptopp/secblock.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace SSH {
class TransportState;
}

class SshExecSessionHost
{
public:
    // One trace line of the session.
    virtual void TraceLine(const std::string& text) = 0;
    // The server's host key, of the blob's own type keyType, on every
    // exchange of the session once it has signed the exchange; true trusts
    // it. May throw HostKeyRefused instead of returning false.
    virtual bool HostKeyOffered(const CryptoPP::SecByteBlock& hostKeyBlob, const std::string& keyType,
                                bool isReExchange) = 0;
    // Host key types to ask the server for first, asked for every KEXINIT.
    virtual std::vector<std::string> HostKeyTypesWanted() = 0;
    // Calls use with the password, unsealed only for that call. Throws
    // SessionError when it cannot be unsealed, or when there is none
    // (SshExecAuthenticator::kNoKeyFile).
    virtual void UsePassword(const std::function<void(const unsigned char* password, size_t length)>& use) = 0;
    // The user is authenticated.
    virtual void SessionAuthenticated(const SSH::TransportState& state) = 0;
    // A queued request has been given a channel.
    virtual void RequestStarted(const RefPtr<SshExecRequest>& request) = 0;

protected:
    ~SshExecSessionHost() = default;
};
