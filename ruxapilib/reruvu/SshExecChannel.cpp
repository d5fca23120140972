#include "ruxapilib/reruvu/SshExecChannel.h"

#include "ruxapilib/reruvu/SshExecManager.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"
#include "ruxapilib/reruvu/ssh/MessageNames.h"
#include "ruxapilib/reruvu/ssh/Wire.h"

// Not closed automatically once both sides have sent EOF: this side sends
// its EOF right after the exec request, and the server's exit status may
// follow its EOF; the channel closes when the server closes it.
SshExecChannel::SshExecChannel(const RefPtr<SshExecRequest>& request, SshExecManager& manager)
    : Channel(manager, "session", false, InitialWindow, MaxPacketSize, MaxPacketSize, 1.0),
      m_manager(manager),
      m_request(request),
      m_sink(request)
{
}

SshExecChannel::~SshExecChannel()
{
    if (!m_added || m_retried)
        return;
    if (m_execState == EXEC_OPEN_SENT)
        m_request->Finish("Channel closed before receipt of channel open confirmation");
    else if (m_execState == EXEC_REQUEST_SENT)
        m_request->Finish("Channel closed before receipt of exec request response");
    else
        m_request->Finish();
}

void SshExecChannel::FinishEarly(const std::string& text)
{
    SetClosing();
    CloseNow();
    m_request->Finish(text);
}

void SshExecChannel::OnChannelOpenConfirmation(CryptoPP::BufferedTransformation&,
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

void SshExecChannel::OnChannelOpenFailure(CryptoPP::word32 reasonCode, const std::string& description,
                                          const std::string&)
{
    m_retried = m_manager.RetryLater(m_request);
    if (!m_retried)
        m_request->Fail("Session channel open request failed: " + SSH::OpenFailureReasonName(reasonCode) +
                        (description.empty() ? "" : ", description: " + description));
}

void SshExecChannel::OnChannelRequestReply(bool success)
{
    if (m_execState != EXEC_REQUEST_SENT)
        return;
    m_execState = success ? EXEC_ACCEPTED : EXEC_REFUSED;
    if (success) {
        MessageEnd();  // our EOF: the command gets no input
        return;
    }
    // Nothing will run on this channel; a server that keeps it open would
    // otherwise keep the request from finishing.
    m_request->Fail("The session channel opened but the exec request failed");
    SetClosing();
    CloseNow();
}

bool SshExecChannel::HandleChannelRequest(const std::string& requestType, bool,
                                          CryptoPP::BufferedTransformation& packet,
                                          CryptoPP::BufferedTransformation&)
{
    SshExecRequest& request = *m_request;
    if (requestType == "exit-status") {
        const CryptoPP::word32 status = SSH::ReadUint32(packet);
        CriticalSectionLock lock(request.lock);
        if (!request.finished) {
            request.exitStatusReceived = true;
            request.exitStatus = status;
        }
        return true;
    }
    if (requestType == "exit-signal") {
        std::string name, message;
        SSH::ReadString(packet, name);
        const bool coreDumped = SSH::ReadBoolean(packet);
        SSH::ReadString(packet, message);
        CriticalSectionLock lock(request.lock);
        if (!request.finished) {
            request.exitSignalReceived = true;
            request.exitSignalName = name;
            request.coreDumped = coreDumped;
            request.exitSignalMessage = message;
        }
        return true;
    }
    return false;
}

void SshExecChannel::OnChannelError(const std::exception* error)
{
    // The sink refused the command's output (more than the request may
    // hold): nothing more of it is read.
    FinishEarly(error ? error->what() : "The output of the command could not be stored");
}

void SshExecChannel::GetChannelWaitObjects(CryptoPP::WaitObjectContainer& container, bool,
                                           CryptoPP::CallStack const& callStack)
{
    // Once acted upon, the abort event (which stays set) would only keep
    // the loop from waiting.
    if (IsClosing())
        return;
    container.AddEvent(m_request->m_abortEvent,
                       CryptoPP::CallStack("SshExecChannel::GetWaitObjects() - abort event", &callStack));
    // Only while held back: the event stays set after every take.
    if (m_sink.HeldBack())
        container.AddEvent(m_request->m_takenEvent,
                           CryptoPP::CallStack("SshExecChannel::GetWaitObjects() - output taken", &callStack));
}

void SshExecChannel::ProcessChannel()
{
    // The server may keep the channel until its command ends (sshd does);
    // the application is not kept waiting for that.
    if (!IsClosing() && m_request->m_abortEvent.IsSet())
        FinishEarly("Aborted by using application");
}
