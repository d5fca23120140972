#pragma once

// Global requests this side sends and waits for an answer to: each has a
// handler in the Manager's pending queue until the peer's
// SSH_MSG_REQUEST_SUCCESS or SSH_MSG_REQUEST_FAILURE arrives (RFC 4254
// section 4; answers come in request order).

#include <cryptopp/cryptlib.h>

namespace SSH {

class Manager;

// The keep-alive this side sends when the connection is idle. Our own name,
// qualified by our domain as RFC 4251 section 6 asks of private names; a
// peer that does not know it answers with SSH_MSG_REQUEST_FAILURE, which
// is answer enough.
constexpr const char KEEPALIVE_REQUEST_NAME[] = "keepalive@reruvu.com";
// The name OpenSSH sends for the same purpose; answered like ours.
constexpr const char OPENSSH_KEEPALIVE_REQUEST_NAME[] = "keepalive@openssh.com";

class RequestResponseHandler
{
public:
    virtual ~RequestResponseHandler() {}

    // Whether the answer shows that the connection is in use (keep-alives
    // only show that it is alive).
    virtual bool CountsAsActivity() const { return true; }
    // The answer; packet holds the whole message, number byte first.
    virtual void HandleResponse(Manager& manager, bool success,
                                CryptoPP::BufferedTransformation& packet) = 0;
    // The handler has left the pending queue, answered or not.
    virtual void Release() {}
};

class KeepAliveResponseHandler : public RequestResponseHandler
{
public:
    bool CountsAsActivity() const override { return false; }
    // Any answer will do: the data arriving already proved the peer alive.
    void HandleResponse(Manager&, bool, CryptoPP::BufferedTransformation&) override {}
};

}  // namespace SSH
