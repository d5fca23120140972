/*
 * Turns the text forms of an endpoint into a HostAddress and back. Parse() splits the port off by
 * brackets or a single colon, checks it with ParsePort(), and hands the host part to FromText(),
 * which tries IPv4, then IPv6, then keeps the text as a DNS name. The setters store IP bytes in
 * network order and names as their characters in m_data. ToString() and ToStringWithPort() print
 * that data back, and ToSocketAddress() builds the sockaddr that connect() takes, for the IP types
 * only.
 */
#include "ruxapilib/reruvu/socket/HostAddress.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

const std::int32_t kHighestPort = 65535;

}  // namespace

HostAddress HostAddress::FromText(const std::string& text, std::int32_t port)
{
    HostAddress address;
    address.m_port = port;
    in_addr parsed{};
    in6_addr parsed6{};
    // inet_aton() stops at white space; a text with any is not an address.
    const bool hasSpace = std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
    if (!hasSpace && inet_aton(text.c_str(), &parsed)) {
        std::uint8_t bytes[4];
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&parsed.s_addr), 4, bytes);
        address.SetIp4(bytes);
    } else if (inet_pton(AF_INET6, text.c_str(), &parsed6) == 1) {
        std::uint8_t bytes[16];
        std::copy_n(parsed6.s6_addr, 16, bytes);
        address.SetIp6(bytes);
    } else {
        // Text that neither parser accepts, such as "1.2.3.4.5", is kept as a name for the
        // resolver.
        address.SetDnsName(text);
    }
    return address;
}

bool HostAddress::ParsePort(const std::string& text, std::int32_t& port)
{
    // The length limit keeps stoi() from overflowing: "123456" is rejected here, while "70000"
    // passes and fails the range test below. Leading zeros are allowed, so "00022" gives 22.
    if (text.empty() || text.size() > 5
        || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const int value = std::stoi(text);
    if (value < 1 || value > kHighestPort)
        return false;
    port = value;
    return true;
}

bool HostAddress::Parse(const std::string& text, std::int32_t defaultPort, HostAddress& address, std::string& error)
{
    std::string host = text;
    std::int32_t port = defaultPort;
    std::string portText;
    bool hasPort = false;
    // Example: "[::1]:2222" gives host "::1" and port 2222, "[::1]" keeps defaultPort, and
    // "[::1]x" is rejected.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos) {
            error = "'[' without ']'";
            return false;
        }
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') {
                error = "only ':' and a port may follow ']'";
                return false;
            }
            portText = rest.substr(1);
            hasPort = true;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        // Two or more colons make an IPv6 literal, which takes its port
        // only in brackets.
        const size_t colon = text.find(':');
        // Example: "host:22" gives host "host" and port text "22"; "::1" has two colons, skips
        // this branch and reaches FromText() whole, with defaultPort.
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        hasPort = true;
    }
    // The port is checked before the host, so "[]:0" reports the port and "[]:22" the missing
    // host.
    if (hasPort && !ParsePort(portText, port)) {
        error = "the port must be a number from 1 to 65535";
        return false;
    }
    // Catches texts such as ":22" and "[]", whose host part is empty.
    if (host.empty() && !text.empty()) {
        error = "no host name before the port";
        return false;
    }
    address = FromText(host, port);
    return true;
}

void HostAddress::SetIp4(const std::uint8_t (&bytes)[4])
{
    m_type = IP4;
    // assign() replaces any earlier data, so an address can be set to another type in place.
    m_data.assign(bytes, bytes + 4);
}

void HostAddress::SetIp6(const std::uint8_t (&bytes)[16])
{
    m_type = IP6;
    m_data.assign(bytes, bytes + 16);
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
    case IP6: {
        char text[INET6_ADDRSTRLEN];
        if (m_data.size() != 16 || !inet_ntop(AF_INET6, m_data.data(), text, sizeof text))
            return "(invalid IP6 data size " + std::to_string(m_data.size()) + ")";
        return text;
    }
    case DNSNAME:
        return std::string(m_data.begin(), m_data.end());
    default:
        return "(unrecognized address type)";
    }
}

std::string HostAddress::ToStringWithPort() const
{
    const std::string host = ToString();
    if (m_type != NONE && host.find(':') != std::string::npos)
        return "[" + host + "]:" + std::to_string(m_port);
    return host + ":" + std::to_string(m_port);
}

std::string HostAddress::Ip4Text() const
{
    return m_type == IP4 ? ToString() : "(not an IP4 address)";
}

std::string HostAddress::DnsName() const
{
    return m_type == DNSNAME ? ToString() : "(not a DNS name)";
}

bool HostAddress::ToSocketAddress(sockaddr_storage& address, socklen_t& length) const
{
    // Zeroing the whole storage first leaves sin6_flowinfo, sin6_scope_id and the unused tail at
    // zero.
    address = sockaddr_storage{};
    // The port is cut to 16 bits and put in network order: 2222 (0x08AE) is stored as the bytes
    // 0x08, 0xAE.
    const auto port = htons(static_cast<std::uint16_t>(m_port));
    if (m_type == IP4 && m_data.size() == 4) {
        auto& in4 = reinterpret_cast<sockaddr_in&>(address);
        in4.sin_family = AF_INET;
        in4.sin_port = port;
        std::memcpy(&in4.sin_addr, m_data.data(), 4);
        length = sizeof in4;
        return true;
    }
    if (m_type == IP6 && m_data.size() == 16) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = port;
        std::memcpy(&in6.sin6_addr, m_data.data(), 16);
        length = sizeof in6;
        return true;
    }
    // DNSNAME and NONE, or IP data of the wrong size, give false with address zeroed and length
    // untouched.
    return false;
}
