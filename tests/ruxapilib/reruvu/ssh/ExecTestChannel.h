#pragma once

// A session channel that runs one command on a real server: "exec" once
// the channel is open, then standard output (hashed, it may be large),
// standard error and the exit status. What it learns lands in an
// ExecResult that outlives the channel; the channel layer destroys the
// channel when it is done.

#include "ruxapilib/reruvu/ssh/Channel.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <memory>
#include <set>
#include <string>

namespace SshTest {

struct ExecResult
{
    std::string openFailure;  // reason name and description when refused
    int execReply = -1;       // -1 none yet, 0 refused, 1 accepted
    long exitStatus = -1;
    CryptoPP::SHA256 stdoutHash;
    CryptoPP::lword stdoutBytes = 0;
    std::string stdoutStart;  // the first bytes, for messages and small outputs
    std::string stderrText;
    int eofs = 0;             // message ends seen by the sink
    int closes = 0;           // message series ends seen by the sink
    std::set<CryptoPP::word64> windowTargets;
    bool finished = false;    // the channel was removed

    std::string StdoutDigest()
    {
        CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
        stdoutHash.Final(digest);
        std::string hex;
        CryptoPP::ArraySource(digest, sizeof digest, true,
                              new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
        return hex;
    }
};

class ExecSink : public CryptoPP::Multichannel<CryptoPP::Sink>
{
public:
    explicit ExecSink(ExecResult& result) : m_result(result) {}

    size_t ChannelPut2(const std::string& channel, const CryptoPP::byte* data, size_t length, int messageEnd,
                       bool) override
    {
        if (channel.empty()) {
            m_result.stdoutHash.Update(data, length);
            m_result.stdoutBytes += length;
            const size_t keep = std::min<size_t>(length, 4096 - std::min<size_t>(4096, m_result.stdoutStart.size()));
            m_result.stdoutStart.append(reinterpret_cast<const char*>(data), keep);
        } else if (channel == std::string("\0\0\0\1", 4)) {
            m_result.stderrText.append(reinterpret_cast<const char*>(data), length);
        }
        if (messageEnd)
            ++m_result.eofs;
        return 0;
    }
    bool ChannelFlush(const std::string&, bool, int, bool) override { return false; }
    bool ChannelMessageSeriesEnd(const std::string&, int, bool) override
    {
        ++m_result.closes;
        return false;
    }

private:
    ExecResult& m_result;
};

class ExecTestChannel : public SSH::Channel
{
public:
    ExecTestChannel(SSH::Manager& manager, const std::string& command, std::shared_ptr<ExecResult> result)
        : Channel(manager, "session", true, 16384, 35840, 35840, 1.0),
          m_command(command),
          m_result(std::move(result)),
          m_sink(*m_result)
    {
    }
    ~ExecTestChannel() override { m_result->finished = true; }

    unsigned int GetMaxWaitObjectCount() const override { return 0; }
    void GetChannelWaitObjects(CryptoPP::WaitObjectContainer&, bool, CryptoPP::CallStack const&) override {}
    CryptoPP::BufferedTransformation& GetDataSink() override { return m_sink; }
    void OnChannelError(const std::exception*) override { MessageSeriesEnd(); }
    bool IsBusy() override { return false; }
    void FillOutput(CryptoPP::word32) override {}
    void ProcessChannel() override { m_result->windowTargets.insert(WindowTarget()); }

    void OnChannelOpenConfirmation(SSH::Manager& manager, CryptoPP::BufferedTransformation&,
                                   CryptoPP::BufferedTransformation& output) override
    {
        SSH::WriteByte(output, SSH::SSH_MSG_CHANNEL_REQUEST);
        SSH::WriteUint32(output, RemoteNumber());
        SSH::WriteString(output, "exec");
        SSH::WriteBoolean(output, true);
        SSH::WriteString(output, m_command);
        manager.EndMessage();
    }
    void OnChannelOpenFailure(SSH::Manager&, CryptoPP::word32 reasonCode, const std::string& description,
                              const std::string&) override
    {
        m_result->openFailure = SSH::OpenFailureReasonName(reasonCode) + ", " + description;
    }
    void OnChannelRequestReply(SSH::Manager&, bool success) override
    {
        if (m_result->execReply < 0)
            m_result->execReply = success ? 1 : 0;
    }
    bool HandleChannelRequest(SSH::Manager&, const std::string& requestType, bool,
                              CryptoPP::BufferedTransformation& packet, CryptoPP::BufferedTransformation&) override
    {
        if (requestType != "exit-status")
            return false;
        m_result->exitStatus = SSH::ReadUint32(packet);
        return true;
    }

private:
    std::string m_command;
    std::shared_ptr<ExecResult> m_result;
    ExecSink m_sink;
};

// Adds a channel for the command and sends its open request.
inline std::shared_ptr<ExecResult> StartExec(SSH::Manager& manager, const std::string& command)
{
    auto result = std::make_shared<ExecResult>();
    auto channel = std::make_unique<ExecTestChannel>(manager, command, result);
    ExecTestChannel& added = *channel;
    manager.AddChannel(std::move(channel));
    manager.SendChannelOpen(added);
    return result;
}

}  // namespace SshTest
