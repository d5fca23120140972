// ruxprobe [-p PORT] [-t TRACELEVEL] HOST
//
// Connects to an SSH server with the library's own engine, exchanges
// identification lines, receives the server's SSH_MSG_KEXINIT and prints
// what the server offers, one item per line:
//     server-version: <its identification line>
//     server-kex: <name-list>   ... and the nine other name-lists
// then disconnects (by application) and exits 0. Any failure prints
// "error: " and the reason and exits 1. -t writes the engine's trace lines
// to standard error. Operators and scripts read this output: keep it stable.

#include "ruxapilib/reruvu/socket/ConnectingSocket.h"
#include "ruxapilib/reruvu/ssh/KexHandler.h"
#include "ruxapilib/reruvu/ssh/ManagerWithLoop.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"

#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

const char Usage[] = "usage: ruxprobe [-p PORT] [-t TRACELEVEL] HOST";

class ProbeTracer : public SSH::ReruvuTracer
{
public:
    explicit ProbeTracer(int level) : Tracer(level), WaitObjectsTracer(level), ReruvuTracer(level) {}
    void Trace(unsigned int, std::string const& text) override { std::cerr << text << '\n'; }
};

// Offers the client's key exchange methods so that the server sends its
// KEXINIT and waits for the exchange; the probe leaves before one runs.
class OfferOnlyKexHandler : public SSH::KexHandler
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

class NoAuthenticator : public SSH::Authenticator
{
public:
    void BeginAuthentication() override {}
    bool ProcessUserAuthPacket(CryptoPP::BufferedTransformation&) override { return false; }
};

// The probe's way out of the wait loop: a disconnect by application.
class ProbeFinished : public SSH::CauseToDisconnect
{
public:
    ProbeFinished() : CauseToDisconnect(SSH::SSH_DISCONNECT_BY_APPLICATION, "", "en") {}
};

class ProbeManager : public SSH::ManagerWithLoop
{
public:
    using ManagerWithLoop::ManagerWithLoop;

protected:
    unsigned int GetConnectionMaxWaitObjectCount() const override { return 0; }
    void GetConnectionWaitObjects(CryptoPP::WaitObjectContainer& container,
                                  CryptoPP::CallStack const& callStack) override
    {
        if (GetTransportState().peerKexInitReceived)
            container.SetNoWait(CryptoPP::CallStack("ProbeManager::GetConnectionWaitObjects() - done", &callStack));
    }
    void ProcessConnection() override
    {
        if (GetTransportState().peerKexInitReceived)
            throw ProbeFinished();
    }
    std::unique_ptr<SSH::Channel> CreateIncomingChannel(const std::string&,
                                                        CryptoPP::BufferedTransformation&) override
    {
        return nullptr;
    }
};

struct Options
{
    int port = 22;
    int traceLevel = 0;
    std::string host;
};

bool ParseNumber(const char* text, int low, int high, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (!*text || *end || parsed < low || parsed > high)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

bool ParseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "-p" || arg == "-t") && i + 1 < argc) {
            const bool ok = arg == "-p" ? ParseNumber(argv[++i], 1, 65535, options.port)
                                        : ParseNumber(argv[++i], 0, 9, options.traceLevel);
            if (!ok)
                return false;
        } else if (options.host.empty() && !arg.empty() && arg[0] != '-') {
            options.host = arg;
        } else {
            return false;
        }
    }
    return !options.host.empty();
}

int Fail(const std::string& text)
{
    std::cout << "error: " << text << std::endl;
    return 1;
}

std::string ReasonText(CryptoPP::word32 reasonCode, const std::string& description)
{
    return SSH::DisconnectReasonName(reasonCode) + (description.empty() ? "" : ", description: " + description);
}

void PrintOffer(const SSH::TransportState& state)
{
    static const char* const names[SSH::KexInitPacket::NAME_LIST_COUNT] = {
        "server-kex",
        "server-hostkey",
        "server-cipher-c2s",
        "server-cipher-s2c",
        "server-mac-c2s",
        "server-mac-s2c",
        "server-compression-c2s",
        "server-compression-s2c",
        "server-lang-c2s",
        "server-lang-s2c",
    };
    std::cout << "server-version: " << state.peerVersion.fullLine << '\n';
    for (int i = 0; i < SSH::KexInitPacket::NAME_LIST_COUNT; ++i)
        std::cout << names[i] << ": " << state.peerKexInit.lists[i] << '\n';
    std::cout.flush();
}

int Probe(const Options& options)
{
    ConnectingSocket socket;
    socket.SetTarget(HostAddress::FromText(options.host, options.port));
    if (!socket.RunToCompletion())
        return Fail("Error connecting to server: " + socket.GetErrorDesc());

    CryptoPP::AutoSeededRandomPool rng;
    ProbeTracer tracer(options.traceLevel);
    SSH::TransportState state(rng, &tracer, 26214400, 10000, -1);
    OfferOnlyKexHandler kex;
    state.AddKexHandler(kex);
    NoAuthenticator authenticator;
    ProbeManager manager(state, authenticator);
    try {
        manager.DoLoop(socket.GetSocket(), socket.GetSource(), socket.GetSink(),
                       SSH::BuildVersionInfo("ruxprobe", false));
    } catch (const ProbeFinished&) {
        PrintOffer(state);
        return 0;
    } catch (const SSH::RemoteDisconnect&) {
        const SSH::Manager::DisconnectRecord& record = manager.GetDisconnectRecord();
        if (record.origin != SSH::Manager::DISCONNECT_BY_PEER)
            return Fail("Remote disconnected without sending a disconnect message");
        return Fail("Remote terminated the session with the following reason: "
                    + ReasonText(record.reasonCode, record.description));
    } catch (const SSH::CauseToDisconnect& e) {
        return Fail("We terminated the session with the following reason: "
                    + ReasonText(e.ReasonCode(), e.Description()));
    } catch (const std::exception& e) {
        return Fail(std::string("Session terminated by exception: ") + e.what());
    } catch (...) {
        return Fail("Session terminated by unrecognized exception");
    }
    return Fail("Session ended unexpectedly");
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        std::cerr << Usage << std::endl;
        return Fail("invalid arguments");
    }
    return Probe(options);
}
