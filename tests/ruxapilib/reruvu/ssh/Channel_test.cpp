// Channels driven message by message through a Manager without a socket:
// opening both ways, flow control, delivery to the data sink, requests,
// closing and the output phase.

#include "ruxapilib/reruvu/ssh/Channel.h"

#include "tests/ruxapilib/reruvu/ssh/ChannelTestUtil.h"

#include <gtest/gtest.h>


using CryptoPP::word32;
using SSH::Channel;
using SshTest::Bytes;
using SshTest::SshString;
using SshTest::TestChannel;
using SshTest::Uint32;

namespace {

// Four bytes holding extended data type 1: the sink receives such data under this channel name,
// and ChannelPut on it sends extended data of type 1.
const std::string kStderr("\0\0\0\1", 4);

class ChannelTest : public SshTest::ManagerTest
{
protected:
    // Every test starts with the connection layer open.
    ChannelTest() { StartConnection(); }

    // Message 94 carries channel data and 95 extended data with its type; both wrap the bytes as
    // an SSH string.
    static std::string Data(word32 local, const std::string& bytes) { return ToChannel(94, local, SshString(bytes)); }
    static std::string ExtendedData(word32 local, word32 type, const std::string& bytes)
    {
        return ToChannel(95, local, Uint32(type) + SshString(bytes));
    }
    // What this side sends on the peer's channel 7.
    static std::string To7(CryptoPP::byte number, const std::string& rest = "")
    {
        // Messages this side sends carry the peer's channel number 7 that OpenChannel's
        // confirmation gave.
        return std::string(1, char(number)) + Uint32(7) + rest;
    }
    // A channel of this side, added and its open sent, not yet answered.
    TestChannel& AddAndSendOpen(bool* destroyed = nullptr, std::vector<std::string>* failureLog = nullptr)
    {
        // The test keeps only a reference; destroyed and failureLog let it see the channel's end
        // after the manager frees it.
        auto owned = std::make_unique<TestChannel>(manager);
        TestChannel& channel = *owned;
        channel.destroyed = destroyed;
        channel.failureLog = failureLog;
        manager.AddChannel(std::move(owned));
        manager.SendChannelOpen(channel);
        return channel;
    }
    // The messages of one output phase.
    std::vector<std::string> OutputPhase()
    {
        // Clears Sent, runs one pass of channel processing and returns only what that pass sent.
        Sent().clear();
        manager.ProcessChannels();
        return Sent();
    }
};

}  // namespace

TEST_F(ChannelTest, OpensFromThisSideAndSendsQueuedDataOnceOpen)
{
    auto owned = std::make_unique<TestChannel>(manager, 16384, 200000);
    TestChannel& channel = *owned;
    // The first channel added gets number 0.
    ASSERT_EQ(manager.AddChannel(std::move(owned)), 0u);
    manager.SendChannelOpen(channel);
    // The open asks for a maximum packet of 130048 although the channel was built with 200000.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"\x5a" + SshString("session") + Uint32(0) + Uint32(16384)
                                                + Uint32(130048)}));
    EXPECT_EQ(channel.GetState(), Channel::CHANNEL_OPEN_SENT);

    // Data queued before the confirmation waits for it.
    channel.Put(Bytes("hello"), 5);
    EXPECT_TRUE(OutputPhase().empty());

    // The peer's window and maximum packet size bound what is sent.
    Receive("\x5b" + Uint32(0) + Uint32(7) + Uint32(1000) + Uint32(3));
    EXPECT_EQ(channel.GetState(), Channel::CHANNEL_OPEN);
    EXPECT_EQ(channel.confirmations, 1);
    EXPECT_EQ(channel.RemoteNumber(), 7u);
    EXPECT_EQ(channel.SendMaxPacket(), 3u);
    // A maximum packet of 3 splits "hello" into "hel" and "lo", and the window drops by 5, from
    // 1000 to 995.
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(94, SshString("hel")), To7(94, SshString("lo"))}));
    EXPECT_EQ(channel.RemoteWindow(), 995u);

    // A second confirmation for the now open channel ends the connection.
    ExpectDisconnectCause("\x5b" + Uint32(0) + Uint32(7) + Uint32(1000) + Uint32(3),
                          "unexpected channel open confirmation message");
}

