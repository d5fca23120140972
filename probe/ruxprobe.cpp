// ruxprobe [-p PORT] [-t TRACELEVEL] [-c CIPHERS] [-m MACS] [-z COMPRESSIONS]
//          [-k KEXLIST] [-H HOSTKEYLIST] [-l USER -i KEYFILE] HOST
// ruxprobe [-p PORT] [-t TRACELEVEL] [-c CIPHERS] [-m MACS] [-z COMPRESSIONS]
//          [-v] [-T SECONDS] -l USER -i KEYFILE HOST COMMAND...
//
// Connects to an SSH server with the library's own engine, exchanges
// identification lines and keys, and once the server has accepted the
// "ssh-userauth" service prints, one item per line, what the server offers
//     server-version: <its identification line>
//     server-kex: <name-list>   ... and the nine other name-lists
// what was negotiated
//     kex: <name>, hostkey-algorithm: <name>, cipher-c2s: <name>, ...
// and the server's host key
//     hostkey-md5: <aa:bb:...>, hostkey-bubblebabble: <xabab-...-xux>,
//     hostkey-sha256: SHA256:<base64>   (as ssh-keygen -l prints it)
// then disconnects (by application) and exits 0. Every host key is
// accepted: the probe shows what a server speaks, it does not vouch for it.
// With -l and -i it first logs in as USER with the key of KEYFILE, as the
// library does: an Ed25519, ECDSA, RSA or DSA key in OpenSSH's, PEM or
// PKCS #8 form, its passphrase asked on the terminal or of SSH_ASKPASS, or
// the key an ssh-agent (SSH_AUTH_SOCK) holds for it (KEYFILE may then be
// the public key file); and adds
//     auth: success
// -c, -m, -z, -k and -H replace the client's preference lists (comma
// lists); an invalid list fails with its text. Any failure prints "error: "
// and the reason and exits 1; a key file that cannot be used and a login
// the server refuses ("Authentication failed") print their own text. When
// the key exchange fails after the server's KEXINIT arrived (nothing in
// common, say), the server-version and server-* lines come first, so the
// output shows what the server would have spoken.
// -t writes the engine's trace lines to standard error. Operators and
// scripts read this output: keep it stable.
//
// With a COMMAND (the words after HOST, joined by spaces) the probe runs it
// through the library's exec client (RuxSshExecClient), logged in with the
// key file, and copies the command's standard output and standard error to
// its own, byte for byte and as they arrive (a large output is never held
// whole); it exits with the command's exit status. -v adds
// the lines above (offer, negotiation, host key, "auth: success") on
// standard error. The server's host key is checked against the known hosts
// file as the library does ($RUX_KNOWN_HOSTS, else ~/.ssh/known_hosts; a
// new host is added). A session that fails prints "error: " and the
// library's text on standard error and exits 255; so does a command that
// ends without an exit status (killed by a signal: its name follows).
// -T bounds the wait for the command (default 600 seconds).

#include "ruxapilib/RuxSshExecClient.h"
#include "ruxapilib/SshException.h"
#include "ruxapilib/reruvu/socket/ConnectingSocket.h"
#include "ruxapilib/reruvu/ssh/ClientDhKexHandler.h"
#include "ruxapilib/reruvu/ssh/HostKeyHandler.h"
#include "ruxapilib/reruvu/ssh/LoginAuthenticator.h"
#include "ruxapilib/reruvu/ssh/ManagerUntilDone.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Negotiation.h"
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"
#include "ruxapilib/reruvu/sshkeys/UserKey.h"

#include <cryptopp/osrng.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

