#pragma once

// A session channel that runs one exec request: once the server confirms
// the channel it sends the request's command as an "exec" request, and
// once that is accepted the end of the command's input (as ssh -n does,
// so a command that reads it does not wait for nothing); it stores what
// the command writes and how it ended ("exit-status", "exit-signal") in
// the request, and finishes the request when the channel goes. While the
// request holds its maxHeld of output, the channel keeps what arrives and
// lets its window close, until the request's m_takenEvent. The channel
// is closed early, and the request finished at once, when the application
// aborts it (the request's abort event) or the command writes more than
// the request's maxOutput.

#include "ruxapilib/reruvu/SshExecRecvSink.h"
#include "ruxapilib/reruvu/SshExecRequest.h"
#include "ruxapilib/reruvu/nocrtlib/RefPtr.h"
#include "ruxapilib/reruvu/ssh/Channel.h"

#include <string>

class SshExecManager;

class SshExecChannel : public SSH::Channel
{
public:
    enum ExecState {
        EXEC_OPEN_SENT = 0,
        EXEC_REQUEST_SENT = 1,
        EXEC_ACCEPTED = 2,
        EXEC_REFUSED = 3,
    };

    // Window and packet sizes of the channel's receiving side.
    static constexpr CryptoPP::word32 InitialWindow = 16384;
    static constexpr CryptoPP::word32 MaxPacketSize = 35840;

    SshExecChannel(const RefPtr<SshExecRequest>& request, SshExecManager& manager);
    // Finishes the request, with a failure text when the channel ended
    // before the exec request was answered.
    ~SshExecChannel() override;

    // Until the manager has taken the channel into its table, destroying it
    // leaves the request alone: whoever failed to add it settles it.
    void SetAdded() { m_added = true; }
    const RefPtr<SshExecRequest>& Request() const { return m_request; }
    int ExecStateValue() const { return m_execState; }

    unsigned int GetMaxWaitObjectCount() const override { return 2; }

    void OnChannelOpenConfirmation(CryptoPP::BufferedTransformation& packet,
                                   CryptoPP::BufferedTransformation& output) override;
    void OnChannelOpenFailure(CryptoPP::word32 reasonCode, const std::string& description,
                              const std::string& languageTag) override;
    void OnChannelRequestReply(bool success) override;
    bool HandleChannelRequest(const std::string& requestType, bool wantReply,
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
    // Gives the channel up at once, the request finished with text.
    void FinishEarly(const std::string& text);

    SshExecManager& m_manager;
    RefPtr<SshExecRequest> m_request;
    int m_execState = EXEC_OPEN_SENT;
    SshExecRecvSink m_sink;
    bool m_added = false;
    // Refused, and back in the queue to try again: not this channel's to finish.
    bool m_retried = false;
};
