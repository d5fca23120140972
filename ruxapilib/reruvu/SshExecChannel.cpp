#include "ruxapilib/reruvu/SshExecChannel.h"

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"
#include "ruxapilib/reruvu/ssh/Manager.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

SshExecChannel::SshExecChannel(const RefPtr<SshExecRequest>& request, SSH::Manager& manager)
    : Channel(manager, "session", true, 16384, 35840, 35840, 1.0), m_request(request), m_sink(request)
{
}

SshExecChannel::~SshExecChannel()
{
    if (!m_added)
        return;
    {
        CriticalSectionLock lock(m_request->lock);
        const bool settled = m_request->failed && !m_request->failureText.empty();
        if (!settled && m_execState == EXEC_OPEN_SENT) {
            m_request->failed = true;
            m_request->failureText = "Channel closed before receipt of channel open confirmation";
        } else if (!settled && m_execState == EXEC_REQUEST_SENT) {
            m_request->failed = true;
            m_request->failureText = "Channel closed before receipt of exec request response";
        }
    }
    m_request->m_doneEvent.Set();
}

void SshExecChannel::Fail(const std::string& text)
{
    CriticalSectionLock lock(m_request->lock);
    m_request->failed = true;
    m_request->failureText = text;
}

void SshExecChannel::OnChannelOpenConfirmation(SSH::Manager&, CryptoPP::BufferedTransformation&,
                                               CryptoPP::BufferedTransformation& output)
{
    SSH::WriteByte(output, SSH::SSH_MSG_CHANNEL_REQUEST);
    SSH::WriteUint32(output, RemoteNumber());
    SSH::WriteString(output, "exec");
    SSH::WriteBoolean(output, true);
    SSH::WriteString(output, m_request->command);
    output.MessageEnd();
    // Sent, and read nowhere else: a secret the line carries (a password
    // being set) need not wait in memory for the answer.
    WipeString(m_request->command);
    m_execState = EXEC_REQUEST_SENT;
}

void SshExecChannel::OnChannelOpenFailure(SSH::Manager&, CryptoPP::word32 reasonCode, const std::string& description,
                                          const std::string&)
{
    Fail("Session channel open request failed: " + SSH::OpenFailureReasonName(reasonCode) +
         (description.empty() ? "" : ", description: " + description));
}

void SshExecChannel::OnChannelRequestReply(SSH::Manager&, bool success)
{
    if (m_execState != EXEC_REQUEST_SENT)
        return;
    m_execState = success ? EXEC_ACCEPTED : EXEC_REFUSED;
    if (success)
        return;
    Fail("The session channel opened but the exec request failed");
    // Nothing will run on this channel; a server that keeps it open would
    // otherwise keep the request from completing.
    SetClosing();
    CloseNow();
}

bool SshExecChannel::HandleChannelRequest(SSH::Manager&, const std::string& requestType, bool,
                                          CryptoPP::BufferedTransformation& packet,
                                          CryptoPP::BufferedTransformation&)
{
    // An aborted request's result is final.
    if (m_aborted)
        return requestType == "exit-status" || requestType == "exit-signal";
    if (requestType == "exit-status") {
        const CryptoPP::word32 status = SSH::ReadUint32(packet);
        CriticalSectionLock lock(m_request->lock);
        m_request->exitStatusReceived = true;
        m_request->exitStatus = status;
        return true;
    }
    if (requestType == "exit-signal") {
        std::string name, message;
        SSH::ReadString(packet, name);
        const bool coreDumped = SSH::ReadBoolean(packet);
        SSH::ReadString(packet, message);
        CriticalSectionLock lock(m_request->lock);
        m_request->exitSignalReceived = true;
        m_request->exitSignalName = name;
        m_request->coreDumped = coreDumped;
        m_request->exitSignalMessage = message;
        return true;
    }
    return false;
}

void SshExecChannel::OnChannelError(const std::exception*)
{
    SetClosing();
    MessageSeriesEnd();
}

void SshExecChannel::GetChannelWaitObjects(CryptoPP::WaitObjectContainer& container, bool,
                                           CryptoPP::CallStack const& callStack)
{
    // Once acted upon, the abort event (which stays set) would only keep
    // the loop from waiting.
    if (!m_aborted)
        container.AddEvent(m_request->m_abortEvent,
                           CryptoPP::CallStack("SshExecChannel::GetWaitObjects() - abort event", &callStack));
}

void SshExecChannel::ProcessChannel()
{
    if (m_aborted || !m_request->m_abortEvent.IsSet())
        return;
    m_aborted = true;
    SetClosing();
    CloseNow();
    Fail("Aborted by using application");
    // The server may keep the channel until its command ends (sshd does);
    // the application is not kept waiting for that.
    m_request->m_doneEvent.Set();
}
