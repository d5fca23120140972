// This side's identification line built from an application text, and the
// checks made on the peer's line fields. Input: the flag byte, then the
// application text, a NUL, then the peer's comments and software version
// separated by a NUL. Only CryptoPP::InvalidDataFormat may come out of
// building the line; a line that is built is one RFC 4253 allows and names
// this library.

#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/reruvu/ssh/VersionInfo.h"

#include <cryptopp/cryptlib.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const bool high = input.Bool();
    const std::string app = input.Until('\0');
    try {
        const SSH::VersionInfo own = SSH::BuildVersionInfo(app, high);
        FUZZ_CHECK(own.fullLine.size() <= 253);
        FUZZ_CHECK(own.fullLine == "SSH-2.0-" + own.softwareVersion + " " + own.comments);
        FUZZ_CHECK(own.softwareVersion == (high ? "9.99" : "1.82"));
        for (const unsigned char c : own.fullLine)
            FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
        const std::size_t first = app.find_first_not_of(' ');
        const std::size_t last = app.find_last_not_of(' ');
        FUZZ_CHECK(own.comments == "reruvu: " + app.substr(first, last - first + 1));
        FUZZ_CHECK(SSH::PeerRunsSameLibrary(own));
        FUZZ_CHECK(!SSH::PeerHasShortHmacKeys(own));
    } catch (const CryptoPP::InvalidDataFormat&) {
    }

    SSH::VersionInfo peer;
    peer.comments = input.Until('\0');
    peer.softwareVersion = input.Rest();
    const bool same = SSH::PeerRunsSameLibrary(peer);
    FUZZ_CHECK(!same || peer.comments.compare(0, 6, "reruvu") == 0);
    const bool shortKeys = SSH::PeerHasShortHmacKeys(peer);
    FUZZ_CHECK(!shortKeys || peer.softwareVersion.compare(0, 2, "2.") == 0);
    return 0;
}
