#pragma once

// A session channel that runs one exec request: once the server confirms
// the channel it sends the request's command as an "exec" request, stores
// what the command writes and how it ended ("exit-status",
// "exit-signal") in the request, and completes the request when the
// channel goes. The application can abort it through the request's abort
// event.

#include "ruxapilib/reruvu/SshExecRecvSink.h"
#include "ruxapilib/reruvu/SshExecRequest.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"
#include "ruxapilib/reruvu/ssh/Channel.h"

#include <string>

class SshExecChannel : public SSH::Channel
{
public:
    enum ExecState {
        EXEC_OPEN_SENT = 0,
        EXEC_REQUEST_SENT = 1,
        EXEC_ACCEPTED = 2,
        EXEC_REFUSED = 3,
    };

    SshExecChannel(const RefPtr<SshExecRequest>& request, SSH::Manager& manager);
    // Completes the request (sets its done event), with a failure text when
    // the channel ended before the exec request was answered.
    ~SshExecChannel() override;

    // Until the manager has taken the channel into its table, destroying it
    // leaves the request alone: whoever failed to add it settles it.
    void SetAdded() { m_added = true; }
    const RefPtr<SshExecRequest>& Request() const { return m_request; }
    int ExecStateValue() const { return m_execState; }

    unsigned int GetMaxWaitObjectCount() const override { return 1; }

    void OnChannelOpenConfirmation(SSH::Manager& manager, CryptoPP::BufferedTransformation& packet,
                                   CryptoPP::BufferedTransformation& output) override;
    void OnChannelOpenFailure(SSH::Manager& manager, CryptoPP::word32 reasonCode, const std::string& description,
                              const std::string& languageTag) override;
    void OnChannelRequestReply(SSH::Manager& manager, bool success) override;
    bool HandleChannelRequest(SSH::Manager& manager, const std::string& requestType, bool wantReply,
                              CryptoPP::BufferedTransformation& packet,
                              CryptoPP::BufferedTransformation& output) override;
    CryptoPP::BufferedTransformation& GetDataSink() override { return m_sink; }
    void OnChannelError(const std::exception* error) override;
    bool IsBusy() override { return false; }
    void FillOutput(CryptoPP::word32) override {}
    void GetChannelWaitObjects(CryptoPP::WaitObjectContainer& container, bool outputBlocked,
                               CryptoPP::CallStack const& callStack) override;
    void ProcessChannel() override;

private:
    void Fail(const std::string& text);

    RefPtr<SshExecRequest> m_request;
    int m_execState = EXEC_OPEN_SENT;
    SshExecRecvSink m_sink;
    bool m_added = false;
    bool m_aborted = false;
};
