/*
 * Test doubles that drive the channel layer without a network. TestChannel overrides the channel's
 * hooks so a test can steer the answers through public fields and afterwards read back what the
 * manager did, while its RecordingSink captures what the channel delivers, split by channel name.
 * UnitManager builds the channels the peer opens through a factory the test supplies. ManagerTest
 * puts the connection into its service-started and authenticated state by setting the state fields
 * directly, then feeds server messages through Receive and reads what this side wrote from Sent;
 * OpenChannel leaves a confirmed channel whose remote number is 7 and an empty Sent list.
 */
#pragma once

// A channel and a data sink that record what the channel layer does to
// them, and a Manager fixture fed messages directly (MemoryClient.h).

#include "ruxapilib/reruvu/ssh/Channel.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "tests/ruxapilib/reruvu/ssh/MemoryClient.h"
#include "tests/ruxapilib/reruvu/ssh/SshTestUtil.h"
#include "tests/ruxapilib/reruvu/ssh/TransportTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace SshTest {

// Keeps what arrives per channel name; can refuse (block) or throw.
class RecordingSink : public CryptoPP::Multichannel<CryptoPP::Sink>
{
public:
    // The return is the count of bytes not taken: a blocked sink returns the whole length, or 1
    // for an empty put, so even a lone message end counts as blocked and must be offered again.
    size_t ChannelPut2(const std::string& channel, const CryptoPP::byte* data, size_t length, int messageEnd,
                       bool) override
    {
        if (throwOnPut)
            throw std::runtime_error("sink failed");
        if (blocked)
            return length ? length : 1;
        if (length) {
            // Bytes are appended under their channel name, "" for data and a four-byte type for
            // extended data, and each non-empty piece's length is logged in puts so tests can
            // check how deliveries were split.
            bytes[channel].append(reinterpret_cast<const char*>(data), length);
            puts.push_back(length);
        }
        if (messageEnd)
            ++messageEnds;
        return 0;
    }
    // Never reports itself blocked on a flush.
    bool ChannelFlush(const std::string&, bool, int, bool) override { return false; }
    bool ChannelMessageSeriesEnd(const std::string&, int, bool) override
    {
        // While blocked a series end is refused and not counted until it is offered again
        // unblocked.
        if (blocked)
            return true;
        ++seriesEnds;
        return false;
    }
    // Everything received on the data (empty) channel name.
    std::string Data() { return bytes[""]; }

    std::map<std::string, std::string> bytes;
    std::vector<size_t> puts;
    int messageEnds = 0;
    int seriesEnds = 0;
    bool blocked = false;
    bool throwOnPut = false;
};

class TestChannel : public SSH::Channel
{
public:
    // The default window 16384 and maximum packet 35840 are the values tests expect in the
    // confirmations this channel sends.
    explicit TestChannel(SSH::Manager& manager, CryptoPP::word32 initialWindow = 16384,
                         CryptoPP::word32 maxPacket = 35840, bool autoClose = true, unsigned int waitObjects = 1)
        : Channel(manager, "session", autoClose, initialWindow, maxPacket, maxPacket, 1.0),
          m_waitObjects(waitObjects)
    {
    }

    unsigned int GetMaxWaitObjectCount() const override { return m_waitObjects; }
    CryptoPP::BufferedTransformation& GetDataSink() override { return sink; }
    void OnChannelError(const std::exception* error) override
    {
        // A null error is recorded as "(unknown)".
        errors.push_back(error ? error->what() : "(unknown)");
    }
    bool IsBusy() override { return busy; }
    void FillOutput(CryptoPP::word32 room) override
    {
        // Sends at most room bytes of toFill as data and erases just those, so the rest waits for
        // a later call.
        const size_t n = std::min<size_t>(room, toFill.size());
        if (n)
            ChannelPut(std::string(), Bytes(toFill), n);
        toFill.erase(0, n);
    }
    void GetChannelWaitObjects(CryptoPP::WaitObjectContainer&, bool outputBlocked,
                               CryptoPP::CallStack const&) override
    {
        // Records that wait objects were asked for and whether output was reported blocked.
        collected = true;
        blocked = outputBlocked;
    }
    bool AcceptMaxPacketSize(CryptoPP::word32 maxPacketSize) override
    {
        // With acceptAnyMaxPacket the base's check is skipped, so a size it refuses, such as 0, is
        // accepted.
        return acceptAnyMaxPacket || Channel::AcceptMaxPacketSize(maxPacketSize);
    }
    bool OnOpenRequest(CryptoPP::BufferedTransformation& packet,
                       CryptoPP::BufferedTransformation& responseData) override
    {
        // -1 leaves the answer to the base; otherwise openResponse is written as the
        // confirmation's extra data, and the open is confirmed on 1 and left pending on 0.
        if (openAnswer < 0)
            return Channel::OnOpenRequest(packet, responseData);
        responseData.Put(Bytes(openResponse), openResponse.size());
        return openAnswer == 1;
    }
    // Asked while the open is pending; returning true lets a later output phase send the
    // confirmation.
    bool AcceptPendingOpen(CryptoPP::BufferedTransformation&) override { return acceptPending; }
    void OnChannelOpenConfirmation(CryptoPP::BufferedTransformation&,
                                   CryptoPP::BufferedTransformation&) override
    {
        ++confirmations;
    }
    void OnChannelOpenFailure(CryptoPP::word32 reason, const std::string& description,
                              const std::string& languageTag) override
    {
        // Formatted as reason, description and bracketed language: reason 2 with "no route" and
        // "en" gives "2 no route [en]", and empty texts give "1  []".
        const std::string text = std::to_string(reason) + " " + description + " [" + languageTag + "]";
        failures.push_back(text);
        if (failureLog)
            failureLog->push_back(text);
    }
    bool HandleChannelRequest(const std::string& requestType, bool,
                              CryptoPP::BufferedTransformation&, CryptoPP::BufferedTransformation&) override
    {
        requests.push_back(requestType);
        // Only a request named "ok" succeeds.
        return requestType == "ok";
    }
    void OnChannelRequestReply(bool success) override { replies.push_back(success); }
    ~TestChannel() override
    {
        // Lets a test learn of the destruction after the manager has freed the channel.
        if (destroyed)
            *destroyed = true;
    }

