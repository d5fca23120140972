// What a server sends once its identification line is out, fed to a
// client connection in any chunking: the packet decoder with or without
// cipher, MAC and zlib, and the Manager's handling of what it decodes in
// each phase of a session (key exchange and the server's replies to it,
// user authentication, global requests, channels, key re-exchange).
//
// Input: a mode byte, a variant byte, the piece sizes (FuzzConnection.h),
// then the body.
//   mode bits 0-1  where the session stands: 0 the server's line has just
//                  come; 1 its KEXINIT too, so the client has sent its
//                  first key exchange message; 2 the user-auth service runs
//                  and a password request is out; 3 authenticated, with a
//                  channel of ours open (local 0, remote 7) and a second
//                  one asked for (local 1)
//   mode bits 2-3  the filters the server sends under (kFilters)
//   mode bit 4     the body is records framed by a server-side encoder
//                  under those filters, else raw bytes
//   mode bit 5     fed once whole and once in pieces, which must end alike;
//                  else in pieces with the channel output phase after each
//   mode bits 6-7  what our channels' data sinks do (FuzzSink::Behaviour)
//   variant bits 0-1  key exchange method the server offers; bit 2 its host
//                  key type; bits 3-4 the trace level; bits 5-7 the initial
//                  window of our channels, 1024 << n bytes
// A record is an op byte: op % 4 = 0 a payload of up to 255 bytes (length
// byte, bytes), 1 one of up to 65535 (two length bytes, low first), 2 up to
// 255 unframed bytes, 3 a short payload whose packet then has the byte at
// (next byte) % its size flipped.
//
// Only SSH::CauseToDisconnect, the decompressor's own errors, a missing
// user-auth handler (ClientAuthenticator::MethodUnimpl) and a refused
// channel confirmation (SSH::ChannelOpenFailure) may come out; each ends
// the connection with one SSH_MSG_DISCONNECT as the wait loop does. After
// the peer's SSH_MSG_DISCONNECT nothing more is handled.

#include "fuzz/support/FuzzConnection.h"

#include "ruxapilib/reruvu/ssh/KexInitPacket.h"
#include "ruxapilib/reruvu/ssh/KeyDerivation.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/queue.h>
#include <cryptopp/sha.h>
#include <cryptopp/zinflate.h>

namespace {

using ruxfuzz::Connection;
using SSH::TransportState;

enum Start { FRESH = 0, KEX = 1, AUTH = 2, CONNECTION = 3 };

struct Filters
{
    const char* cipher;
    const char* mac;
    const char* compression;
};

// One of each packet construction: in clear; CBC with a MAC over the
// plaintext (bad lengths and MACs are answered only after a discard) and
// zlib; an authenticated cipher with its length field encrypted apart;
// encrypt-then-MAC.
const Filters kFilters[] = {
    {"none", "none", "none"},
    {"aes128-cbc", "hmac-sha1", "zlib"},
    {"chacha20-poly1305@openssh.com", "none", "zlib"},
    {"aes128-ctr", "hmac-sha2-256-etm@openssh.com", "none"},
};

const char* const kMethods[] = {"diffie-hellman-group14-sha1", "diffie-hellman-group-exchange-sha1",
                                "diffie-hellman-group1-sha1", "diffie-hellman-group14-sha1"};

// Keys one direction of state, server to client, from a fixed exchange.
void Key(TransportState& state, const Filters& filters, bool outgoing)
{
    CryptoPP::SHA1 hash;
    const CryptoPP::Integer K(0x5EED5EED);
    CryptoPP::SecByteBlock H(20);
    std::memset(H, 0x48, H.size());
    std::unique_ptr<SSH::KeySet> keys = state.NewKeySet();
    keys->SetAlgorithms(filters.cipher, filters.mac, filters.compression, hash, K, H, H, SSH::SERVER_TO_CLIENT,
                        outgoing, SSH::VersionInfo());
    if (outgoing)
        state.ReplaceOutgoingKeys(std::move(keys));
    else
        state.ReplaceIncomingKeys(std::move(keys));
}

// The server's sending half, under the same filters the client decodes.
struct Peer
{
    explicit Peer(const Filters& filters) : state(rng, nullptr, 1, 1, -1), encoder(state, new CryptoPP::StringSink(wire))
    {
        state.outState = SSH::OutState::VERSION_SENT;
        Key(state, filters, true);
    }
    void Send(const std::string& payload)
    {
        encoder.Put(reinterpret_cast<const CryptoPP::byte*>(payload.data()), payload.size());
        encoder.MessageEnd();
    }