TEST_F(ChannelTest, FailedOpensRemoveTheChannelAndAnUnusableConfirmationEndsTheConnection)
{
    bool destroyed[2] = {false, false};
    std::vector<std::string> failures;
    // Channels 0 and 1 share one failure log; the third, number 2, is kept for the confirmation
    // below.
    AddAndSendOpen(&destroyed[0], &failures);
    AddAndSendOpen(&destroyed[1], &failures);
    TestChannel& third = AddAndSendOpen();

    // Old servers leave out the texts.
    Receive("\x5c" + Uint32(0) + Uint32(2) + SshString("no route") + SshString("en"));
    Receive("\x5c" + Uint32(1) + Uint32(1));
    // Without texts the failure reads "1  []": the reason, an empty description and an empty
    // language tag.
    EXPECT_EQ(failures, (std::vector<std::string>{"2 no route [en]", "1  []"}));
    EXPECT_TRUE(destroyed[0] && destroyed[1]);
    // Both failed channels were destroyed, leaving only the third.
    EXPECT_EQ(manager.GetChannelCount(), 1u);

    // Numbers of removed channels are reused; the peer must not answer twice.
    EXPECT_EQ(manager.AddChannel(std::make_unique<TestChannel>(manager)), 0u);
    // Channel 0 is now the new channel, which never sent an open, so a failure for it is
    // unexpected.
    ExpectDisconnectCause("\x5c" + Uint32(0) + Uint32(2), "unexpected channel open failure message");

    // A maximum packet size of 0 cannot carry data.
    try {
        // This confirmation for channel 2 throws ChannelOpenFailure with reason 1 rather than
        // CauseToDisconnect, and the channel stays unopened.
        Receive("\x5b" + Uint32(2) + Uint32(7) + Uint32(1000) + Uint32(0));
        ADD_FAILURE() << "accepted a maximum packet size of 0";
    } catch (const SSH::ChannelOpenFailure& e) {
        EXPECT_EQ(e.ReasonCode(), 1u);
        EXPECT_STREQ(e.what(), "SSH: channel open failure: invalid max packet size");
    }
    EXPECT_FALSE(third.IsOpen());
}

