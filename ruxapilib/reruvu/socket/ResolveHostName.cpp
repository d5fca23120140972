/*
 * Runs getaddrinfo() for m_host on the object's own thread and keeps the outcome in members that
 * the requesting thread reads only after the thread has ended. ThreadMain() resets the result,
 * calls Resolve(), and turns any exception into a recorded failure; each accessor and SetHost()
 * first calls RequireFinished(), which throws while the thread still runs.
 */
#include "ruxapilib/reruvu/socket/ResolveHostName.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// The generic failure code the connection layer reports.
const std::int32_t GenericFailure = static_cast<std::int32_t>(0x80004005u);

}  // namespace

// Guards every member access from the requester, since the thread writes the same members.
void ResolveHostName::RequireFinished(const char* accessor) const
{
    if (IsRunning())
        throw ThreadErr(std::string(accessor) + ": thread is running");
}

void ResolveHostName::SetHost(const std::string& name)
{
    RequireFinished("ResolveHostName::SetHost()");
    m_host = name;
}

bool ResolveHostName::Succeeded() const
{
    RequireFinished("ResolveHostName::Succeeded()");
    return m_succeeded;
}

std::int32_t ResolveHostName::GetErrorCode() const
{
    RequireFinished("ResolveHostName::GetErrorCode()");
    return m_errorCode;
}

std::string ResolveHostName::GetErrorDesc() const
{
    RequireFinished("ResolveHostName::GetErrorDesc()");
    return m_errorDesc;
}

std::vector<sockaddr_storage> ResolveHostName::GetAddresses() const
{
    RequireFinished("ResolveHostName::GetAddresses()");
    return m_addresses;
}

void ResolveHostName::ThreadMain()
{
    // Cleared first so that a failing run leaves no addresses and Succeeded() false.
    m_succeeded = false;
    m_addresses.clear();
    try {
        Resolve();
    } catch (const std::exception& e) {
        m_succeeded = false;
        m_errorCode = GenericFailure;
        m_errorDesc = std::string("Terminated by std::exception: ") + e.what();
    } catch (...) {
        m_succeeded = false;
        m_errorCode = GenericFailure;
        m_errorDesc = "Terminated by unrecognized exception";
    }
}

void ResolveHostName::Resolve()
{
    addrinfo hints{};
    // AF_UNSPEC asks for both IPv6 and IPv4; SOCK_STREAM keeps one entry per address instead of
    // one per socket type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(m_host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        // For EAI_SYSTEM the cause is in errno; otherwise the getaddrinfo() code itself is kept.
        m_errorCode = rc == EAI_SYSTEM ? errno : rc;
        m_errorDesc = SystemError("getaddrinfo()", m_errorCode).what();
        return;
    }
    // Frees the list on every return below, including the early one for a bad entry.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> results(found, freeaddrinfo);
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        const socklen_t expected = entry->ai_family == AF_INET    ? sizeof(sockaddr_in)
                                   : entry->ai_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                  : 0;
        // One entry of another family or an unexpected length discards all addresses found so far
        // and fails the whole lookup.
        if (expected == 0 || entry->ai_addrlen != expected) {
            m_errorCode = GenericFailure;
            m_errorDesc = "getaddrinfo() returned invalid address length";
            m_addresses.clear();
            return;
        }
        sockaddr_storage address{};
        std::memcpy(&address, entry->ai_addr, expected);
        m_addresses.push_back(address);
    }
    m_succeeded = true;
    m_errorCode = 0;
    m_errorDesc.clear();
}
