/*
 * Unit tests of SSH::Manager through the ManagerTest fixture and in-memory clients. Receive feeds
 * decrypted messages in, and Sent() shows each payload the manager sent. The tests cover channel
 * numbering and the wait-object limit, how Crypto++ channel names are routed, chunk limits and
 * wait decisions, answers to unknown messages, the decompressed size limit, transport-layer
 * checks, queueing during key re-exchange, ignore padding and disconnect recording.
 */
#include "ruxapilib/reruvu/ssh/Manager.h"

#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "tests/ruxapilib/reruvu/ssh/ChannelTestUtil.h"
#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <gtest/gtest.h>

using CryptoPP::word32;
using SSH::TransportState;
using SshTest::Bytes;
using SshTest::SshString;
using SshTest::Uint32;
using SshTest::FakeSinkInfo;
using SshTest::ManagerTest;
using SshTest::TestChannel;
using SshTest::UnitManager;

namespace {

std::string Unimplemented(word32 sequence)
{
    // SSH_MSG_UNIMPLEMENTED, number 3, followed by the sequence number of the message it answers.
    return "\x03" + Uint32(sequence);
}

}  // namespace

TEST_F(ManagerTest, ChannelNumbersAreReusedLowestFirstWithinTheWaitObjectLimit)
{
    for (word32 i = 0; i < 3; ++i)
        EXPECT_EQ(manager.AddChannel(std::make_unique<TestChannel>(manager)), i);
    manager.RemoveChannel(1);
    // Removing a number that is not in use is accepted and changes nothing.
    manager.RemoveChannel(7);
    EXPECT_EQ(manager.GetChannel(1), nullptr);
    EXPECT_EQ(manager.GetChannelCount(), 2u);
    EXPECT_EQ(manager.AddChannel(std::make_unique<TestChannel>(manager)), 1u);
    EXPECT_EQ(manager.GetChannel(1)->LocalNumber(), 1u);

    // The loop waits on at most 4032 objects; three channels use three.
    EXPECT_EQ(manager.AddChannel(std::make_unique<TestChannel>(manager, 16384, 35840, true, 4029)), 3u);
    EXPECT_THROW(manager.AddChannel(std::make_unique<TestChannel>(manager)), SSH::Manager::TooManyWaitObjects);
    // A refused channel is not kept.
    EXPECT_EQ(manager.GetChannelCount(), 4u);

    // Crypto++ channel names address channels by their number; the rest of
    // the name goes to the channel.
    manager.ChannelPut(std::string("\0\0\0\1", 4) + std::string("\0\0\0\1", 4), Bytes("data"), 4);
    EXPECT_EQ(manager.GetChannel(1)->QueuedForSending(), 4u);
    // The remaining name "x" is refused, as is channel 7, which does not exist.
    EXPECT_THROW(manager.ChannelPut(std::string("\0\0\0\1", 4) + "x", Bytes("data"), 4), CryptoPP::InvalidArgument);
    EXPECT_THROW(manager.ChannelPut(std::string("\0\0\0\7", 4), Bytes("data"), 4), CryptoPP::InvalidArgument);
}

TEST_F(ManagerTest, NullChannelTakesBlockingInputOnlyAndNoHardFlushMidMessage)
{
    EXPECT_THROW(manager.ChannelPut2("", Bytes("\x02"), 1, 0, false),
                 CryptoPP::BufferedTransformation::BlockingInputOnly);
    manager.Put(Bytes("\x02"), 1);
    // A hard flush is refused while a message is only partly put. After MessageEnd it succeeds.
    EXPECT_THROW(manager.Flush(true), CryptoPP::CannotFlush);
    manager.MessageEnd();
    EXPECT_NO_THROW(manager.Flush(true));
}