TEST_F(ChannelTest, ThePeersOpenRequestsAreConfirmedLeftPendingOrRefused)
{
    // Every refusal goes to the peer's channel 9 named in the open below.
    const std::string refusal = "\x5c" + Uint32(9);
    struct Case
    {
        const char* name;
        int openAnswer;          // TestChannel::openAnswer; 2: no channel at all
        unsigned int waitObjects;
        word32 peerMaxPacket;
        std::string reply;       // after "recipient 9"
        std::string hookFailure; // what the channel's own failure hook heard
    };
    const Case cases[] = {
        {"no channel for the type", 2, 1, 32768,
         Uint32(3) + SshString("channel type not supported") + SshString("en"), ""},
        {"the base refuses", -1, 1, 32768, Uint32(3) + SshString("") + SshString("en"), ""},
        {"too many wait objects", 1, 5000, 32768,
         Uint32(4) + SshString("number of synchronization objects exceeds supported limit") + SshString("en"),
         "4 number of synchronization objects exceeds supported limit []"},
        {"maximum packet size 0", 1, 1, 0, Uint32(1) + SshString("invalid max packet size") + SshString("en"),
         "1 invalid max packet size []"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool destroyed = false;
        std::vector<std::string> failures;
        // A fresh factory per case: case 2 makes no channel, and each other case gives a
        // TestChannel that records its destruction and open failures.
        manager.incoming = [&](const std::string& type) -> std::unique_ptr<Channel> {
            EXPECT_EQ(type, "x11");
            if (c.openAnswer == 2)
                return nullptr;
            auto channel = std::make_unique<TestChannel>(manager, 16384, 35840, true, c.waitObjects);
            channel->openAnswer = c.openAnswer;
            channel->destroyed = &destroyed;
            channel->failureLog = &failures;
            return channel;
        };
        Sent().clear();
        // The peer opens an x11 channel as its channel 9, with window 100 and the case's maximum
        // packet.
        Receive("\x5a" + SshString("x11") + Uint32(9) + Uint32(100) + Uint32(c.peerMaxPacket));
        EXPECT_EQ(Sent(), (std::vector<std::string>{refusal + c.reply}));
        // Every channel the factory made is destroyed by the refusal; in the null case there is
        // none.
        EXPECT_EQ(destroyed, c.openAnswer != 2);
        // The channel's failure hook is called in the wait-object and packet-size cases but not
        // when the base refuses, and it gets an empty language tag while the reply on the wire
        // carries "en".
        EXPECT_EQ(failures, c.hookFailure.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.hookFailure});
        EXPECT_EQ(manager.GetChannelCount(), 0u);
    }

    // Confirmed at once, with the channel's own confirmation data.
    TestChannel* accepted = nullptr;
    manager.incoming = [&](const std::string&) -> std::unique_ptr<Channel> {
        auto channel = std::make_unique<TestChannel>(manager);
        channel->openResponse = "xy";
        accepted = channel.get();
        return channel;
    };
    Sent().clear();
    Receive("\x5a" + SshString("x11") + Uint32(9) + Uint32(100) + Uint32(50));
    // Recipient 9, this side's number 0, window 16384 and maximum packet 35840, followed by the
    // channel's "xy".
    EXPECT_EQ(Sent(), (std::vector<std::string>{"\x5b" + Uint32(9) + Uint32(0) + Uint32(16384) + Uint32(35840)
                                                + "xy"}));
    ASSERT_TRUE(accepted && accepted->IsOpen());
    // The peer's window 100 and maximum packet 50 from its open now bound what this side sends.
    EXPECT_EQ(accepted->RemoteWindow(), 100u);
    EXPECT_EQ(accepted->SendMaxPacket(), 50u);

    // Left pending, then confirmed by a later output phase.
    manager.incoming = [&](const std::string&) -> std::unique_ptr<Channel> {
        auto channel = std::make_unique<TestChannel>(manager);
        channel->openAnswer = 0;
        accepted = channel.get();
        return channel;
    };
    Sent().clear();
    // The pending open is for the peer's channel 10; its local number is 1 because the confirmed
    // channel still holds 0.
    Receive("\x5a" + SshString("x11") + Uint32(10) + Uint32(100) + Uint32(50));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(accepted->GetState(), Channel::CHANNEL_OPEN_RECEIVED);
    // Nothing is sent while acceptPending is false; the first output phase after it turns true
    // sends the confirmation.
    EXPECT_TRUE(OutputPhase().empty());
    accepted->acceptPending = true;
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{"\x5b" + Uint32(10) + Uint32(1) + Uint32(16384)
                                                       + Uint32(35840)}));
    EXPECT_TRUE(accepted->IsOpen());
}

TEST_F(ChannelTest, ReceivedDataFillsTheWindowAndReachesTheSinkByKind)
{
    TestChannel& channel = OpenChannel();
    // The data claims 10 bytes but carries only 3.
    ExpectDisconnectCause(ToChannel(94, 0, Uint32(10) + "abc"), "unexpected end of packet");

    // While the sink takes nothing, data of one kind gathers into one piece;
    // data and extended data stay apart.
    channel.sink.blocked = true;
    for (const std::string& message : {Data(0, "ab"), Data(0, "cd"), ExtendedData(0, 1, "ERR"), Data(0, "ef")})
        Receive(message);
    EXPECT_TRUE(channel.sink.puts.empty());
    channel.sink.blocked = false;
    manager.ProcessChannels();
    // After unblocking, one pass delivers "abcd" (4), "ERR" (3) and "ef" (2): adjacent data of one
    // kind were merged, and the order between kinds was kept.
    EXPECT_EQ(channel.sink.puts, (std::vector<size_t>{4, 3, 2}));
    EXPECT_EQ(channel.sink.Data(), "abcdef");
    EXPECT_EQ(channel.sink.bytes[kStderr], "ERR");

    // Exactly the window is accepted; one byte more is not.
    const word32 window = channel.LocalWindow();
    Receive(Data(0, std::string(window, 'w')));
    EXPECT_EQ(channel.LocalWindow(), 0u);
    ExpectDisconnectCause(Data(0, "!"), "data exceeds window size");
}