    ruxfuzz::FixedRng rng{1};
    TransportState state;
    std::string wire;
    SSH::PacketEncoder encoder;
};

std::string KexInit(std::uint8_t variant)
{
    SSH::KexInitPacket packet;
    packet.lists[SSH::KexInitPacket::KEX_ALGORITHMS] = kMethods[variant & 3];
    packet.lists[SSH::KexInitPacket::SERVER_HOST_KEY_ALGORITHMS] = variant & 4 ? "ssh-dss" : "ssh-rsa";
    for (int list : {2, 3})
        packet.lists[list] = SSH::Cipher::SupportedAlgorithms();
    for (int list : {4, 5})
        packet.lists[list] = SSH::Mac::SupportedAlgorithms();
    for (int list : {6, 7})
        packet.lists[list] = "none,zlib";
    std::string message;
    CryptoPP::StringSink sink(message);
    packet.Encode(sink);
    return message;
}

std::string ChannelOpenConfirmation()
{
    CryptoPP::ByteQueue message;
    SSH::WriteByte(message, SSH::SSH_MSG_CHANNEL_OPEN_CONFIRMATION);
    SSH::WriteUint32(message, 0);        // our first channel
    SSH::WriteUint32(message, 7);        // the server's number for it
    SSH::WriteUint32(message, 1 << 16);  // window
    SSH::WriteUint32(message, 32768);    // maximum packet size
    std::string bytes(static_cast<size_t>(message.MaxRetrievable()), '\0');
    message.Get(reinterpret_cast<CryptoPP::byte*>(&bytes[0]), bytes.size());
    return bytes;
}

// Everything the server sends: its line where the client still waits for
// it, what the start needs, then the body.
std::string Wire(int start, const Filters& filters, bool encoded, std::uint8_t variant, ruxfuzz::Input& body)
{
    Peer peer(filters);
    if (start <= KEX)
        peer.wire = ruxfuzz::ServerLine();
    if (start == KEX)
        peer.Send(KexInit(variant));
    if (start == CONNECTION)
        peer.Send(ChannelOpenConfirmation());
    if (!encoded)
        return peer.wire + body.Rest();

    while (body.Left() > 0) {
        const std::uint8_t op = body.Byte();
        switch (op % 4) {
        case 0: peer.Send(body.Bytes(body.Byte())); break;
        case 1: {
            const size_t length = body.Byte() | size_t(body.Byte()) << 8;
            peer.Send(body.Bytes(length));
            break;
        }
        case 2: peer.wire += body.Bytes(body.Byte()); break;
        case 3: {
            const size_t before = peer.wire.size();
            peer.Send(body.Bytes(body.Byte()));
            peer.wire[before + body.Byte() % (peer.wire.size() - before)] ^= char(op | 1);
            break;
        }
        }
    }
    return peer.wire;
}

// Brings a fresh connection to where the start says, as far as the server's
// part of it is not in the wire.
void Prepare(Connection& c, int start, const Filters& filters, int sinkBehaviour, CryptoPP::word32 window)
{
    Key(c.state, filters, false);
    c.Open();
    if (start <= KEX)
        return;
    // The first exchange is over and the user-auth service accepted.
    TransportState& state = c.state;
    state.kexCount = 1;
    state.ownKexInitSent = false;
    state.K = CryptoPP::Integer(0x5EED5EED);
    state.H.Assign(reinterpret_cast<const CryptoPP::byte*>("exchange hash twenty"), 20);
    state.sessionId = state.H;
    state.serviceStarted = true;
    c.manager.SetInTransportState(SSH::InState::IN_SERVICE_STARTED);
    c.manager.SetOutTransportState(SSH::OutState::OUT_SERVICE_STARTED);
    c.auth.BeginAuthentication();
    if (start == AUTH)
        return;
    c.auth.Succeed();
    for (int i = 0; i < 2; ++i) {
        auto channel = std::make_unique<ruxfuzz::FuzzChannel>(c.manager, sinkBehaviour, window);
        ruxfuzz::FuzzChannel& opened = *channel;
        c.manager.AddChannel(std::move(channel));
        c.manager.SendChannelOpen(opened);
    }
}

struct Outcome
{
    std::string error;
    CryptoPP::word32 inSequence = 0;
    SSH::InState inState = SSH::InState::WAITING_FOR_VERSION;
    SSH::OutState outState = SSH::OutState::READY_TO_SEND_VERSION;
    std::string sent;

