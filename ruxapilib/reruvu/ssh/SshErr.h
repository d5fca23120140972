#pragma once

// Errors of the SSH engine.
//
// Err is the base of the engine's own errors; CauseToDisconnect is how any
// layer asks for the connection to be closed with a reason: the Manager
// catches it, sends SSH_MSG_DISCONNECT with its code, description and
// language tag, and ends the connection.

#include <cryptopp/cryptlib.h>

#include <exception>
#include <string>

namespace SSH {

// Disconnect reason codes (RFC 4253 section 11.1).
enum : CryptoPP::word32 {
    SSH_DISCONNECT_HOST_NOT_ALLOWED_TO_CONNECT = 1,
    SSH_DISCONNECT_PROTOCOL_ERROR = 2,
    SSH_DISCONNECT_KEY_EXCHANGE_FAILED = 3,
    SSH_DISCONNECT_RESERVED = 4,
    SSH_DISCONNECT_MAC_ERROR = 5,
    SSH_DISCONNECT_COMPRESSION_ERROR = 6,
    SSH_DISCONNECT_SERVICE_NOT_AVAILABLE = 7,
    SSH_DISCONNECT_PROTOCOL_VERSION_NOT_SUPPORTED = 8,
    SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE = 9,
    SSH_DISCONNECT_CONNECTION_LOST = 10,
    SSH_DISCONNECT_BY_APPLICATION = 11,
    SSH_DISCONNECT_TOO_MANY_CONNECTIONS = 12,
    SSH_DISCONNECT_AUTH_CANCELLED_BY_USER = 13,
    SSH_DISCONNECT_NO_MORE_AUTH_METHODS_AVAILABLE = 14,
    SSH_DISCONNECT_ILLEGAL_USER_NAME = 15,
};

// A Crypto++ OTHER_ERROR whose text starts with "SSH: ".
class Err : public CryptoPP::Exception
{
public:
    explicit Err(const std::string& text);
};

// what(): "SSH: cause to disconnect: " + description.
class CauseToDisconnect : public Err
{
public:
    CauseToDisconnect(CryptoPP::word32 reasonCode, const std::string& description,
                      const std::string& languageTag = "en");

    CryptoPP::word32 ReasonCode() const { return m_reasonCode; }
    const std::string& Description() const { return m_description; }
    const std::string& LanguageTag() const { return m_languageTag; }

private:
    CryptoPP::word32 m_reasonCode;
    std::string m_description;
    std::string m_languageTag;
};

// Throws CauseToDisconnect(SSH_DISCONNECT_PROTOCOL_ERROR, description): the
// peer broke the protocol.
[[noreturn]] void ProtocolError(const std::string& description);

// The peer ended the connection: it closed or reset the TCP connection, or
// sent SSH_MSG_DISCONNECT (the Manager's disconnect record tells which).
class RemoteDisconnect : public std::exception
{
public:
    const char* what() const noexcept override { return "SSH::RemoteDisconnect"; }
};

// Nothing arrived within the time allowed for an answer.
class RemoteNotResponding : public RemoteDisconnect
{
public:
    const char* what() const noexcept override { return "SSH::RemoteNotResponding"; }
};

}  // namespace SSH