TEST_F(ChannelTest, DeliveryIsLimitedPerPassAndStopsWhenTheSinkFails)
{
    // A local initial window of 65536, so the 40000 bytes fit in one message.
    TestChannel& channel = OpenChannel(1 << 20, 32768, 65536);
    Receive(Data(0, std::string(40000, 'd')));
    // Up to 16384 bytes reach the sink as the data arrives and each pass adds up to 16384 more:
    // 16384, then 32768, then all 40000 after the second pass.
    for (size_t expected : {16384, 32768, 40000}) {
        EXPECT_EQ(channel.sink.Data().size(), expected);
        EXPECT_EQ(channel.DeliveryPending(), expected < 40000);
        manager.ProcessChannels();
    }
    // No single put went above 16384 bytes.
    for (size_t put : channel.sink.puts)
        EXPECT_LE(put, 16384u);

    // A sink that throws gives the channel up: the error is reported, later
    // data is dropped, the window stays shut and no signal follows.
    channel.sink.throwOnPut = true;
    Receive(Data(0, "lost"));
    EXPECT_EQ(channel.errors, (std::vector<std::string>{"sink failed"}));
    EXPECT_TRUE(channel.IsClosing());
    channel.sink.throwOnPut = false;
    Receive(Data(0, "dropped"));
    // The peer's EOF after the failure produces no message end in the sink.
    Receive(ToChannel(96, 0));
    EXPECT_TRUE(OutputPhase().empty());
    EXPECT_EQ(channel.sink.Data().size(), 40000u);
    // Dropped data is not kept waiting either.
    EXPECT_EQ(channel.ReceivedPending(), 0u);
    EXPECT_EQ(channel.sink.messageEnds, 0);
}

TEST_F(ChannelTest, TheReceiveWindowDoublesWhileTheSinkKeepsUpAndHalvesWhenItLags)
{
    TestChannel& channel = OpenChannel();
    // 8192 bytes is exactly half of the 16384 window, which does not yet bring a window adjust.
    Receive(Data(0, std::string(8192, 'a')));
    EXPECT_TRUE(OutputPhase().empty());
    Receive(Data(0, "a"));
    // One byte more passes half: the target doubles to 32768, and the adjust is 32768 minus the
    // 8191 bytes left, 24577.
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(93, Uint32(24577))}));
    EXPECT_EQ(channel.WindowTarget(), 32768u);
    EXPECT_EQ(channel.LocalWindow(), 32768u);

    // Every replenishment doubles the target, up to 1 MiB; it comes once
    // the sink has taken more than half of the window.
    for (word32 target = 65536; target <= 2 * 1048576; target *= 2) {
        // Each round uses just over half the window; on the first, 16385 of 32768, leaving 16383,
        // so the adjust is 65536 - 16383 = 49153.
        const word32 used = channel.LocalWindow() / 2 + 1;
        const word32 windowLeft = channel.LocalWindow() - used;
        Sent().clear();
        for (word32 left = used; left;) {
            // Sent in pieces of at most 32768 bytes, within the 35840 maximum packet the channel
            // advertised.
            const word32 n = std::min<word32>(left, 32768);
            Receive(Data(0, std::string(n, 'a')));
            left -= n;
        }
        // Delivery is spread over passes, so this runs until nothing waits for the sink.
        do
            manager.ProcessChannels();
        while (channel.DeliveryPending());
        // Rounds go on to a target of 2 MiB, so the last round checks that the target stays at 1
        // MiB.
        const word32 expected = std::min<word32>(target, 1048576);
        EXPECT_EQ(Sent(), (std::vector<std::string>{To7(93, Uint32(expected - windowLeft))})) << target;
        EXPECT_EQ(channel.WindowTarget(), expected);
        EXPECT_EQ(channel.LocalWindow(), expected);
    }
}

TEST_F(ChannelTest, TheReceiveWindowHalvesWhileMuchWaitsForTheSink)
{
    // A local window of 131072 at the start.
    TestChannel& channel = OpenChannel(1 << 20, 32768, 131072);
    // Five messages of 14000 bytes, 70000 in all, reach the sink; the three sent after it blocks,
    // 42000 bytes, wait.
    for (int i = 0; i < 5; ++i)
        Receive(Data(0, std::string(14000, 'a')));
    channel.sink.blocked = true;
    for (int i = 0; i < 3; ++i)
        Receive(Data(0, std::string(14000, 'b')));
    // 42000 bytes wait, 19072 of window are left: a quarter of the old
    // target is not enough, half of it is the new one.
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(93, Uint32(65536 - 61072))}));
    EXPECT_EQ(channel.WindowTarget(), 65536u);
}