namespace {

const char Usage[] = "usage: ruxprobe [-p PORT] [-t TRACELEVEL] [-c CIPHERS] [-m MACS] [-z COMPRESSIONS] "
                     "[-k KEXLIST] [-H HOSTKEYLIST] [-l USER -i KEYFILE] HOST\n"
                     "       ruxprobe [-p PORT] [-t TRACELEVEL] [-c CIPHERS] [-m MACS] [-z COMPRESSIONS] "
                     "[-v] [-T SECONDS] -l USER -i KEYFILE HOST COMMAND...";

class ProbeTracer : public SSH::ReruvuTracer
{
public:
    explicit ProbeTracer(int level) : Tracer(level), WaitObjectsTracer(level), ReruvuTracer(level) {}
    void Trace(unsigned int, std::string const& text) override { std::cerr << text << '\n'; }
};

// Logs in with the key, when there is one, as the library's exec client
// does. A key that cannot sign is reported in its own words, as a refusal
// is.
class ProbeAuthenticator : public SSH::LoginAuthenticator
{
public:
    ProbeAuthenticator(std::string user, const SshKeys::UserKey* key) : LoginAuthenticator(std::move(user)), m_key(key)
    {
    }

    void BeginAuthentication() override
    {
        if (!m_key)
            return;
        try {
            SendKey(*m_key);
        } catch (const CryptoPP::Exception& e) {
            throw SSH::AuthenticationFailed(e.what());
        } catch (const SshKeys::AgentError& e) {
            throw SSH::AuthenticationFailed(e.what());
        }
    }

private:
    const SshKeys::UserKey* m_key;
};

// Stops once the service runs or, when logging in, once logged in.
class ProbeManager : public SSH::ManagerUntilDone
{
public:
    ProbeManager(SSH::TransportState& state, SSH::Authenticator& authenticator, bool logIn)
        : ManagerUntilDone(state, authenticator), m_logIn(logIn)
    {
    }

protected:
    bool Done() override
    {
        return m_logIn ? GetAuthenticator().IsAuthenticated() : GetTransportState().serviceStarted;
    }

private:
    bool m_logIn;
};

struct Options
{
    int port = 22;
    int traceLevel = 0;
    std::string host;
    // Empty: the engine's default list.
    std::string ciphers, macs, compressions, kexMethods, hostKeyAlgorithms;
    // Both or neither: log in as user with the key file.
    std::string user, keyFile;
    // Not empty: run it through the exec client.
    std::string command;
    bool verbose = false;
    int timeoutSeconds = 600;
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

std::string* ListOption(const std::string& arg, Options& options)
{
    if (arg == "-c")
        return &options.ciphers;
    if (arg == "-m")
        return &options.macs;
    if (arg == "-z")
        return &options.compressions;
    if (arg == "-k")
        return &options.kexMethods;
    if (arg == "-H")
        return &options.hostKeyAlgorithms;
    if (arg == "-l")
        return &options.user;
    if (arg == "-i")
        return &options.keyFile;
    return nullptr;
}

bool ParseArguments(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options.host.empty()) {
            // Everything after HOST is the command, as ssh takes it.
            options.command += (options.command.empty() ? "" : " ") + arg;
        } else if (arg == "-v") {
            options.verbose = true;
        } else if ((arg == "-p" || arg == "-t" || arg == "-T") && i + 1 < argc) {
            const bool ok = arg == "-p"   ? ParseNumber(argv[++i], 1, 65535, options.port)
                            : arg == "-t" ? ParseNumber(argv[++i], 0, 9, options.traceLevel)
                                          : ParseNumber(argv[++i], 1, 2000000, options.timeoutSeconds);
            if (!ok)
                return false;
        } else if (std::string* list = ListOption(arg, options); list && i + 1 < argc) {
            *list = argv[++i];
        } else if (options.host.empty() && !arg.empty() && arg[0] != '-') {
            options.host = arg;
        } else {
            return false;
        }
    }
    if (options.host.empty() || options.user.empty() != options.keyFile.empty())
        return false;
    // The exec client logs in with a key file and keeps the engine's key
    // exchange and host key lists.
    if (!options.command.empty())
        return !options.keyFile.empty() && options.kexMethods.empty() && options.hostKeyAlgorithms.empty();
    return !options.verbose && options.timeoutSeconds == 600;
}

int Fail(const std::string& text)
{
    std::cout << "error: " << text << std::endl;
    return 1;
}

