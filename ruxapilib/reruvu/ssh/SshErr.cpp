/*
 * Builds the engine's exceptions with prefixed texts and gives protocol errors one throwing entry
 * point.
 */
#include "ruxapilib/reruvu/ssh/SshErr.h"

namespace SSH {

Err::Err(const std::string& text)
    : CryptoPP::Exception(OTHER_ERROR, "SSH: " + text)
{
}

// The description is kept unprefixed for the disconnect message, while what() carries the prefixed
// text.
CauseToDisconnect::CauseToDisconnect(CryptoPP::word32 reasonCode, const std::string& description,
                                     const std::string& languageTag)
    : Err("cause to disconnect: " + description),
      m_reasonCode(reasonCode),
      m_description(description),
      m_languageTag(languageTag)
{
}

void ProtocolError(const std::string& description)
{
    throw CauseToDisconnect(SSH_DISCONNECT_PROTOCOL_ERROR, description);
}

}  // namespace SSH