TEST_F(ChannelTest, DataAfterThePeersEofChangesNothing)
{
    TestChannel& channel = OpenChannel();
    Receive(Data(0, "before"));
    Receive(ToChannel(96, 0));
    // The peer's EOF reaches the sink as one message end.
    EXPECT_EQ(channel.sink.messageEnds, 1);
    const word32 window = channel.LocalWindow();
    Receive(Data(0, "after"));
    Receive(ExtendedData(0, 1, "after"));
    // Data after EOF uses no window and never reaches the sink.
    EXPECT_EQ(channel.LocalWindow(), window);
    EXPECT_EQ(channel.sink.Data(), "before");
    EXPECT_TRUE(channel.sink.bytes[kStderr].empty());
    // A second EOF from the peer ends the connection.
    ExpectDisconnectCause(ToChannel(96, 0), "unexpected channel eof message");
}

TEST_F(ChannelTest, APeerCloseWithoutEofIsAnsweredWithCloseAndTheChannelGoes)
{
    struct Case
    {
        // Whether this side queued its own EOF before the peer's close arrives.
        bool eofQueued;
        std::vector<std::string> answer;
    };
    const Case cases[] = {
        {false, {To7(94, SshString("0123456789")), To7(97)}},
        {true, {To7(94, SshString("0123456789")), To7(96), To7(97)}},
    };
    for (const Case& c : cases) {
        bool destroyed = false;
        // The peer's window is only 10 bytes.
        TestChannel& channel = OpenChannel(10);
        channel.destroyed = &destroyed;
        // More than the peer's window is queued; the rest is dropped.
        channel.Put(Bytes("0123456789ABCDEF"), 16);
        if (c.eofQueued)
            channel.MessageEnd();
        // Data, then CLOSE without an EOF from the peer; the sink still gets one message end and
        // one series end.
        Receive(Data(0, "out"));
        Receive(ToChannel(97, 0));
        EXPECT_EQ(channel.sink.Data(), "out");
        EXPECT_EQ(channel.sink.messageEnds, 1);
        EXPECT_EQ(channel.sink.seriesEnds, 1);
        // After the peer's CLOSE, a channel request on it ends the connection.
        ExpectDisconnectCause(ToChannel(98, 0, SshString("ok") + '\1'), "unexpected channel request");
        // One pass sends the 10 bytes the window allows, the queued EOF if any, and CLOSE, then
        // removes the channel; the other 6 bytes are never sent.
        EXPECT_EQ(OutputPhase(), c.answer);
        EXPECT_TRUE(destroyed);
        // Number 0 is free again, so the second case's OpenChannel gets 0 as well.
        EXPECT_EQ(manager.GetChannel(0), nullptr);
    }
}

TEST_F(ChannelTest, ABusyChannelStaysUntilItIsDone)
{
    TestChannel& channel = OpenChannel();
    channel.busy = true;
    Receive(ToChannel(97, 0));
    // The CLOSE answer goes out, but a busy channel stays in the manager.
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(97)}));
    EXPECT_EQ(manager.GetChannel(0), &channel);
    channel.busy = false;
    // Once no longer busy, the next pass removes it without sending anything.
    EXPECT_TRUE(OutputPhase().empty());
    EXPECT_EQ(manager.GetChannel(0), nullptr);
}

