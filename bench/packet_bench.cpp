// What the packet pipeline costs on top of its cryptography.
//
// For each cipher and MAC pair, 32 KiB payloads go through our
// PacketEncoder and back through our PacketDecoder ("ours"), and the same
// bytes go through the bare Crypto++ cipher and HMAC objects ("raw":
// encrypt and MAC, then decrypt and verify). After Google Benchmark's own
// report the program prints each pair's throughput and the ratio
// ours/raw (means of five repetitions); a ratio of 1 would mean the
// pipeline is free.
//
//     build/bench/packet_bench [--benchmark_min_time=2]

#include "ruxapilib/reruvu/ssh/PacketDecoder.h"
#include "ruxapilib/reruvu/ssh/PacketEncoder.h"
#include "ruxapilib/reruvu/ssh/TransportState.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/queue.h>
#include <cryptopp/sha.h>
#include <cryptopp/simple.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

constexpr size_t kPayloadSize = 32 * 1024;

struct Pair
{
    const char* cipher;
    const char* mac;
    size_t keyLength;
    size_t ivLength;
};

const Pair kPairs[] = {
    {"aes256-cbc", "hmac-sha1", 32, 16},
    {"aes128-cbc", "hmac-md5", 16, 16},
    {"3des-cbc", "hmac-sha1", 24, 8},
};

std::string PairName(const Pair& pair)
{
    return std::string(pair.cipher) + "+" + pair.mac;
}

SecByteBlock Filled(size_t size, byte value)
{
    SecByteBlock block(size);
    std::memset(block, value, size);
    return block;
}

// Counts what the decoder hands on and drops it, as a Manager that
// handled the message would.
class CountingSink : public CryptoPP::Bufferless<CryptoPP::Sink>
{
public:
    size_t Put2(const byte*, size_t length, int messageEnd, bool) override
    {
        bytes += length;
        messages += messageEnd != 0;
        return 0;
    }
    size_t bytes = 0;
    size_t messages = 0;
};

// ---- ours ----------------------------------------------------------------

void Ours(benchmark::State& run, const Pair* pair)
{
    CryptoPP::AutoSeededRandomPool rng;
    SSH::TransportState sender(rng, nullptr, 1 << 20, 1000, -1);
    SSH::TransportState receiver(rng, nullptr, 1 << 20, 1000, -1);
    const SecByteBlock key = Filled(pair->keyLength, 0x11), iv = Filled(pair->ivLength, 0x22);
    const SecByteBlock macKey = Filled(20, 0x33);
    sender.outCipher.SetAlgorithmWithKey(pair->cipher, key, iv, false);
    sender.outMac.SetAlgorithmWithKey(pair->mac, macKey, true);
    receiver.inCipher.SetAlgorithmWithKey(pair->cipher, key, iv, true);
    receiver.inMac.SetAlgorithmWithKey(pair->mac, macKey, false);
    sender.outState = SSH::OutState::OUT_SERVICE_STARTED;
    receiver.inState = SSH::InState::IN_SERVICE_STARTED;

    CryptoPP::ByteQueue wire;
    SSH::PacketEncoder encoder(sender, new CryptoPP::Redirector(wire));
    auto* received = new CountingSink;
    SSH::PacketDecoder decoder(receiver, received);

    std::string payload(kPayloadSize, 'd');
    payload[0] = 94;  // channel data
    for (auto _ : run) {
        encoder.Put(reinterpret_cast<const byte*>(payload.data()), payload.size());
        encoder.MessageEnd();
        wire.TransferAllTo(decoder);
    }
    if (received->bytes != run.iterations() * kPayloadSize)
        run.SkipWithError("the decoder did not give back every payload");
    run.SetBytesProcessed(run.iterations() * static_cast<int64_t>(kPayloadSize));
}

// ---- raw Crypto++ ------------------------------------------------------------

template <class BlockCipher, class Hash>
void RawWith(benchmark::State& run, const Pair* pair)
{
    const SecByteBlock key = Filled(pair->keyLength, 0x11), iv = Filled(pair->ivLength, 0x22);
    const SecByteBlock macKey = Filled(20, 0x33);
    typename CryptoPP::CBC_Mode<BlockCipher>::Encryption encrypt(key, key.size(), iv);
    typename CryptoPP::CBC_Mode<BlockCipher>::Decryption decrypt(key, key.size(), iv);
    CryptoPP::HMAC<Hash> sign(macKey, macKey.size()), verify(macKey, macKey.size());

    // The packet our encoder would build: length, padding length, payload,
    // padding to the block size; and the sequence number in front for the MAC.
    const size_t block = BlockCipher::BLOCKSIZE < 8 ? 8 : BlockCipher::BLOCKSIZE;
    const size_t total = (kPayloadSize + 9 + block - 1) / block * block;
    SecByteBlock plain = Filled(total, 'd'), cipher(total), back(total);
    byte sequence[4] = {0, 0, 0, 0};
    SecByteBlock mac(sign.DigestSize());
    for (auto _ : run) {
        sign.Update(sequence, sizeof sequence);
        sign.Update(plain, plain.size());
        sign.Final(mac);
        encrypt.ProcessData(cipher, plain, plain.size());

        decrypt.ProcessData(back, cipher, cipher.size());
        verify.Update(sequence, sizeof sequence);
        verify.Update(back, back.size());
        if (!verify.Verify(mac))
            run.SkipWithError("MAC mismatch");
        ++sequence[3];
    }
    run.SetBytesProcessed(run.iterations() * static_cast<int64_t>(kPayloadSize));
}

using RawFunction = void (*)(benchmark::State&, const Pair*);

RawFunction RawFor(const Pair& pair)
{
    const std::string name = PairName(pair);
    if (name == "aes256-cbc+hmac-sha1")
        return RawWith<CryptoPP::AES, CryptoPP::SHA1>;
    if (name == "aes128-cbc+hmac-md5")
        return RawWith<CryptoPP::AES, CryptoPP::Weak::MD5>;
    if (name == "3des-cbc+hmac-sha1")
        return RawWith<CryptoPP::DES_EDE3, CryptoPP::SHA1>;
    throw std::logic_error("no raw counterpart for " + name);
}

// Keeps each benchmark's throughput for the closing table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "mean")
                continue;
            const auto found = run.counters.find("bytes_per_second");
            if (found != run.counters.end())
                speeds[run.run_name.function_name] = found->second.value / 1e6;
        }
    }
    std::map<std::string, double> speeds;
};

}  // namespace

int main(int argc, char** argv)
{
    // Warm-up and repetitions even out a machine that is busy with other
    // work; the table takes the mean of the repetitions.
    for (const Pair& pair : kPairs) {
        benchmark::RegisterBenchmark(("ours/" + PairName(pair)).c_str(), Ours, &pair)
            ->MinWarmUpTime(0.2)->Repetitions(5)->ReportAggregatesOnly();
        benchmark::RegisterBenchmark(("raw/" + PairName(pair)).c_str(), RawFor(pair), &pair)
            ->MinWarmUpTime(0.2)->Repetitions(5)->ReportAggregatesOnly();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-24s %12s %12s %10s\n", "pair", "ours MB/s", "raw MB/s", "ours/raw");
    for (const Pair& pair : kPairs) {
        const std::string name = PairName(pair);
        const double ours = reporter.speeds["ours/" + name], raw = reporter.speeds["raw/" + name];
        if (ours == 0 || raw == 0)
            continue;
        std::printf("%-24s %12.1f %12.1f %10.2f\n", name.c_str(), ours, raw, ours / raw);
    }
    benchmark::Shutdown();
    return 0;
}
