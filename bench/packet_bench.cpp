// What the packet pipeline costs on top of its cryptography.
//
// For each cipher and MAC pair, 32 KiB payloads go through our
// PacketEncoder and back through our PacketDecoder ("ours"), and the same
// bytes go through the bare Crypto++ primitives of the construction
// ("raw": encrypt and MAC or tag, then check and decrypt, in the order the
// construction wants). After Google Benchmark's own report the program
// prints each pair's throughput and the ratio ours/raw (means of five
// repetitions); a ratio of 1 would mean the pipeline is free.
//
//     build/bench/packet_bench [--benchmark_min_time=2]

#include "ruxapilib/reruvu/ssh/PacketDecoder.h"
#include "ruxapilib/reruvu/ssh/PacketEncoder.h"
#include "ruxapilib/reruvu/ssh/TransportState.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/chacha.h>
#include <cryptopp/des.h>
#include <cryptopp/gcm.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/misc.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/poly1305.h>
#include <cryptopp/queue.h>
#include <cryptopp/sha.h>
#include <cryptopp/simple.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

constexpr size_t kPayloadSize = 32 * 1024;
constexpr size_t kMacKeyLength = 32;

struct Pair;
using RawFunction = void (*)(benchmark::State&, const Pair*);

struct Pair
{
    const char* cipher;
    const char* mac;
    size_t keyLength;
    size_t ivLength;
    RawFunction raw;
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
    const SecByteBlock macKey = Filled(kMacKeyLength, 0x33);
    sender.Outgoing().cipher.SetAlgorithmWithKey(pair->cipher, key, iv, false);
    sender.Outgoing().mac.SetAlgorithmWithKey(pair->mac, macKey);
    receiver.Incoming().cipher.SetAlgorithmWithKey(pair->cipher, key, iv, true);
    receiver.Incoming().mac.SetAlgorithmWithKey(pair->mac, macKey);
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

// The packet our encoder would build for the payload: length, padding
// length, payload and padding to the block size, where the first
// `separate` bytes (the length field of the newer constructions) are left
// out of the alignment.
SecByteBlock PlainPacket(size_t block, size_t separate)
{
    size_t padding = block - (kPayloadSize + 5 - separate) % block;
    if (padding < 4)
        padding += block;
    SecByteBlock plain = Filled(kPayloadSize + 5 + padding, 'd');
    CryptoPP::PutWord(false, CryptoPP::BIG_ENDIAN_ORDER, plain.data(), CryptoPP::word32(plain.size() - 4));
    return plain;
}

// CBC with a MAC over the sequence number and the plaintext.
template <class BlockCipher, class Hash>
void RawCbc(benchmark::State& run, const Pair* pair)
{
    const SecByteBlock key = Filled(pair->keyLength, 0x11), iv = Filled(pair->ivLength, 0x22);
    const SecByteBlock macKey = Filled(kMacKeyLength, 0x33);
    typename CryptoPP::CBC_Mode<BlockCipher>::Encryption encrypt(key, key.size(), iv);
    typename CryptoPP::CBC_Mode<BlockCipher>::Decryption decrypt(key, key.size(), iv);
    CryptoPP::HMAC<Hash> sign(macKey, macKey.size()), verify(macKey, macKey.size());

    SecByteBlock plain = PlainPacket(std::max<size_t>(8, BlockCipher::BLOCKSIZE), 0);
    SecByteBlock cipher(plain.size()), back(plain.size());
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

// CTR with the MAC over the sequence number, the length field in clear and
// the ciphertext, checked before decrypting.
template <class Hash>
void RawCtrEtm(benchmark::State& run, const Pair* pair)
{
    const SecByteBlock key = Filled(pair->keyLength, 0x11), iv = Filled(pair->ivLength, 0x22);
    const SecByteBlock macKey = Filled(kMacKeyLength, 0x33);
    CryptoPP::CTR_Mode<CryptoPP::AES>::Encryption encrypt(key, key.size(), iv), decrypt(key, key.size(), iv);
    CryptoPP::HMAC<Hash> sign(macKey, macKey.size()), verify(macKey, macKey.size());

    SecByteBlock plain = PlainPacket(16, 4);
    SecByteBlock cipher(plain.size()), back(plain.size());
    byte sequence[4] = {0, 0, 0, 0};
    SecByteBlock mac(sign.DigestSize());
    for (auto _ : run) {
        std::memcpy(cipher, plain, 4);
        encrypt.ProcessData(cipher + 4, plain + 4, plain.size() - 4);
        sign.Update(sequence, sizeof sequence);
        sign.Update(cipher, cipher.size());
        sign.Final(mac);

        verify.Update(sequence, sizeof sequence);
        verify.Update(cipher, cipher.size());
        if (!verify.Verify(mac))
            run.SkipWithError("MAC mismatch");
        decrypt.ProcessData(back + 4, cipher + 4, cipher.size() - 4);
        ++sequence[3];
    }
    run.SetBytesProcessed(run.iterations() * static_cast<int64_t>(kPayloadSize));
}

// GCM with a fresh nonce per packet and the length field as additional data.
void RawGcm(benchmark::State& run, const Pair* pair)
{
    const SecByteBlock key = Filled(pair->keyLength, 0x11);
    SecByteBlock nonce = Filled(pair->ivLength, 0x22);
    CryptoPP::GCM<CryptoPP::AES>::Encryption encrypt;
    CryptoPP::GCM<CryptoPP::AES>::Decryption decrypt;
    encrypt.SetKeyWithIV(key, key.size(), nonce, nonce.size());
    decrypt.SetKeyWithIV(key, key.size(), nonce, nonce.size());

    SecByteBlock plain = PlainPacket(16, 4);
    SecByteBlock cipher(plain.size()), back(plain.size());
    byte tag[16];
    for (auto _ : run) {
        encrypt.EncryptAndAuthenticate(cipher + 4, tag, sizeof tag, nonce, int(nonce.size()), plain, 4, plain + 4,
                                       plain.size() - 4);
        if (!decrypt.DecryptAndVerify(back + 4, tag, sizeof tag, nonce, int(nonce.size()), plain, 4, cipher + 4,
                                      cipher.size() - 4))
            run.SkipWithError("tag mismatch");
        ++nonce[nonce.size() - 1];
    }
    run.SetBytesProcessed(run.iterations() * static_cast<int64_t>(kPayloadSize));
}

// ChaCha20 for the length field and for the packet (after the Poly1305 key
// from its block 0), Poly1305 over both, checked before decrypting.
void RawChaChaPoly(benchmark::State& run, const Pair* pair)
{
    const SecByteBlock key = Filled(pair->keyLength, 0x11);
    byte nonce[8] = {};
    CryptoPP::ChaCha::Encryption main, length;
    main.SetKeyWithIV(key, 32, nonce, sizeof nonce);
    length.SetKeyWithIV(key + 32, 32, nonce, sizeof nonce);
    CryptoPP::Poly1305TLS poly;

    SecByteBlock plain = PlainPacket(8, 4);
    SecByteBlock cipher(plain.size()), back(plain.size());
    byte polyKey[32], tag[16];
    const auto startPacket = [&]() {
        length.Resynchronize(nonce, sizeof nonce);
        main.Resynchronize(nonce, sizeof nonce);
        std::memset(polyKey, 0, sizeof polyKey);
        main.ProcessData(polyKey, polyKey, sizeof polyKey);
        main.Seek(64);
        poly.SetKey(polyKey, sizeof polyKey);
    };
    for (auto _ : run) {
        startPacket();
        length.ProcessData(cipher, plain, 4);
        main.ProcessData(cipher + 4, plain + 4, plain.size() - 4);
        poly.Update(cipher, cipher.size());
        poly.Final(tag);

        startPacket();
        length.ProcessData(back, cipher, 4);
        poly.Update(cipher, cipher.size());
        if (!poly.Verify(tag))
            run.SkipWithError("tag mismatch");
        main.ProcessData(back + 4, cipher + 4, cipher.size() - 4);
        ++nonce[7];
    }
    run.SetBytesProcessed(run.iterations() * static_cast<int64_t>(kPayloadSize));
}

const Pair kPairs[] = {
    {"aes256-cbc", "hmac-sha1", 32, 16, RawCbc<CryptoPP::AES, CryptoPP::SHA1>},
    {"aes128-cbc", "hmac-md5", 16, 16, RawCbc<CryptoPP::AES, CryptoPP::Weak::MD5>},
    {"3des-cbc", "hmac-sha1", 24, 8, RawCbc<CryptoPP::DES_EDE3, CryptoPP::SHA1>},
    {"chacha20-poly1305@openssh.com", "none", 64, 0, RawChaChaPoly},
    {"aes128-gcm@openssh.com", "none", 16, 12, RawGcm},
    {"aes256-ctr", "hmac-sha2-256-etm@openssh.com", 32, 16, RawCtrEtm<CryptoPP::SHA256>},
};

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
        benchmark::RegisterBenchmark(("raw/" + PairName(pair)).c_str(), pair.raw, &pair)
            ->MinWarmUpTime(0.2)->Repetitions(5)->ReportAggregatesOnly();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%-48s %10s %10s %9s\n", "pair", "ours MB/s", "raw MB/s", "ours/raw");
    for (const Pair& pair : kPairs) {
        const std::string name = PairName(pair);
        const double ours = reporter.speeds["ours/" + name], raw = reporter.speeds["raw/" + name];
        if (ours == 0 || raw == 0)
            continue;
        std::printf("%-48s %10.1f %10.1f %9.2f\n", name.c_str(), ours, raw, ours / raw);
    }
    benchmark::Shutdown();
    return 0;
}