TEST_F(ChannelTest, ChannelRequestsAreAnsweredWhenAskedAndWhileOpen)
{
    TestChannel& channel = OpenChannel();
    // Want-reply is the trailing byte: "ok" gets success (99), "nope" failure (100), and the
    // third, without want-reply, gets no answer though it still reaches the channel.
    Receive(ToChannel(98, 0, SshString("ok") + '\1'));
    Receive(ToChannel(98, 0, SshString("nope") + '\1'));
    Receive(ToChannel(98, 0, SshString("ok") + '\0'));
    EXPECT_EQ(Sent(), (std::vector<std::string>{To7(99), To7(100)}));
    EXPECT_EQ(channel.requests, (std::vector<std::string>{"ok", "nope", "ok"}));

    Receive(ToChannel(99, 0));
    Receive(ToChannel(100, 0));
    // Replies to this side's requests reach OnChannelRequestReply in the order they arrive.
    EXPECT_EQ(channel.replies, (std::vector<bool>{true, false}));

    // Once this side's CLOSE is out nothing more is said on the channel.
    channel.CloseNow();
    Sent().clear();
    Receive(ToChannel(98, 0, SshString("ok") + '\1'));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ChannelTest, MessagesTheChannelsStateDoesNotAllowEndTheConnection)
{
    AddAndSendOpen();                     // channel 0: open request sent
    OpenChannel();                        // channel 1
    // Channel 1 has now had the peer's EOF, so a second one is out of order.
    Receive(ToChannel(96, 1));
    const struct
    {
        std::string message;
        const char* description;
    } cases[] = {
        {ToChannel(91, 1, Uint32(7) + Uint32(1) + Uint32(1)), "unexpected channel open confirmation message"},
        {ToChannel(92, 1, Uint32(1)), "unexpected channel open failure message"},
        {ToChannel(93, 0, Uint32(1)), "unexpected channel window adjust message"},
        {Data(0, "x"), "unexpected channel data message"},
        {ExtendedData(0, 1, "x"), "unexpected channel extended data message"},
        {ToChannel(96, 0), "unexpected channel eof message"},
        {ToChannel(96, 1), "unexpected channel eof message"},
        {ToChannel(97, 0), "unexpected channel close message"},
        {ToChannel(98, 0, SshString("ok") + '\0'), "unexpected channel request"},
        {ToChannel(99, 0), "unexpected channel request success/failure message"},
        {ToChannel(100, 0), "unexpected channel request success/failure message"},
        {Data(9, "x"), "unrecognized channel number in SSH_MSG_CHANNEL_DATA"},
        {ToChannel(93, 1), "unexpected end of packet"},
    };
    // Each message is wrong for its channel's state, for an unknown channel number or for its
    // length, and must end the connection with its description.
    for (const auto& c : cases)
        ExpectDisconnectCause(c.message, c.description);

    // A channel open before the user is authenticated.
    SshTest::MemoryClient<SshTest::UnitManager, SshTest::TestAuthenticator> early;
    early.state.inState = SSH::InState::IN_SERVICE_STARTED;
    early.state.outState = SSH::OutState::OUT_SERVICE_STARTED;
    try {
        early.Receive("\x5a" + SshString("session") + Uint32(9) + Uint32(1) + Uint32(1));
        ADD_FAILURE() << "channel open accepted before authentication";
    } catch (const SSH::CauseToDisconnect& e) {
        EXPECT_EQ(e.Description(), "received packet inappropriate for current authentication state");
    }
}

TEST_F(ChannelTest, QueuedDataIsSentWithinWindowAndPacketSizeAndEofComesLast)
{
    // Peer window 70000 and peer maximum packet 32768.
    TestChannel& channel = OpenChannel(70000, 32768);
    const std::string data(100000, 'q');
    channel.Put(Bytes(data), data.size());
    channel.MessageEnd();
    // The flush sends as far as the window allows, 32768 + 32768 + 4464 = 70000 bytes, leaving
    // 30000 bytes and the EOF queued.
    channel.Flush(true);
    EXPECT_EQ(Sent(), (std::vector<std::string>{To7(94, SshString(std::string(32768, 'q'))),
                                                To7(94, SshString(std::string(32768, 'q'))),
                                                To7(94, SshString(std::string(4464, 'q')))}));
    EXPECT_EQ(channel.RemoteWindow(), 0u);
    // Nothing may go until the window opens; the loop need not spin for it.
    EXPECT_EQ(channel.GetSendPriority(manager.GetChunkLimit()), 0);

    // The output phase sends one chunk at a time, EOF after the last.
    Receive(ToChannel(93, 0, Uint32(100000)));
    // The adjust of 100000 above opens the window for the remaining 30000 bytes.
    Sent().clear();
    size_t total = 0;
    // Bounded at 100 passes so the loop ends even if EOF never goes out.
    for (int pass = 0; pass < 100 && !channel.EofSent(); ++pass) {
        manager.ProcessChannels();
        for (const std::string& message : Sent()) {
            if (message[0] == 94) {
                // Nine bytes of each data message are the type byte, the recipient and the length;
                // the rest is payload, never more than the chunk limit per pass.
                EXPECT_LE(message.size() - 9, manager.GetChunkLimit());
                total += message.size() - 9;
            }
        }
        // Sent is kept after the pass that sent EOF, so its last message can be checked below.
        if (!channel.EofSent())
            Sent().clear();
    }
    // Only the 30000 bytes beyond the first window went out in the output phases.
    EXPECT_EQ(total, 100000u - 70000u);
    EXPECT_EQ(Sent().back(), To7(96));
}

