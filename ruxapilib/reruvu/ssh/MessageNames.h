#pragma once

// SSH message numbers and reason codes, and their names for traces and
// error texts. Any value without a name comes out as its decimal value
// followed by " (unrecognized)".

#include <cryptopp/config.h>

#include <string>

namespace SSH {

// Message numbers (RFC 4250 section 4.1, RFC 4419).
enum : CryptoPP::byte {
    SSH_MSG_DISCONNECT = 1,
    SSH_MSG_IGNORE = 2,
    SSH_MSG_UNIMPLEMENTED = 3,
    SSH_MSG_DEBUG = 4,
    SSH_MSG_SERVICE_REQUEST = 5,
    SSH_MSG_SERVICE_ACCEPT = 6,
    SSH_MSG_EXT_INFO = 7,  // RFC 8308
    SSH_MSG_KEXINIT = 20,
    SSH_MSG_NEWKEYS = 21,
    // 30..49 depend on the key exchange method.
    SSH_MSG_KEXDH_INIT = 30,
    SSH_MSG_KEXDH_REPLY = 31,
    SSH_MSG_KEX_ECDH_INIT = 30,  // RFC 5656, also for Curve25519
    SSH_MSG_KEX_ECDH_REPLY = 31,
    SSH_MSG_KEX_DH_GEX_REQUEST_OLD = 30,
    SSH_MSG_KEX_DH_GEX_GROUP = 31,
    SSH_MSG_KEX_DH_GEX_INIT = 32,
    SSH_MSG_KEX_DH_GEX_REPLY = 33,
    SSH_MSG_KEX_DH_GEX_REQUEST = 34,
    SSH_MSG_USERAUTH_REQUEST = 50,
    SSH_MSG_USERAUTH_FAILURE = 51,
    SSH_MSG_USERAUTH_SUCCESS = 52,
    SSH_MSG_USERAUTH_BANNER = 53,
    // 60..79 depend on the authentication method.
    SSH_MSG_USERAUTH_PK_OK = 60,
    SSH_MSG_USERAUTH_PASSWD_CHANGEREQ = 60,
    SSH_MSG_GLOBAL_REQUEST = 80,
    SSH_MSG_REQUEST_SUCCESS = 81,
    SSH_MSG_REQUEST_FAILURE = 82,
    SSH_MSG_CHANNEL_OPEN = 90,
    SSH_MSG_CHANNEL_OPEN_CONFIRMATION = 91,
    SSH_MSG_CHANNEL_OPEN_FAILURE = 92,
    SSH_MSG_CHANNEL_WINDOW_ADJUST = 93,
    SSH_MSG_CHANNEL_DATA = 94,
    SSH_MSG_CHANNEL_EXTENDED_DATA = 95,
    SSH_MSG_CHANNEL_EOF = 96,
    SSH_MSG_CHANNEL_CLOSE = 97,
    SSH_MSG_CHANNEL_REQUEST = 98,
    SSH_MSG_CHANNEL_SUCCESS = 99,
    SSH_MSG_CHANNEL_FAILURE = 100,
    // Engine-internal: the decoder hands a received identification line to
    // the Manager under this number. Never sent.
    SSH_MSG_VERSION_LINE = 255,
};

// Channel open failure reason codes (RFC 4254 section 5.1).
enum : CryptoPP::word32 {
    SSH_OPEN_ADMINISTRATIVELY_PROHIBITED = 1,
    SSH_OPEN_CONNECT_FAILED = 2,
    SSH_OPEN_UNKNOWN_CHANNEL_TYPE = 3,
    SSH_OPEN_RESOURCE_SHORTAGE = 4,
};

// "SSH_MSG_KEXINIT"; 30..49 as "SSH_MSG_KEX_<n>", 60..79 as
// "SSH_MSG_USERAUTH_<n>".
std::string MessageName(unsigned int messageNumber);
// "SSH_DISCONNECT_PROTOCOL_ERROR" etc. (codes 1..15).
std::string DisconnectReasonName(CryptoPP::word32 reasonCode);
// "SSH_OPEN_CONNECT_FAILED" etc. (codes 1..4).
std::string OpenFailureReasonName(CryptoPP::word32 reasonCode);

}  // namespace SSH