// What the server offered: its line and its KEXINIT's name-lists.
void PrintOffer(std::ostream& out, const SSH::TransportState& state)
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
    out << "server-version: " << state.peerVersion.fullLine << '\n';
    for (int i = 0; i < SSH::KexInitPacket::NAME_LIST_COUNT; ++i)
        out << names[i] << ": " << state.peerKexInit.lists[i] << '\n';
}

void PrintFacts(std::ostream& out, const SSH::TransportState& state)
{
    PrintOffer(out, state);
    using SSH::NegotiatedAlgorithms;
    const NegotiatedAlgorithms& chosen = state.negotiated;
    out << "kex: " << chosen.kex << '\n'
              << "hostkey-algorithm: " << chosen.hostKey << '\n'
              << "cipher-c2s: " << chosen.encryption[NegotiatedAlgorithms::C2S] << '\n'
              << "cipher-s2c: " << chosen.encryption[NegotiatedAlgorithms::S2C] << '\n'
              << "mac-c2s: " << chosen.mac[NegotiatedAlgorithms::C2S] << '\n'
              << "mac-s2c: " << chosen.mac[NegotiatedAlgorithms::S2C] << '\n'
              << "compression-c2s: " << chosen.compression[NegotiatedAlgorithms::C2S] << '\n'
              << "compression-s2c: " << chosen.compression[NegotiatedAlgorithms::S2C] << '\n';
    const SshKeys::PublicKeyDetails hostKey = SshKeys::ParsePublicKeyBlob(state.serverHostKey);
    out << "hostkey-md5: " << hostKey.md5Fingerprint << '\n'
              << "hostkey-bubblebabble: " << hostKey.sha1BubbleBabble << '\n'
              << "hostkey-sha256: " << hostKey.sha256Fingerprint << '\n';
    out.flush();
}

// The client's preference lists from the options; throws what the setters
// throw for an invalid list.
void Configure(const Options& options, SSH::TransportState& state, SSH::ClientDhKexHandler& kex)
{
    if (!options.ciphers.empty())
        state.SetEncryptionAlgorithms(options.ciphers);
    if (!options.macs.empty())
        state.SetMacAlgorithms(options.macs);
    if (!options.compressions.empty())
        state.SetCompressionAlgorithms(options.compressions);
    if (!options.kexMethods.empty())
        kex.SetMethods(options.kexMethods);
    if (!options.hostKeyAlgorithms.empty())
        state.SetHostKeyAlgorithms(options.hostKeyAlgorithms);
    state.AddKexHandler(kex);
}

