#pragma once

// What the Manager needs of the user authentication layer: somewhere to
// send user-auth messages, a start signal once the "ssh-userauth" service
// runs, and whether authentication has succeeded (which opens the
// connection layer).

#include <cryptopp/cryptlib.h>

namespace SSH {

class Manager;

class Authenticator
{
public:
    virtual ~Authenticator() {}

    // Called once when the service has started.
    virtual void BeginAuthentication() = 0;
    // A user-auth message (50..79, number byte first) received before
    // success. Returns false for a message it does not know, which the
    // Manager then answers with SSH_MSG_UNIMPLEMENTED.
    virtual bool ProcessUserAuthPacket(CryptoPP::BufferedTransformation& message) = 0;

    // The Manager of the session, where every request is written; set by
    // the Manager's constructor.
    Manager* GetManager() const { return m_manager; }
    void SetManager(Manager* manager) { m_manager = manager; }

    // Set once SSH_MSG_USERAUTH_SUCCESS has been handled.
    bool IsAuthenticated() const { return m_authenticated; }

protected:
    void SetAuthenticated(bool authenticated) { m_authenticated = authenticated; }

private:
    Manager* m_manager = nullptr;
    bool m_authenticated = false;
};

}  // namespace SSH
