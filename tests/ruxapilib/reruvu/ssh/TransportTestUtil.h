#pragma once

// Pieces shared by the transport tests: a tracer that keeps its lines, a
// sink that keeps whole messages, a hand-made unencrypted packet, and the
// minimal authenticator, key exchange handler and manager a connection
// needs before those layers exist.

#include "ruxapilib/reruvu/ssh/Authenticator.h"
#include "ruxapilib/reruvu/ssh/ClientDhKexHandler.h"
#include "ruxapilib/reruvu/ssh/HostKeyHandler.h"
#include "ruxapilib/reruvu/ssh/KexHandler.h"
#include "ruxapilib/reruvu/ssh/ManagerUntilDone.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"
#include "ruxapilib/reruvu/ssh/TransportState.h"

#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>
#include <cryptopp/simple.h>

#include <functional>
#include <string>
#include <vector>

namespace SshTest {

class RecordingTracer : public SSH::ReruvuTracer
{
public:
    explicit RecordingTracer(int level = 2) : Tracer(level), WaitObjectsTracer(level), ReruvuTracer(level) {}
    void Trace(unsigned int, std::string const& text) override { lines.push_back(text); }
    bool Has(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line == text)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Keeps each Crypto++ message as one string; onMessage runs at every
// message end, after the message was stored.
class MessageCapture : public CryptoPP::Bufferless<CryptoPP::Sink>
{
public:
    size_t Put2(const CryptoPP::byte* data, size_t length, int messageEnd, bool) override
    {
        current.append(reinterpret_cast<const char*>(data), length);
        if (messageEnd) {
            ++messageEnds;
            messages.push_back(current);
            current.clear();
            if (onMessage)
                onMessage(messages.back());
        }
        return 0;
    }
    std::vector<std::string> messages;
    std::string current;
    int messageEnds = 0;
    std::function<void(const std::string&)> onMessage;
};

// An unencrypted binary packet for an 8-byte block, padded with zeros;
// paddingLength < 0 picks the least valid padding.
inline std::string Packet(const std::string& payload, int paddingLength = -1)
{
    size_t padding = paddingLength >= 0 ? size_t(paddingLength) : 8 - (payload.size() + 5) % 8;
    if (paddingLength < 0 && padding < 4)
        padding += 8;
    const size_t packetLength = payload.size() + padding + 1;
    std::string packet;
    for (int shift = 24; shift >= 0; shift -= 8)
        packet += char((packetLength >> shift) & 0xFF);
    packet += char(padding);
    return packet + payload + std::string(padding, '\0');
}

inline std::string Uint32(CryptoPP::word32 value)
{
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xFF);
    return bytes;
}

inline std::string SshString(const std::string& text)
{
    return Uint32(CryptoPP::word32(text.size())) + text;
}

// Records each host key asked about ("<type> first", "<type> again") and
// accepts it unless told not to.
class RecordingHostKeys : public SSH::HostKeyHandler
{
public:
    bool VerifyHostKey(const CryptoPP::SecByteBlock& key, const std::string& keyType, bool reExchange) override
    {
        calls.push_back(keyType + (reExchange ? " again" : " first"));
        lastKey.assign(reinterpret_cast<const char*>(key.data()), key.size());
        return accept;
    }
    std::vector<std::string> PreferredKeyTypes() override { return preferred; }

    bool accept = true;
    std::vector<std::string> preferred;
    std::vector<std::string> calls;
    std::string lastKey;
};

class TestAuthenticator : public SSH::Authenticator
{
public:
    void BeginAuthentication() override { ++begun; }
    bool ProcessUserAuthPacket(CryptoPP::BufferedTransformation&) override { return false; }
    void Succeed() { SetAuthenticated(true); }
    int begun = 0;
};

// Offers the client's key exchange methods so that a real server sends its
// KEXINIT and waits, but runs no exchange.
class ListOnlyKexHandler : public SSH::KexHandler
{
public:
    std::string MethodList() const override
    {
        return "diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,diffie-hellman-group1-sha1";
    }
    int ProtocolSide() const override { return SSH::TransportState::CLIENT; }
    void Start(SSH::Manager&) override {}
    bool Process(SSH::Manager&, CryptoPP::BufferedTransformation&) override { return false; }
    CryptoPP::HashTransformation& Hash() override { return m_hash; }

private:
    CryptoPP::SHA1 m_hash;
};

struct ClientOptions
{
    int traceLevel = 2;
    CryptoPP::word64 maxQueuedBytes = 26214400;
    CryptoPP::word64 maxQueuedMessages = 10000;
    // Runs real key exchanges, host keys checked by `hostKeys`; otherwise
    // the methods are only listed.
    bool keyExchange = false;

    static ClientOptions Traced(int traceLevel, bool keyExchange)
    {
        ClientOptions options;
        options.traceLevel = traceLevel;
        options.keyExchange = keyExchange;
        return options;
    }
};

// A client session's record with its generator, tracer and kex handler.
template <class Rng = CryptoPP::AutoSeededRandomPool, class Tracer = RecordingTracer>
struct ClientRecord
{
    explicit ClientRecord(const ClientOptions& options)
        : tracer(options.traceLevel),
          state(rng, &tracer, options.maxQueuedBytes, options.maxQueuedMessages, -1),
          kex(&hostKeys)
    {
        if (options.keyExchange)
            state.AddKexHandler(kex);
        else
            state.AddKexHandler(listOnly);
    }
    ClientRecord(const ClientRecord&) = delete;
    ClientRecord& operator=(const ClientRecord&) = delete;

    Rng rng;
    Tracer tracer;
    SSH::TransportState state;
    ListOnlyKexHandler listOnly;
    RecordingHostKeys hostKeys;
    SSH::ClientDhKexHandler kex;
};

// One that stops at the server's KEXINIT.
struct ClientTransport : ClientRecord<>
{
    explicit ClientTransport(int traceLevel = 2) : ClientRecord(ClientOptions::Traced(traceLevel, false)) {}
};

// A wait-loop manager with nothing of its own to wait for; optionally ends
// the connection by application as soon as the server's KEXINIT is in.
class TestManager : public SSH::ManagerUntilDone
{
public:
    using ManagerUntilDone::ManagerUntilDone;

    bool stopAfterPeerKexInit = false;
    // The server's first KEXINIT was accepted.
    bool peerKexInitSeen = false;
    int ignoresReceived = 0;
    std::vector<CryptoPP::word32> unimplementedReceived;

protected:
    bool Done() override { return stopAfterPeerKexInit && peerKexInitSeen; }
    void OnInTransportStateChange(SSH::InState newState) override
    {
        if (newState == SSH::InState::DOING_IN_KEX)
            peerKexInitSeen = true;
    }
    void OnIgnore(CryptoPP::word64) override { ++ignoresReceived; }
    void OnUnimplemented(CryptoPP::word32 sequenceNumber) override
    {
        unimplementedReceived.push_back(sequenceNumber);
    }
};

}  // namespace SshTest
