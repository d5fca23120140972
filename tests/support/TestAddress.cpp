#include "tests/support/TestAddress.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ruxtest {

namespace {

const char* const kNetworkVariable = "RUX_TEST_ADDRESS";
const char* const kDefaultNetwork = "127.0.0";
const int kFirstProbedHost = 200;
const int kLastHost = 254;
const int kLoopbackFirstOctet = 127;
const int kOctetMax = 255;
const int kNetworkOctets = 3;

// True for "127.A.B" with A and B decimal octets; written out rather than as a
// std::regex, whose header draws warnings under the sanitizer build's flags.
bool isLoopbackNetwork(const std::string& text)
{
    std::istringstream parts(text);
    std::string part;
    int count = 0;
    while (std::getline(parts, part, '.')) {
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos)
            return false;
        const int octet = std::stoi(part);
        if (octet > kOctetMax || (count == 0 && octet != kLoopbackFirstOctet))
            return false;
        ++count;
    }
    return count == kNetworkOctets && text.back() != '.';
}

}  // namespace

std::string testNetwork()
{
    const char* setting = std::getenv(kNetworkVariable);
    if (!setting || !*setting)
        return kDefaultNetwork;
    if (!isLoopbackNetwork(setting))
        throw std::runtime_error(std::string(kNetworkVariable) + " must name a loopback network as 127.A.B, not " +
                                 setting);
    return setting;
}

BoundAddress bindFreeTestAddress(int port)
{
    const std::string network = testNetwork();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    for (int host = kFirstProbedHost; host <= kLastHost; ++host) {
        const std::string address = network + "." + std::to_string(host);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address.c_str(), &where.sin_addr);
        if (bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0)
            return {fd, address};
    }
    close(fd);
    return {};
}

}  // namespace ruxtest