TEST_F(ManagerTest, ChunkLimitFollowsTheSinkSpeedAndChannelsDecideWhetherToWait)
{
    FakeSinkInfo sink;
    CryptoPP::WaitObjectContainer container;
    StartConnection();
    manager.GetWaitObjects(container, CryptoPP::CallStack("test", nullptr));
    // Before a rate source is set, the limit is fixed. Every expected limit here is a size plus
    // the same 14.
    EXPECT_EQ(manager.GetChunkLimit(), 8206u);

    manager.SetRateSource(&sink);
    TestChannel* first = &OpenChannel(1 << 20, 32768, 65536);
    struct Case
    {
        float speed;
        bool twoChannels;
        word32 chunkLimit;
    };
    // One channel at speed 40000 gets 16128, at speed 0 gets 2048, and at speed 3000 gets 3072.
    // Two channels at 40000 share a smaller 4096 each.
    for (const Case& c : {Case{40000, false, 16128 + 14}, Case{0, false, 2048 + 14},
                          Case{3000, false, 3072 + 14}, Case{40000, true, 4096 + 14}}) {
        // The second channel is added only once, for the last case.
        if (c.twoChannels && manager.GetChannelCount() == 1)
            manager.AddChannel(std::make_unique<TestChannel>(manager));
        sink.speed = c.speed;
        manager.GetWaitObjects(container, CryptoPP::CallStack("test", nullptr));
        EXPECT_EQ(manager.GetChunkLimit(), c.chunkLimit) << c.speed;
        container.Clear();
    }

    // A channel with something to send makes the loop go on at once, unless
    // the sink is backed up; then it waits on the channel's own objects.
    first->Put(Bytes("x"), 1);
    first->collected = false;
    manager.GetWaitObjects(container, CryptoPP::CallStack("test", nullptr));
    EXPECT_TRUE(container.Wait(CryptoPP::INFINITE_TIME));
    // With the sink free, queued data makes the wait return at once without the channel's own wait
    // objects being gathered.
    EXPECT_FALSE(first->collected);
    container.Clear();
    // Once the sink reports buffered bytes, the channel's objects are gathered and it is not
    // marked blocked.
    sink.buffered = 1024;
    manager.GetWaitObjects(container, CryptoPP::CallStack("test", nullptr));
    EXPECT_TRUE(first->collected);
    EXPECT_FALSE(first->blocked);
    container.Clear();
    // Received data the sink has not taken in full keeps the loop going.
    Receive(std::string("\x5e") + Uint32(0) + SshString(std::string(16385, 'd')));
    EXPECT_TRUE(first->DeliveryPending());
    manager.GetWaitObjects(container, CryptoPP::CallStack("test", nullptr));
    EXPECT_TRUE(container.Wait(CryptoPP::INFINITE_TIME));
}

TEST_F(ManagerTest, UnknownMessagesAreAnsweredWithTheirSequenceNumber)
{
    // Past the version stage, so messages are processed. Starting at 5, the six answers carry
    // sequence numbers 5 to 10.
    state.inState = SSH::InState::VERSION_RECEIVED;
    state.Incoming().SetSequence(5);
    for (char number : {'\0', '\x08', '\x16', '\x53', '\x65', '\xfe'})
        Receive(std::string(1, number) + "payload");
    EXPECT_EQ(Sent(), (std::vector<std::string>{Unimplemented(5), Unimplemented(6), Unimplemented(7),
                                                          Unimplemented(8), Unimplemented(9), Unimplemented(10)}));

    // An empty message is traced and dropped.
    Receive("");
    EXPECT_TRUE(tracer.Has("Empty packet received, ignoring"));
    EXPECT_EQ(Sent().size(), 6u);
}

TEST_F(ManagerTest, DecompressedMessagesAreLimitedTo262144Bytes)
{
    state.inState = SSH::InState::VERSION_RECEIVED;
    // One type byte plus 262143 bytes makes 262144 in all, which is accepted and answered as
    // unimplemented. The next message, at 262145 bytes, is refused.
    Receive("\x08" + std::string(262143, 'x'));
    EXPECT_EQ(Sent().size(), 1u);
    ExpectDisconnectCause("\x08" + std::string(262144, 'x'), "decompressed packet length too large");
}