    using Channel::SetClosing;

    RecordingSink sink;
    std::vector<std::string> errors;
    std::vector<std::string> failures;
    std::vector<std::string> requests;
    std::vector<bool> replies;
    std::string toFill;
    int confirmations = 0;
    bool busy = false;
    bool collected = false;
    bool blocked = false;
    bool acceptAnyMaxPacket = false;
    bool acceptPending = false;
    // -1: the base's refusal; 0: pending; 1: confirmed.
    int openAnswer = 1;
    std::string openResponse;
    // Outlive the channel: set when it is destroyed, and its open failures.
    bool* destroyed = nullptr;
    std::vector<std::string>* failureLog = nullptr;

private:
    unsigned int m_waitObjects;
};

class FakeSinkInfo : public CryptoPP::NonblockingSinkInfo
{
public:
    // A fixed maximum of 4 << 20 bytes, 4 MiB; the current size and speed are whatever the test
    // stores.
    size_t GetMaxBufferSize() const override { return 4 << 20; }
    size_t GetCurrentBufferSize() const override { return buffered; }
    bool EofPending() const override { return false; }
    float ComputeCurrentSpeed() override { return speed; }
    float GetMaxObservedSpeed() const override { return speed; }
    float speed = 0;
    size_t buffered = 0;
};

// A manager whose peer-opened channels come from a test's factory.
class UnitManager : public TestManager
{
public:
    using TestManager::TestManager;
    using Manager::SetRateSource;

    // Called with the channel type the peer asks for; unset or returning null, the open is
    // refused, which Channel_test shows as reason 3.
    std::function<std::unique_ptr<SSH::Channel>(const std::string&)> incoming;
    // Counts the calls to OnConnectionActivity.
    int activity = 0;

protected:
    std::unique_ptr<SSH::Channel> CreateIncomingChannel(const std::string& type,
                                                        CryptoPP::BufferedTransformation&) override
    {
        return incoming ? incoming(type) : nullptr;
    }
    void OnConnectionActivity() override { ++activity; }
};

// The client engine fed a scripted server's messages, with no socket and
// no packet layer.
template <class TestAuthenticatorType>
class MemoryClientTest : public ::testing::Test, public MemoryClient<UnitManager, TestAuthenticatorType>
{
};

class ManagerTest : public MemoryClientTest<TestAuthenticator>
{
protected:
    // Receives a message that must end the connection with the description.
    void ExpectDisconnectCause(const std::string& message, const std::string& description)
    {
        // Receive must throw CauseToDisconnect; if it returns, the failure names the message by
        // its first byte, and any other exception escapes and fails the test.
        try {
            Receive(message);
            ADD_FAILURE() << "accepted: " << SSH::MessageName(CryptoPP::byte(message[0]));
        } catch (const SSH::CauseToDisconnect& e) {
            EXPECT_EQ(e.Description(), description);
        }
    }
    void StartService()
    {
        // Sets both directions' state directly, skipping key exchange and the service request.
        state.inState = SSH::InState::IN_SERVICE_STARTED;
        state.outState = SSH::OutState::OUT_SERVICE_STARTED;
    }
    // Service running and authenticated: the connection layer is open.
    void StartConnection()
    {
        StartService();
        auth.Succeed();
    }
    // A channel of this side, opened by the peer's confirmation with its
    // channel number 7, the window and maximum packet size given.
    TestChannel& OpenChannel(CryptoPP::word32 remoteWindow = 1 << 20, CryptoPP::word32 remoteMaxPacket = 32768,
                             CryptoPP::word32 initialWindow = 16384)
    {
        // The manager takes ownership; the returned reference stays valid only while the manager
        // keeps the channel.
        auto owned = std::make_unique<TestChannel>(manager, initialWindow);
        TestChannel& channel = *owned;
        const CryptoPP::word32 number = manager.AddChannel(std::move(owned));
        manager.SendChannelOpen(channel);
        // The confirmation names this side's number as recipient and 7 as the peer's own number;
        // the open sent just before is then cleared from Sent.
        Receive("\x5b" + Uint32(number) + Uint32(7) + Uint32(remoteWindow) + Uint32(remoteMaxPacket));
        Sent().clear();
        return channel;
    }
    // A message the peer sends on channel local.
    static std::string ToChannel(CryptoPP::byte number, CryptoPP::word32 local, const std::string& rest = "")
    {
        // One byte of message number, then the recipient channel as a 32-bit number, then the
        // message's remaining fields.
        return std::string(1, char(number)) + Uint32(local) + rest;
    }
};

}  // namespace SshTest