int Probe(const Options& options)
{
    CryptoPP::AutoSeededRandomPool rng;
    ProbeTracer tracer(options.traceLevel);
    SSH::TransportState state(rng, &tracer, 26214400, 10000, -1);
    SSH::AcceptAllHostKeys hostKeys;
    SSH::ClientDhKexHandler kex(&hostKeys);
    try {
        Configure(options, state, kex);
    } catch (const CryptoPP::InvalidArgument& e) {
        return Fail(e.what());
    }

    // A key file that cannot be used fails before anything is dialled.
    std::unique_ptr<SshKeys::UserKey> key;
    const bool logIn = !options.keyFile.empty();
    if (logIn) {
        try {
            key = SshKeys::UserKey::LoadForUser(options.keyFile);
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }

    ConnectingSocket socket;
    socket.SetTarget(HostAddress::FromText(options.host, options.port));
    if (!socket.RunToCompletion())
        return Fail("Error connecting to server: " + socket.GetErrorDesc());

    ProbeAuthenticator authenticator(options.user, key.get());
    ProbeManager manager(state, authenticator, logIn);
    std::string failure;
    try {
        manager.DoLoop(socket.GetSocket(), socket.GetSource(), socket.GetSink(),
                       SSH::BuildVersionInfo("ruxprobe", false));
        failure = "Session ended unexpectedly";
    } catch (const SSH::ManagerUntilDone::Finished&) {
        PrintFacts(std::cout, state);
        if (logIn)
            std::cout << "auth: success" << std::endl;
        return 0;
    } catch (const SSH::AuthenticationFailed& e) {
        return Fail(e.what());
    } catch (...) {
        failure = SshExecClient::DescribeEnd(std::current_exception(), &manager.GetDisconnectRecord()).text;
    }
    // A key exchange that failed after the server's KEXINIT: what it
    // offered is what an operator needs to see.
    if (!state.peerKexInitPayload.empty() && !state.serviceStarted)
        PrintOffer(std::cout, state);
    return Fail(failure);
}

// The library's exec client, reporting to the probe's standard error.
class ProbeExecClient : public RuxSshExecClient
{
public:
    explicit ProbeExecClient(bool verbose) : m_verbose(verbose) {}

protected:
    void TraceOutput(const std::string& text) override { std::cerr << text << '\n'; }
    void OnSessionEstablished(const SSH::TransportState& state) override
    {
        if (!m_verbose)
            return;
        PrintFacts(std::cerr, state);
        std::cerr << "auth: success" << std::endl;
    }

private:
    const bool m_verbose;
};

int FailSession(const std::string& text)
{
    std::cerr << "error: " << text << std::endl;
    return 255;
}

// Writes every byte of the parts, in order, in as few calls as the
// descriptor allows.
void WriteAll(int fd, std::vector<iovec>& parts)
{
    size_t first = 0;
    while (first < parts.size()) {
        const int count = static_cast<int>(std::min<size_t>(parts.size() - first, IOV_MAX));
        ssize_t n = writev(fd, &parts[first], count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error(std::string("write() failed: ") + std::strerror(errno));
        for (; first < parts.size() && static_cast<size_t>(n) >= parts[first].iov_len; ++first)
            n -= static_cast<ssize_t>(parts[first].iov_len);
        if (first < parts.size()) {
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + n;
            parts[first].iov_len -= static_cast<size_t>(n);
        }
    }
}

// Passes the command's output on as it arrives, each stream to its own
// descriptor and in arrival order; the chunks of one stream that follow
// each other go out together, without being copied into one.
void PassOn(std::vector<SshExecRequest::OutputChunk>& chunks)
{
    std::vector<iovec> run;
    for (size_t i = 0; i < chunks.size(); ++i) {
        run.push_back({&chunks[i].bytes[0], chunks[i].bytes.size()});
        if (i + 1 < chunks.size() && chunks[i + 1].stream == chunks[i].stream)
            continue;
        WriteAll(chunks[i].stream == SshExecRequest::STDERR ? 2 : 1, run);
        run.clear();
    }
}

int RunCommand(const Options& options)
{
    RefPtr<ThreadFinal<ProbeExecClient>> client(new ThreadFinal<ProbeExecClient>(options.verbose));
    client->SetServer(HostAddress::FromText(options.host, options.port));
    client->SetUserName(options.user);
    client->SetKeyFilePath(options.keyFile);
    client->SetTraceLevel(options.traceLevel);
    RefPtr<SshExecRequest> request(new SshExecRequest());
    request->command = options.command;
    int status;
    try {
        client->SetEncryptionAlgorithms(options.ciphers);
        client->SetMacAlgorithms(options.macs);
        client->SetCompressionAlgorithms(options.compressions);
        client->connect_x();
        client->run_x(request, options.timeoutSeconds, PassOn);
        CriticalSectionLock lock(request->lock);
        if (request->exitStatusReceived)
            status = static_cast<int>(request->exitStatus & 0xFF);
        else if (request->exitSignalReceived)
            status = FailSession("the command was killed by signal " + request->exitSignalName);
        else
            status = FailSession("the command ended without an exit status");
        client->disconnect_x();
    } catch (const std::exception& e) {
        status = FailSession(e.what());
    }
    client->Shutdown();
    client->WaitForWorkerEnd(5000);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!ParseArguments(argc, argv, options)) {
        std::cerr << Usage << std::endl;
        return Fail("invalid arguments");
    }
    return options.command.empty() ? Probe(options) : RunCommand(options);
}
