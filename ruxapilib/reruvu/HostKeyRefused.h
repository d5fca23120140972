#pragma once

// A host key the application refuses, with its reason for the user. The
// server gets only the usual SSH_MSG_DISCONNECT (reason 9, "host key
// verification failed"): where our records are and what they hold is none
// of its business. The exec client's report of the session's end adds the
// reason.

#include "ruxapilib/reruvu/ssh/SshErr.h"

#include <string>

class HostKeyRefused : public SSH::CauseToDisconnect
{
public:
    explicit HostKeyRefused(std::string reason)
        : CauseToDisconnect(SSH::SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE, "host key verification failed"),
          m_reason(std::move(reason))
    {
    }

    const std::string& Reason() const { return m_reason; }

private:
    std::string m_reason;
};
