#include "ruxapilib/reruvu/socket/HostAddress.h"

#include <algorithm>
#include <cctype>

#include <arpa/inet.h>

HostAddress HostAddress::FromText(const std::string& text, std::int32_t port)
{
    HostAddress address;
    address.m_port = port;
    in_addr parsed{};
    // inet_aton() stops at white space; a text with any is not an address.
    const bool hasSpace = std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    if (!hasSpace && inet_aton(text.c_str(), &parsed)) {
        std::uint8_t bytes[4];
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&parsed.s_addr), 4, bytes);
        address.SetIp4(bytes);
    } else {
        address.SetDnsName(text);
    }
    return address;
}

void HostAddress::SetIp4(const std::uint8_t (&bytes)[4])
{
    m_type = IP4;
    m_data.assign(bytes, bytes + 4);
}

void HostAddress::SetDnsName(const std::string& name)
{
    m_type = DNSNAME;
    m_data.assign(name.begin(), name.end());
}

std::string HostAddress::ToString() const
{
    switch (m_type) {
    case NONE:
        return "(no address)";
    case IP4:
        if (m_data.size() != 4)
            return "(invalid IP4 data size " + std::to_string(m_data.size()) + ")";
        return std::to_string(m_data[0]) + "." + std::to_string(m_data[1]) + "." + std::to_string(m_data[2])
               + "." + std::to_string(m_data[3]);
    case IP6:
        return "(IP6 address)";
    case DNSNAME:
        return std::string(m_data.begin(), m_data.end());
    default:
        return "(unrecognized address type)";
    }
}

std::string HostAddress::ToStringWithPort() const
{
    return ToString() + ":" + std::to_string(m_port);
}

std::string HostAddress::Ip4Text() const
{
    return m_type == IP4 ? ToString() : "(not an IP4 address)";
}

std::string HostAddress::DnsName() const
{
    return m_type == DNSNAME ? ToString() : "(not a DNS name)";
}
