#pragma once

// One network endpoint: an IPv4 address or a DNS name, and a TCP port.

#include <cstdint>
#include <string>
#include <vector>

class HostAddress
{
public:
    enum Type : std::int32_t { NONE = 0, IP4 = 1, IP6 = 2, DNSNAME = 3 };

    HostAddress() = default;

    // A dotted IPv4 address (in any form inet_aton() takes) becomes IP4,
    // any other text a DNSNAME as it is.
    static HostAddress FromText(const std::string& text, std::int32_t port);

    void SetIp4(const std::uint8_t (&bytes)[4]);
    void SetDnsName(const std::string& name);
    void SetPort(std::int32_t port) { m_port = port; }

    std::int32_t GetType() const { return m_type; }
    // IP4: the address bytes in network order; DNSNAME: the name's characters.
    const std::vector<std::uint8_t>& GetData() const { return m_data; }
    std::int32_t GetPort() const { return m_port; }

    // "(no address)", dotted decimal, "(IP6 address)", the name, or
    // "(unrecognized address type)".
    std::string ToString() const;
    // ToString(), ":" and the port.
    std::string ToStringWithPort() const;
    // The dotted form, or "(not an IP4 address)".
    std::string Ip4Text() const;
    // The name, or "(not a DNS name)".
    std::string DnsName() const;

private:
    std::int32_t m_type = NONE;
    std::vector<std::uint8_t> m_data;
    std::int32_t m_port = 0;
};