TEST_F(ManagerTest, TransportMessagesAndTheirChecks)
{
    // The peer's identification line, split into its fields.
    Receive("\xffSSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u1\r\n");
    const SSH::VersionInfo& peer = state.peerVersion;
    EXPECT_EQ(peer.fullLine, "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u1");
    EXPECT_EQ(peer.protoVersion, "2.0");
    EXPECT_EQ(peer.softwareVersion, "OpenSSH_9.2p1");
    EXPECT_EQ(peer.comments, "Debian-2+deb12u1");
    EXPECT_EQ(state.inState, SSH::InState::VERSION_RECEIVED);

    ExpectDisconnectCause("\xffSSH-2.0-again\r\n", "unexpected version prolog: not waiting for version string");
    ExpectDisconnectCause("\x05" + SshString("ssh-userauth"), "received packet meant for server");
    ExpectDisconnectCause("\x06" + SshString("ssh-userauth"), "unexpected service accept packet");
    ExpectDisconnectCause("\x32", "unexpected user auth packet: service not started");
    ExpectDisconnectCause("\x50", "unexpected global request: service not started");
    ExpectDisconnectCause("\x51", "unexpected global request response: service not started");
    ExpectDisconnectCause("\x5a", "unexpected channel open request: service not started");
    ExpectDisconnectCause("\x64", "unexpected channel packet: service not started");
    // Message 4 with a single byte after it ends before its fields do.
    ExpectDisconnectCause("\x04\x01", "unexpected end of packet");

    // The service starts when a client's request is accepted.
    state.inState = SSH::InState::WAITING_FOR_SERVICE_ACCEPT;
    state.outState = SSH::OutState::NEWKEYS_SENT;
    Receive("\x06" + SshString("ssh-userauth"));
    EXPECT_TRUE(state.serviceStarted);
    EXPECT_EQ(state.inState, SSH::InState::IN_SERVICE_STARTED);
    EXPECT_EQ(state.outState, SSH::OutState::OUT_SERVICE_STARTED);
    EXPECT_EQ(auth.begun, 1);

    // The connection layer waits for authentication; keep-alives of either
    // name are then answered with success and nothing else.
    const std::string keepAlive = "\x50" + SshString("keepalive@openssh.com") + "\x01";
    // Before authentication succeeds, a global request is a reason to disconnect.
    ExpectDisconnectCause(keepAlive, "received packet inappropriate for current authentication state");
    auth.Succeed();
    Sent().clear();
    Receive(keepAlive);
    Receive("\x50" + SshString("keepalive@reruvu.com") + "\x01");
    Receive("\x50" + SshString("other@example.com") + "\x01");
    Receive("\x50" + SshString("other@example.com") + std::string(1, '\0'));
    // Both keep-alive names get success (0x51). The other name gets failure (0x52) when it asks
    // for a reply and nothing when it does not, so there are three answers to four requests.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"\x51", "\x51", "\x52"}));

    // The peer's disconnect ends both directions and is recorded.
    Receive("\x01" + Uint32(11) + SshString("bye") + SshString("en"));
    EXPECT_EQ(state.inState, SSH::InState::IN_DISCONNECTED);
    EXPECT_EQ(state.outState, SSH::OutState::OUT_DISCONNECTED);
    const SSH::Manager::DisconnectRecord& record = manager.GetDisconnectRecord();
    EXPECT_EQ(record.origin, SSH::Manager::DISCONNECT_BY_PEER);
    EXPECT_EQ(record.reasonCode, 11u);
    EXPECT_EQ(record.description, "bye");
    EXPECT_EQ(record.languageTag, "en");
}