TEST_F(ChannelTest, ApplicationWritesAfterEofOrCloseOrOnBadNamesAreRefused)
{
    TestChannel& channel = OpenChannel();
    // Returns the text of an InvalidArgument thrown by the put, or an empty string when none is
    // thrown.
    auto refusal = [&](const std::string& name, size_t length) -> std::string {
        try {
            channel.ChannelPut2(name, Bytes("abc"), length, 0, true);
        } catch (const CryptoPP::InvalidArgument& e) {
            return e.what();
        }
        return "";
    };
    EXPECT_EQ(refusal("abc", 3), "Channel put - invalid channel string");
    // An unknown channel name passes when no bytes come with it.
    EXPECT_EQ(refusal("abc", 0), "");
    channel.ChannelPut(kStderr, Bytes("err"), 3);
    channel.MessageEnd();
    // MessageEnd queued EOF and MessageSeriesEnd then queues CLOSE; after each, data is refused
    // with the matching text, while an empty put still passes.
    EXPECT_EQ(refusal("", 1), "Channel put - cannot accept data after EOF has already been queued");
    channel.MessageSeriesEnd();
    EXPECT_EQ(refusal("", 1), "Channel put - cannot accept data after CLOSE has already been queued");
    EXPECT_NO_THROW(channel.ChannelPut2("", nullptr, 0, -1, true));

    // The stderr bytes go as extended data of type 1, then EOF and CLOSE, all in one pass.
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(95, Uint32(1) + SshString("err")), To7(96), To7(97)}));
}

TEST_F(ChannelTest, OneChannelSendsPerPassAndTheSmallerAmountGoesFirst)
{
    TestChannel& bulk = OpenChannel();
    TestChannel& small = OpenChannel();
    bulk.Put(Bytes(std::string(8000, 'b')), 8000);
    small.Put(Bytes("s"), 1);
    // One pass sends for one channel only, and the 1-byte queue goes before the 8000-byte one
    // although its channel was opened later.
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(94, SshString("s"))}));
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(94, SshString(std::string(8000, 'b')))}));
    // Both queues are now empty.
    EXPECT_TRUE(OutputPhase().empty());

    // Equal amounts queued within the same millisecond weigh the same; the
    // lower channel number goes first (it also waited no shorter).
    bulk.Put(Bytes("b"), 1);
    small.Put(Bytes("s"), 1);
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(94, SshString("b"))}));
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(94, SshString("s"))}));
}

TEST_F(ChannelTest, ClosingBeforeTheChannelOpensSendsCloseOnceItDoes)
{
    TestChannel& channel = AddAndSendOpen();
    // CloseNow before the peer's confirmation sends nothing yet.
    channel.CloseNow();
    Sent().clear();
    EXPECT_TRUE(OutputPhase().empty());
    Receive("\x5b" + Uint32(0) + Uint32(7) + Uint32(100) + Uint32(100));
    // The CLOSE goes out in the first pass after the confirmation.
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(97)}));
    EXPECT_TRUE(channel.CloseSent());
}

TEST_F(ChannelTest, AutoCloseFollowsOwnEofAndThePeers)
{
    TestChannel& channel = OpenChannel();
    // autoClose is true by default in TestChannel.
    channel.MessageEnd();
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(96)}));
    Receive(ToChannel(96, 0));
    // Own EOF sent and the peer's received: CLOSE follows without being asked for.
    EXPECT_EQ(OutputPhase(), (std::vector<std::string>{To7(97)}));
    Receive(ToChannel(97, 0));
    EXPECT_TRUE(OutputPhase().empty());
    // The peer's CLOSE answers ours, and the channel is removed with nothing more sent.
    EXPECT_EQ(manager.GetChannelCount(), 0u);
}
