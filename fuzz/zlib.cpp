// The incoming zlib filter fed a peer's compressed payloads. Input: a mode
// byte, then payloads, each a length byte and that many bytes. Inflating
// garbage may only raise the decompressor's own error (CryptoPP::Inflator::Err
// and its kinds). With the mode's low bit set the payloads are first
// compressed by the outgoing filter, and the incoming one must give each of
// them back as soon as its packet is flushed.

#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/reruvu/ssh/Compressor.h"

#include <cryptopp/filters.h>
#include <cryptopp/zinflate.h>

#include <vector>

namespace {

std::vector<std::string> payloads(ruxfuzz::Input& input)
{
    std::vector<std::string> out;
    while (input.Left() > 0) {
        std::string payload;
        for (std::size_t n = input.Byte(); n > 0 && input.Left() > 0; --n)
            payload += char(input.Byte());
        out.push_back(payload);
    }
    return out;
}

// One packet through a filter that writes into `output`, hard-flushed as
// the packet layer does.
std::string packet(SSH::Compressor& filter, std::string& output, const std::string& in)
{
    output.clear();
    filter.Put(reinterpret_cast<const CryptoPP::byte*>(in.data()), in.size());
    filter.Flush(true);
    return output;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const std::uint8_t mode = input.Byte();
    const std::vector<std::string> packets = payloads(input);

    std::string inflated;
    CryptoPP::StringSink inflatedSink(inflated);
    SSH::Compressor incoming(-1);
    incoming.SetOutput(inflatedSink);
    incoming.SetAlgorithm("zlib", false);

    if (mode & 1) {
        std::string deflated;
        CryptoPP::StringSink deflatedSink(deflated);
        SSH::Compressor outgoing(mode >> 1 & 7);
        outgoing.SetOutput(deflatedSink);
        outgoing.SetAlgorithm("zlib", true);
        for (const std::string& payload : packets) {
            const std::string wire = packet(outgoing, deflated, payload);
            FUZZ_CHECK(packet(incoming, inflated, wire) == payload);
        }
        return 0;
    }
    try {
        for (const std::string& payload : packets)
            (void)packet(incoming, inflated, payload);
    } catch (const CryptoPP::Inflator::Err&) {
    }
    return 0;
}
