#pragma once

#include <string>

namespace ruxtest {

// The loopback network the test servers live on: 127.0.0.X, or another
// /24 named by RUX_TEST_ADDRESS ("127.0.5" puts them on 127.0.5.X), as the
// fixture scripts read it too. Throws std::runtime_error when the setting
// is not a loopback network.
std::string testNetwork();

// A socket bound to a free <testNetwork()>.X:port, X from 200 up (the
// fixtures pick theirs at random over the whole network), and that address;
// fd -1 when none is free.
struct BoundAddress {
    int fd = -1;
    std::string address;
};
BoundAddress bindFreeTestAddress(int port = 22);

}  // namespace ruxtest
