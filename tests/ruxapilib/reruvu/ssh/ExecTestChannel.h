#pragma once

// A session channel that runs one command on a real server: "exec" once
// the channel is open, optionally standard input (pseudo-random bytes,
// hashed, then EOF), then standard output (hashed, it may be large),
// standard error and the exit status. What it learns lands in an
// ExecResult that outlives the channel; the channel layer destroys the
// channel when it is done.

#include "ruxapilib/reruvu/ssh/Channel.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

#include <cryptopp/hex.h>
#include <cryptopp/sha.h>

#include <algorithm>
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
    CryptoPP::SHA256 stdinHash;
    CryptoPP::lword stdinBytes = 0;
    std::string stdoutStart;  // the first bytes, for messages and small outputs
    std::string stderrText;
    int eofs = 0;             // message ends seen by the sink
    int closes = 0;           // message series ends seen by the sink
    std::set<CryptoPP::word64> windowTargets;
    bool finished = false;    // the channel was removed

    std::string StdoutDigest() { return Digest(stdoutHash); }
    std::string StdinDigest() { return Digest(stdinHash); }

    static std::string Digest(CryptoPP::SHA256& hash)
    {
        CryptoPP::byte digest[CryptoPP::SHA256::DIGESTSIZE];
        hash.Final(digest);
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
    ExecTestChannel(SSH::Manager& manager, const std::string& command, std::shared_ptr<ExecResult> result,
                    CryptoPP::lword stdinBytes = 0)
        : Channel(manager, "session", true, 16384, 35840, 35840, 1.0),
          m_command(command),
          m_result(std::move(result)),
          m_sink(*m_result),
          m_stdinLeft(stdinBytes)
    {
    }
    ~ExecTestChannel() override { m_result->finished = true; }

    unsigned int GetMaxWaitObjectCount() const override { return 0; }
    void GetChannelWaitObjects(CryptoPP::WaitObjectContainer& container, bool outputBlocked,
                               CryptoPP::CallStack const& callStack) override
    {
        if (IsOpen() && m_stdinLeft != 0 && !outputBlocked)
            container.SetNoWait(CryptoPP::CallStack("ExecTestChannel - more input", &callStack));
    }
    CryptoPP::BufferedTransformation& GetDataSink() override { return m_sink; }
    void OnChannelError(const std::exception*) override { MessageSeriesEnd(); }
    bool IsBusy() override { return false; }
    // Standard input, when there is any: as much as the window takes, then EOF.
    void FillOutput(CryptoPP::word32 room) override
    {
        if (!IsOpen() || m_stdinLeft == 0)
            return;
        std::string chunk(static_cast<size_t>(std::min<CryptoPP::lword>(room, m_stdinLeft)), '\0');
        for (char& c : chunk) {
            // xorshift64: cheap bytes that no compressor or alignment flatters
            m_state ^= m_state << 13;
            m_state ^= m_state >> 7;
            m_state ^= m_state << 17;
            c = static_cast<char>(m_state >> 24);
        }
        Put(reinterpret_cast<const CryptoPP::byte*>(chunk.data()), chunk.size());
        m_result->stdinHash.Update(reinterpret_cast<const CryptoPP::byte*>(chunk.data()), chunk.size());
        m_result->stdinBytes += chunk.size();
        m_stdinLeft -= chunk.size();
        if (m_stdinLeft == 0)
            MessageEnd();
    }
    void ProcessChannel() override { m_result->windowTargets.insert(WindowTarget()); }

    void OnChannelOpenConfirmation(CryptoPP::BufferedTransformation&,
                                   CryptoPP::BufferedTransformation& output) override
    {
        SSH::WriteByte(output, SSH::SSH_MSG_CHANNEL_REQUEST);
        SSH::WriteUint32(output, RemoteNumber());
        SSH::WriteString(output, "exec");
        SSH::WriteBoolean(output, true);
        SSH::WriteString(output, m_command);
        GetManager().EndMessage();
    }
    void OnChannelOpenFailure(CryptoPP::word32 reasonCode, const std::string& description,
                              const std::string&) override
    {
        m_result->openFailure = SSH::OpenFailureReasonName(reasonCode) + ", " + description;
    }
    void OnChannelRequestReply(bool success) override
    {
        if (m_result->execReply < 0)
            m_result->execReply = success ? 1 : 0;
    }
    bool HandleChannelRequest(const std::string& requestType, bool,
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
    CryptoPP::lword m_stdinLeft;
    CryptoPP::word64 m_state = 0x9e3779b97f4a7c15ull;
};

// Adds a channel for the command and sends its open request; stdinBytes
// of input follow once it is open.
inline std::shared_ptr<ExecResult> StartExec(SSH::Manager& manager, const std::string& command,
                                             CryptoPP::lword stdinBytes = 0)
{
    auto result = std::make_shared<ExecResult>();
    auto channel = std::make_unique<ExecTestChannel>(manager, command, result, stdinBytes);
    ExecTestChannel& added = *channel;
    manager.AddChannel(std::move(channel));
    manager.SendChannelOpen(added);
    return result;
}

}  // namespace SshTest
