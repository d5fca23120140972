#pragma once

// One network endpoint: an IPv4 or IPv6 address or a DNS name, and a TCP
// port.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>

class HostAddress
{
public:
    enum Type : std::int32_t { NONE = 0, IP4 = 1, IP6 = 2, DNSNAME = 3 };

    HostAddress() = default;

    // A dotted IPv4 address (in any form inet_aton() takes) becomes IP4, an
    // IPv6 literal IP6, any other text a DNSNAME as it is.
    static HostAddress FromText(const std::string& text, std::int32_t port);
    // An address as people write it for ssh: "host", "host:port",
    // "[host]:port", "[IPv6]" or a bare IPv6 literal ("::1"); the host part
    // as FromText reads it. defaultPort applies when the text names no
    // port. False, with the reason in `error`, for a text that is none of
    // these (an unclosed bracket, a port that is not 1 to 65535).
    static bool Parse(const std::string& text, std::int32_t defaultPort, HostAddress& address, std::string& error);
    // A TCP port as people write it: decimal digits only, 1 to 65535.
    static bool ParsePort(const std::string& text, std::int32_t& port);

    void SetIp4(const std::uint8_t (&bytes)[4]);
    void SetIp6(const std::uint8_t (&bytes)[16]);
    void SetDnsName(const std::string& name);
    void SetPort(std::int32_t port) { m_port = port; }

    std::int32_t GetType() const { return m_type; }
    // IP4, IP6: the address bytes in network order; DNSNAME: the name's
    // characters.
    const std::vector<std::uint8_t>& GetData() const { return m_data; }
    std::int32_t GetPort() const { return m_port; }

    // "(no address)", dotted decimal, the IPv6 text form ("::1"), the
    // name, or "(unrecognized address type)".
    std::string ToString() const;
    // ToString(), ":" and the port; an IPv6 address (or a name holding a
    // ':') in brackets: "[::1]:2222".
    std::string ToStringWithPort() const;
    // The dotted form, or "(not an IP4 address)".
    std::string Ip4Text() const;
    // The name, or "(not a DNS name)".
    std::string DnsName() const;

    // The socket address of an IP4 or IP6 address with its port; false for
    // other types.
    bool ToSocketAddress(sockaddr_storage& address, socklen_t& length) const;

private:
    std::int32_t m_type = NONE;
    std::vector<std::uint8_t> m_data;
    std::int32_t m_port = 0;
};
