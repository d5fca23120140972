// What a server sends first, in any chunking: lines before its
// identification line, the line itself, and whatever follows it in the
// same pieces. Input: a mode byte (bit 0: the client's KEXINIT is not out
// yet), the piece sizes (FuzzConnection.h), then the bytes.
//
// Only SSH::CauseToDisconnect may come out, and the bytes fed whole must
// end exactly as they end fed in pieces. An accepted line starts with
// "SSH-", fitted in 255 bytes with its line end (which is not kept) and
// names protocol 2 or later, or 1.99.

#include "fuzz/support/FuzzConnection.h"

namespace {

using ruxfuzz::Connection;
using SSH::TransportState;

struct Outcome
{
    std::string error;
    SSH::InState inState = SSH::InState::WAITING_FOR_VERSION;
    SSH::OutState outState = SSH::OutState::READY_TO_SEND_VERSION;
    CryptoPP::word32 inSequence = 0;
    std::string peerLine;
    std::string sent;

    bool operator==(const Outcome& o) const
    {
        return error == o.error && inState == o.inState && outState == o.outState && inSequence == o.inSequence
               && peerLine == o.peerLine && sent == o.sent;
    }
};

void CheckAccepted(const SSH::VersionInfo& peer)
{
    const std::string& line = peer.fullLine;
    FUZZ_CHECK(line.compare(0, 4, "SSH-") == 0);
    FUZZ_CHECK(line.size() + 1 <= SSH::PacketDecoder::MaxLineLength);
    FUZZ_CHECK(line.back() != '\r' && line.back() != '\n');
    const std::string& proto = peer.protoVersion;
    FUZZ_CHECK(!proto.empty() && ((proto[0] >= '2' && proto[0] <= '9') || proto == "1.99"));
    FUZZ_CHECK(line.compare(4, proto.size(), proto) == 0);
}

Outcome Run(const std::string& bytes, bool kexInitSent, const std::vector<size_t>& sizes)
{
    Connection c;
    Outcome outcome;
    try {
        if (kexInitSent)
            c.Open();
        else
            c.manager.SendVersion(SSH::BuildVersionInfo("fuzz", false));
        c.FeedInPieces(bytes, sizes, false);
    } catch (const SSH::CauseToDisconnect& e) {
        FUZZ_CHECK(e.ReasonCode() >= 1 && e.ReasonCode() <= 15);
        c.manager.SendDisconnect(e);
        outcome.error = e.what();
    }
    if (!c.state.peerVersion.fullLine.empty())
        CheckAccepted(c.state.peerVersion);
    outcome.inState = c.state.inState;
    outcome.outState = c.state.outState;
    outcome.inSequence = c.state.Incoming().Sequence();
    outcome.peerLine = c.state.peerVersion.fullLine;
    outcome.sent = c.wire;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const bool kexInitSent = !(input.Byte() & 1);
    const std::vector<size_t> sizes = ruxfuzz::PieceSizes(input);
    const std::string bytes = input.Rest();
    FUZZ_CHECK(Run(bytes, kexInitSent, sizes) == Run(bytes, kexInitSent, {}));
    return 0;
}
