#pragma once

// A client connection without a socket (MemoryClient.h), for the targets
// that feed the engine what a server sends: the packet layer in the path, a
// repeatable generator, a key exchange handler that accepts every host key
// (as the exec client does), an authenticator that keeps trying a password
// and a public key, and a Manager that takes one kind of channel the peer
// opens. Received bytes go in through Feed() in any chunking; what the
// client sends collects, encoded, in `wire`.

#include "fuzz/support/FixedRng.h"
#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/reruvu/ssh/ClientAuthenticator.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"
#include "ruxapilib/reruvu/ssh/VersionInfo.h"
#include "tests/ruxapilib/reruvu/ssh/MemoryClient.h"

#include <cryptopp/filters.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ruxfuzz {

// Builds every trace text of its level and drops it.
class DiscardingTracer : public SSH::ReruvuTracer
{
public:
    explicit DiscardingTracer(int level) : Tracer(level), WaitObjectsTracer(level), ReruvuTracer(level) {}
    void Trace(unsigned int, std::string const& text) override { traced += text.size(); }
    size_t traced = 0;
};

// Starts with a password and, for as long as the server refuses, tries a
// public key and the password in turn, so that an answer of either
// method's kind can be outstanding.
class FuzzAuthenticator : public SSH::ClientAuthenticator
{
public:
    void BeginAuthentication() override { SendPassword(); }
    void Succeed() { SetAuthenticated(true); }

protected:
    void OnUserAuthBanner(const std::string&, const std::string&) override {}
    void OnUserAuthFailure(const std::string&, bool) override
    {
        if (++m_failures % 2)
            SendPublicKey();
        else
            SendPassword();
    }
    // The key is acceptable: the signed request follows, as the server
    // expects.
    void HandleUserAuth_PublicKey_PkOk(const std::string&, const CryptoPP::SecByteBlock&) override
    {
        SendPublicKey();
    }

private:
    void SendPublicKey()
    {
        const CryptoPP::SecByteBlock blob(reinterpret_cast<const CryptoPP::byte*>("key"), 3);
        SendUserAuth_PublicKeySig("fuzz", "ssh-dss", blob, blob);
    }
    void SendPassword() { SendUserAuth_Password("fuzz", reinterpret_cast<const CryptoPP::byte*>("secret"), 6, false); }
    unsigned m_failures = 0;
};

// Where a channel's received data goes: it takes everything, takes nothing
// (the channel must hold the data), or throws (the channel gives up).
class FuzzSink : public CryptoPP::Multichannel<CryptoPP::Sink>
{
public:
    enum Behaviour { TAKE = 0, REFUSE = 1, THROW = 2 };

    size_t ChannelPut2(const std::string&, const CryptoPP::byte*, size_t length, int, bool) override
    {
        if (behaviour == THROW)
            throw std::runtime_error("sink failed");
        if (behaviour == REFUSE)
            return length ? length : 1;
        received += length;
        return 0;
    }
    bool ChannelFlush(const std::string&, bool, int, bool) override { return false; }
    bool ChannelMessageSeriesEnd(const std::string&, int, bool) override { return behaviour == REFUSE; }

    int behaviour = TAKE;
    CryptoPP::lword received = 0;
};

// A session channel with some data of its own to send, so that the
// window and output paths run as well as the receiving ones.
class FuzzChannel : public SSH::Channel
{
public:
    FuzzChannel(SSH::Manager& manager, int sinkBehaviour, CryptoPP::word32 initialWindow)
        : Channel(manager, "session", true, initialWindow, 32768, 32768, 1.0)
    {
        sink.behaviour = sinkBehaviour;
    }

