#pragma once

// Looks up the IPv6 and IPv4 addresses of a host name on a thread of its
// own, so that a slow resolver never blocks the connecting thread.
//
// Create it as ThreadFinal<ResolveHostName>, SetHost(), StartThread(), and
// read the result once the thread-finished event is set; the accessors
// throw ThreadErr ("<accessor>: thread is running") while the thread runs.
// The thread holds its own reference, so the requester may let go of the
// object at any time. A failure never leaves the thread: it is recorded.

#include "ruxapilib/reruvu/nocrtlib/ThreadObject.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>

class ResolveHostName : public ThreadObject
{
public:
    void SetHost(const std::string& name);

    bool Succeeded() const;
    // A getaddrinfo() code (negative), an errno value, or 0x80004005.
    std::int32_t GetErrorCode() const;
    std::string GetErrorDesc() const;
    // The addresses (AF_INET6 or AF_INET, port 0), in the resolver's
    // order, which is the order to try them in.
    std::vector<sockaddr_storage> GetAddresses() const;

protected:
    void ThreadMain() override;

private:
    void RequireFinished(const char* accessor) const;
    void Resolve();

    std::string m_host;
    bool m_succeeded = false;
    std::int32_t m_errorCode = 0;
    std::string m_errorDesc;
    std::vector<sockaddr_storage> m_addresses;
};
