#include "tests/support/TestAddress.h"

#include <cstdlib>
#include <regex>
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

}  // namespace

std::string testNetwork()
{
    const char* setting = std::getenv(kNetworkVariable);
    if (!setting || !*setting)
        return kDefaultNetwork;
    static const std::regex loopback24(R"(127\.(25[0-5]|2[0-4]\d|1?\d?\d)\.(25[0-5]|2[0-4]\d|1?\d?\d))");
    if (!std::regex_match(setting, loopback24))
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