    unsigned int GetMaxWaitObjectCount() const override { return 1; }
    CryptoPP::BufferedTransformation& GetDataSink() override { return sink; }
    void OnChannelError(const std::exception*) override {}
    bool IsBusy() override { return false; }
    void FillOutput(CryptoPP::word32 room) override
    {
        static const CryptoPP::byte zeros[4096] = {};
        const size_t n = std::min<size_t>({room, sizeof zeros, m_toSend});
        if (n)
            ChannelPut(std::string(), zeros, n);
        m_toSend -= n;
    }
    void GetChannelWaitObjects(CryptoPP::WaitObjectContainer&, bool, CryptoPP::CallStack const&) override {}
    bool OnOpenRequest(CryptoPP::BufferedTransformation&, CryptoPP::BufferedTransformation&) override
    {
        return true;
    }
    bool HandleChannelRequest(const std::string& type, bool, CryptoPP::BufferedTransformation&,
                              CryptoPP::BufferedTransformation&) override
    {
        return type == "exit-status";
    }

    FuzzSink sink;

private:
    size_t m_toSend = 20000;
};

class FuzzManager : public SSH::Manager
{
public:
    FuzzManager(SSH::TransportState& state, SSH::Authenticator& authenticator)
        : Manager(state, authenticator, nullptr)
    {
    }

    int sinkBehaviour = FuzzSink::TAKE;

    // The incoming sequence number when the connection was first marked
    // disconnected, by either side.
    bool disconnected = false;
    CryptoPP::word32 disconnectSequence = 0;

protected:
    unsigned int GetWaitObjectLimit() const override { return 8; }
    unsigned int GetConnectionMaxWaitObjectCount() const override { return 0; }
    std::unique_ptr<SSH::Channel> CreateIncomingChannel(const std::string& type,
                                                        CryptoPP::BufferedTransformation&) override
    {
        if (type != "fuzz")
            return nullptr;
        return std::make_unique<FuzzChannel>(*this, sinkBehaviour, 4096);
    }
    void OnInTransportStateChange(SSH::InState newState) override
    {
        if (newState == SSH::InState::IN_DISCONNECTED && !disconnected) {
            disconnected = true;
            disconnectSequence = GetTransportState().receivedSequence;
        }
    }
};

inline SshTest::ClientOptions FuzzOptions(int traceLevel)
{
    SshTest::ClientOptions options = SshTest::ClientOptions::Traced(traceLevel, true);
    // Small, so that an input of a few KiB can reach them.
    options.maxQueuedBytes = 2048;
    options.maxQueuedMessages = 8;
    return options;
}

struct Connection : SshTest::MemoryClient<FuzzManager, FuzzAuthenticator, FixedRng, DiscardingTracer>
{
    explicit Connection(int traceLevel = 0, int sinkBehaviour = FuzzSink::TAKE)
        : MemoryClient(FuzzOptions(traceLevel), SshTest::ClientOutput::PACKETS)
    {
        manager.sinkBehaviour = sinkBehaviour;
    }

    // What the wait loop does first: this side's line and KEXINIT.
    void Open()
    {
        manager.SendVersion(SSH::BuildVersionInfo("fuzz", false));
        manager.StartKex(false);
    }

    // Feeds bytes cut into the sizes given in turn (0: all that is left);
    // after each piece, with pump, the channel output phase runs as the wait
    // loop would run it.
    void FeedInPieces(const std::string& bytes, const std::vector<size_t>& sizes, bool pump)
    {
        size_t at = 0;
        for (size_t i = 0; at < bytes.size(); ++i) {
            const size_t size = sizes.empty() || sizes[i % sizes.size()] == 0 ? bytes.size() - at
                                                                              : sizes[i % sizes.size()];
            const size_t n = std::min(size, bytes.size() - at);
            Feed(bytes.substr(at, n));
            at += n;
            if (pump)
                manager.ProcessChannels();
        }
    }
};

// How a target cuts its received bytes: a count byte (up to 7), then that
// many sizes of 1 to 255 bytes, 0 meaning all the rest.
inline std::vector<size_t> PieceSizes(Input& input)
{
    std::vector<size_t> sizes(input.Byte() % 8);
    for (size_t& size : sizes)
        size = input.Byte();
    return sizes;
}

// The line a server identifies itself with.
inline const std::string& ServerLine()
{
    static const std::string line = "SSH-2.0-FuzzPeer_1.0\r\n";
    return line;
}

}  // namespace ruxfuzz