    bool operator==(const Outcome& o) const
    {
        return error == o.error && inSequence == o.inSequence && inState == o.inState && outState == o.outState
               && sent == o.sent;
    }
};

// The wait loop's answer to an error that carries no reason of its own.
std::string EndByApplication(Connection& c, const std::exception& e)
{
    c.manager.SendDisconnect(SSH::CauseToDisconnect(SSH::SSH_DISCONNECT_BY_APPLICATION, e.what()));
    return e.what();
}

Outcome Run(const std::string& wire, int start, const Filters& filters, int sinkBehaviour, int traceLevel,
            CryptoPP::word32 window, const std::vector<size_t>& sizes, bool pump)
{
    Connection c(traceLevel, sinkBehaviour);
    Outcome outcome;
    try {
        Prepare(c, start, filters, sinkBehaviour, window);
        c.FeedInPieces(wire, sizes, pump);
        if (pump) {
            // Held data drains over passes, at most DeliveryLimit a pass.
            for (int pass = 0; pass < 4; ++pass)
                c.manager.ProcessChannels();
        }
    } catch (const SSH::CauseToDisconnect& e) {
        FUZZ_CHECK(e.ReasonCode() >= 1 && e.ReasonCode() <= 15);
        c.manager.SendDisconnect(e);
        outcome.error = e.what();
    } catch (const CryptoPP::Inflator::Err& e) {
        outcome.error = EndByApplication(c, e);
    } catch (const SSH::ClientAuthenticator::MethodUnimpl& e) {
        outcome.error = EndByApplication(c, e);
    } catch (const SSH::ChannelOpenFailure& e) {
        outcome.error = EndByApplication(c, e);
    }

    const TransportState& state = c.state;
    if (c.manager.GetDisconnectRecord().origin == SSH::Manager::DISCONNECT_BY_PEER) {
        FUZZ_CHECK(c.manager.disconnected);
        FUZZ_CHECK(state.Incoming().Sequence() == c.manager.disconnectSequence + 1);
    }
    outcome.inSequence = state.Incoming().Sequence();
    outcome.inState = state.inState;
    outcome.outState = state.outState;
    outcome.sent = c.wire;
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const std::uint8_t mode = input.Byte();
    const std::uint8_t variant = input.Byte();
    const std::vector<size_t> sizes = ruxfuzz::PieceSizes(input);

    const int start = mode & 3;
    const Filters& filters = kFilters[mode >> 2 & 3];
    const bool encoded = mode & 0x10;
    const bool compare = mode & 0x20;
    const int sinkBehaviour = (mode >> 6) % 3;
    const int traceLevel = variant >> 3 & 3;
    const CryptoPP::word32 window = 1024u << (variant >> 5);

    const std::string wire = Wire(start, filters, encoded, variant, input);
    const Outcome pieces = Run(wire, start, filters, sinkBehaviour, traceLevel, window, sizes, !compare);
    if (compare)
        FUZZ_CHECK(Run(wire, start, filters, sinkBehaviour, traceLevel, window, {}, false) == pieces);
    return 0;
}
