#pragma once

// How the exec manager leaves the wait loop when the application asks the
// session to end: as a disconnect by application (reason 11), which the
// loop sends to the server before it rethrows. The worker tells the two
// apart by type to decide whether to idle or to end.

#include "ruxapilib/reruvu/ssh/SshErr.h"

class DisconnectInstruction : public SSH::CauseToDisconnect
{
public:
    DisconnectInstruction() : CauseToDisconnect(SSH::SSH_DISCONNECT_BY_APPLICATION, "", "en") {}
};

class ShutdownInstruction : public SSH::CauseToDisconnect
{
public:
    ShutdownInstruction() : CauseToDisconnect(SSH::SSH_DISCONNECT_BY_APPLICATION, "", "en") {}
};