TEST_F(ManagerTest, MessagesReceivedDuringAReExchangeWaitForTheNewKeys)
{
    SshTest::ClientOptions smallQueue;
    smallQueue.maxQueuedBytes = 30;
    smallQueue.maxQueuedMessages = 2;
    SshTest::MemoryClient<UnitManager, SshTest::TestAuthenticator> small(smallQueue);
    small.auth.Succeed();
    const std::vector<std::string>& out = small.Sent();

    // kexCount 2 together with DOING_IN_KEX makes this a re-exchange, during which incoming
    // messages are held.
    small.state.kexCount = 2;
    small.state.inState = SSH::InState::DOING_IN_KEX;
    small.state.outState = SSH::OutState::OUT_SERVICE_STARTED;
    small.Receive("\x50" + SshString("keepalive@openssh.com") + "\x01");  // held
    small.Receive("\x08");                                                // answered now
    small.Receive("\x53");                                                // held, number 83
    // Sequence numbers run 0 for the held request, 1 for message 8, which is answered now, and 2
    // for the held 0x53. The held bytes are 27 for the request plus 1, so 28.
    EXPECT_EQ(out, (std::vector<std::string>{Unimplemented(1)}));
    EXPECT_TRUE(small.tracer.Has("Message queued for later processing - queued messages: 2, bytes: 28"));

    // Both directions settle: the held messages go in arrival order, with
    // their own sequence numbers.
    small.state.inState = SSH::InState::IN_SERVICE_STARTED;
    // An ignore message received after the state settles lets the held messages run: success for
    // the keep-alive, then unimplemented for number 2.
    small.Receive("\x02" + SshString(""));
    EXPECT_EQ(out, (std::vector<std::string>{Unimplemented(1), "\x51", Unimplemented(2)}));
    EXPECT_TRUE(small.tracer.Has("Processing queued message of type SSH_MSG_GLOBAL_REQUEST, size 27"));
    EXPECT_TRUE(small.tracer.Has("Remaining queued messages: 0, bytes: 0"));

    // The queue refuses more than its limits, 30 bytes and 2 messages,
    // checked before a message is added.
    auto expectOverflow = [&](const std::string& message, const std::string& what) {
        try {
            small.Receive(message);
            ADD_FAILURE() << "queue took too many " << what;
        } catch (const SSH::CauseToDisconnect& e) {
            EXPECT_EQ(e.Description(), "incoming message queue overflowed while waiting response to our key "
                                       "re-exchange request (too many " + what + ")");
        }
    };
    small.state.inState = SSH::InState::DOING_IN_KEX;
    // The check sees an empty queue, so this 31-byte message is taken. The next one then finds 31
    // bytes, over the limit of 30.
    small.Receive("\x53" + std::string(30, 'x'));
    expectOverflow("\x53", "bytes");
    small.state.inState = SSH::InState::IN_SERVICE_STARTED;
    // Draining the queue starts the message-count check from zero.
    small.Receive("\x02" + SshString(""));
    small.state.inState = SSH::InState::DOING_IN_KEX;
    // Counts of 0, 1 and 2 are not over the limit of 2, so three messages are taken. The fourth
    // finds 3.
    for (int i = 0; i < 3; ++i)
        small.Receive("\x53");
    expectOverflow("\x53", "messages");
}

TEST_F(ManagerTest, PadWithIgnoreHidesTheSizeOfTheSmallerPayload)
{
    state.outState = SSH::OutState::OUT_SERVICE_STARTED;
    struct Case
    {
        word32 actual, target;
        int ignorePayload;  // -1: nothing sent
    };
    // No ignore is sent when actual reaches the target, or when the gap of 1 is too small. A gap
    // of exactly 5 gives an ignore whose string is empty.
    for (const Case& c : {Case{300, 300, -1}, Case{400, 300, -1}, Case{299, 300, -1}, Case{295, 300, 5},
                          Case{10, 300, 272}, Case{100, 300, 184}}) {
        Sent().clear();
        manager.PadWithIgnore(c.actual, c.target);
        SCOPED_TRACE(std::to_string(c.actual) + " -> " + std::to_string(c.target));
        if (c.ignorePayload < 0) {
            EXPECT_TRUE(Sent().empty());
            continue;
        }
        ASSERT_EQ(Sent().size(), 1u);
        const std::string& ignore = Sent()[0];
        // The ignore payload is the type byte and the 4-byte string length, followed by
        // ignorePayload - 5 zero bytes.
        EXPECT_EQ(ignore, "\x02" + SshString(std::string(c.ignorePayload - 5, '\0')));
    }
}

TEST_F(ManagerTest, DisconnectIsSentOnceAndRecorded)
{
    state.outState = SSH::OutState::VERSION_SENT;
    manager.SendDisconnect(SSH::CauseToDisconnect(2, "padding too short"));
    // The second call sends nothing, and the record keeps the first reason, 2.
    manager.SendDisconnect(SSH::CauseToDisconnect(11, ""));
    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"\x01" + Uint32(2) + SshString("padding too short") + SshString("en")}));
    EXPECT_EQ(manager.GetDisconnectRecord().origin, SSH::Manager::DISCONNECT_BY_US);
    EXPECT_EQ(manager.GetDisconnectRecord().reasonCode, 2u);
    // Sending the disconnect also ends the incoming direction.
    EXPECT_EQ(state.inState, SSH::InState::IN_DISCONNECTED);
}
