#pragma once

// A wait-loop Manager for a connection that has a goal short of channels
// (the server's offer seen, the service running, a login): it opens no
// channel, refuses those the peer opens, and ends the connection by
// application at the first pass after Done() holds, throwing Finished out
// of DoLoop.

#include "ruxapilib/reruvu/ssh/ManagerWithLoop.h"

#include <memory>
#include <string>

namespace SSH {

class ManagerUntilDone : public ManagerWithLoop
{
public:
    using ManagerWithLoop::ManagerWithLoop;

    // A disconnect by application with no description.
    class Finished : public CauseToDisconnect
    {
    public:
        Finished() : CauseToDisconnect(SSH_DISCONNECT_BY_APPLICATION, "", "en") {}
    };

protected:
    // Asked at every loop pass.
    virtual bool Done() = 0;

    unsigned int GetConnectionMaxWaitObjectCount() const override { return 0; }
    void GetConnectionWaitObjects(CryptoPP::WaitObjectContainer& container,
                                  CryptoPP::CallStack const& callStack) override
    {
        if (Done())
            container.SetNoWait(CryptoPP::CallStack("ManagerUntilDone::GetConnectionWaitObjects() - done", &callStack));
    }
    void ProcessConnection() override
    {
        if (Done())
            throw Finished();
    }
    std::unique_ptr<Channel> CreateIncomingChannel(const std::string&, CryptoPP::BufferedTransformation&) override
    {
        return nullptr;
    }
};

}  // namespace SSH
