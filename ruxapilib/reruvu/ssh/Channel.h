#pragma once

// The base of every SSH channel (RFC 4254) as the Manager sees it: an entry
// of its channel table that takes part in the wait loop.
//
// The application writes outgoing data into a channel with the Crypto++
// channel operations; what the wait loop asks of it each pass is declared
// here. The Manager owns the channel from AddChannel on and gives it its
// local number.

#include "ruxapilib/reruvu/socket/WaitObjectContainer.h"

#include <cryptopp/simple.h>

namespace SSH {

class Manager;

class Channel : public CryptoPP::Multichannel<CryptoPP::Sink>
{
public:
    explicit Channel(Manager& manager) : m_manager(manager) {}
    ~Channel() override {}

    // The index of the channel in its Manager's table.
    CryptoPP::word32 LocalNumber() const { return m_localNumber; }

    // Called once per loop pass, before received bytes are pumped.
    virtual void ProcessChannel() {}

    // Adds the channel's own wait objects; outputBlocked tells that it
    // cannot take more outgoing data now.
    virtual void GetChannelWaitObjects(CryptoPP::WaitObjectContainer& container, bool outputBlocked,
                                       CryptoPP::CallStack const& callStack) = 0;

    // Received data is left that the last delivery could not pass on; the
    // loop must not wait.
    bool DeliveryPending() const { return m_deliveryPending; }
    bool EofQueued() const { return m_eofQueued; }
    bool CloseQueued() const { return m_closeQueued; }

    // How urgently the channel wants to send up to chunkLimit bytes; 0 when
    // it has nothing it may send.
    virtual double GetSendPriority(CryptoPP::word32 chunkLimit) const
    {
        (void)chunkLimit;
        return 0;
    }
    // How many more bytes the channel may queue for sending now.
    virtual CryptoPP::word32 GetOutputRoom(CryptoPP::word32 chunkLimit) const
    {
        (void)chunkLimit;
        return 0;
    }

protected:
    Manager& m_manager;
    bool m_deliveryPending = false;
    bool m_eofQueued = false;
    bool m_closeQueued = false;

private:
    friend class Manager;
    CryptoPP::word32 m_localNumber = 0;
};

}  // namespace SSH
