/*
 * Turns SSH message numbers and reason codes into the names used in traces and error texts.
 * MessageName tries a switch of numbers that have one fixed meaning, then names the two
 * method-dependent ranges by number. The reason-code functions index tables whose gaps are null.
 * Every path that finds no name falls back to Unrecognized, so callers always get a printable
 * string.
 */
#include "ruxapilib/reruvu/ssh/MessageNames.h"

namespace SSH {

namespace {

std::string Unrecognized(unsigned long value)
{
    // For example, 200 gives "200 (unrecognized)".
    return std::to_string(value) + " (unrecognized)";
}

template <size_t N>
std::string NameFromTable(const char* const (&names)[N], unsigned long value)
{
    // Index 0 of each table is null, so code 0 is unrecognized just like a code past the end:
    // DisconnectReasonName(2) gives "SSH_DISCONNECT_PROTOCOL_ERROR", while 0 and 16 give "0
    // (unrecognized)" and "16 (unrecognized)".
    if (value < N && names[value] != nullptr)
        return names[value];
    return Unrecognized(value);
}

// Names of the numbers that have one fixed meaning.
const char* FixedMessageName(unsigned int n)
{
    // Numbers 30..49 and 60..79 are left out because several constants share them (30 is both
    // SSH_MSG_KEXDH_INIT and SSH_MSG_KEX_ECDH_INIT); 255 is not listed either, so
    // SSH_MSG_VERSION_LINE comes out unrecognized.
    switch (n) {
    case SSH_MSG_DISCONNECT: return "SSH_MSG_DISCONNECT";
    case SSH_MSG_IGNORE: return "SSH_MSG_IGNORE";
    case SSH_MSG_UNIMPLEMENTED: return "SSH_MSG_UNIMPLEMENTED";
    case SSH_MSG_DEBUG: return "SSH_MSG_DEBUG";
    case SSH_MSG_SERVICE_REQUEST: return "SSH_MSG_SERVICE_REQUEST";
    case SSH_MSG_SERVICE_ACCEPT: return "SSH_MSG_SERVICE_ACCEPT";
    case SSH_MSG_EXT_INFO: return "SSH_MSG_EXT_INFO";
    case SSH_MSG_KEXINIT: return "SSH_MSG_KEXINIT";
    case SSH_MSG_NEWKEYS: return "SSH_MSG_NEWKEYS";
    case SSH_MSG_USERAUTH_REQUEST: return "SSH_MSG_USERAUTH_REQUEST";
    case SSH_MSG_USERAUTH_FAILURE: return "SSH_MSG_USERAUTH_FAILURE";
    case SSH_MSG_USERAUTH_SUCCESS: return "SSH_MSG_USERAUTH_SUCCESS";
    case SSH_MSG_USERAUTH_BANNER: return "SSH_MSG_USERAUTH_BANNER";
    case SSH_MSG_GLOBAL_REQUEST: return "SSH_MSG_GLOBAL_REQUEST";
    case SSH_MSG_REQUEST_SUCCESS: return "SSH_MSG_REQUEST_SUCCESS";
    case SSH_MSG_REQUEST_FAILURE: return "SSH_MSG_REQUEST_FAILURE";
    case SSH_MSG_CHANNEL_OPEN: return "SSH_MSG_CHANNEL_OPEN";
    case SSH_MSG_CHANNEL_OPEN_CONFIRMATION: return "SSH_MSG_CHANNEL_OPEN_CONFIRMATION";
    case SSH_MSG_CHANNEL_OPEN_FAILURE: return "SSH_MSG_CHANNEL_OPEN_FAILURE";
    case SSH_MSG_CHANNEL_WINDOW_ADJUST: return "SSH_MSG_CHANNEL_WINDOW_ADJUST";
    case SSH_MSG_CHANNEL_DATA: return "SSH_MSG_CHANNEL_DATA";
    case SSH_MSG_CHANNEL_EXTENDED_DATA: return "SSH_MSG_CHANNEL_EXTENDED_DATA";
    case SSH_MSG_CHANNEL_EOF: return "SSH_MSG_CHANNEL_EOF";
    case SSH_MSG_CHANNEL_CLOSE: return "SSH_MSG_CHANNEL_CLOSE";
    case SSH_MSG_CHANNEL_REQUEST: return "SSH_MSG_CHANNEL_REQUEST";
    case SSH_MSG_CHANNEL_SUCCESS: return "SSH_MSG_CHANNEL_SUCCESS";
    case SSH_MSG_CHANNEL_FAILURE: return "SSH_MSG_CHANNEL_FAILURE";
    default: return nullptr;
    }
}

// A name's position is its reason code, so entries must stay in code order with the null at index
// 0.
const char* const kDisconnectReasonNames[] = {
    nullptr,
    "SSH_DISCONNECT_HOST_NOT_ALLOWED_TO_CONNECT",
    "SSH_DISCONNECT_PROTOCOL_ERROR",
    "SSH_DISCONNECT_KEY_EXCHANGE_FAILED",
    "SSH_DISCONNECT_RESERVED",
    "SSH_DISCONNECT_MAC_ERROR",
    "SSH_DISCONNECT_COMPRESSION_ERROR",
    "SSH_DISCONNECT_SERVICE_NOT_AVAILABLE",
    "SSH_DISCONNECT_PROTOCOL_VERSION_NOT_SUPPORTED",
    "SSH_DISCONNECT_HOST_KEY_NOT_VERIFIABLE",
    "SSH_DISCONNECT_CONNECTION_LOST",
    "SSH_DISCONNECT_BY_APPLICATION",
    "SSH_DISCONNECT_TOO_MANY_CONNECTIONS",
    "SSH_DISCONNECT_AUTH_CANCELLED_BY_USER",
    "SSH_DISCONNECT_NO_MORE_AUTH_METHODS_AVAILABLE",
    "SSH_DISCONNECT_ILLEGAL_USER_NAME",
};

const char* const kOpenFailureReasonNames[] = {
    nullptr,
    "SSH_OPEN_ADMINISTRATIVELY_PROHIBITED",
    "SSH_OPEN_CONNECT_FAILED",
    "SSH_OPEN_UNKNOWN_CHANNEL_TYPE",
    "SSH_OPEN_RESOURCE_SHORTAGE",
};

}  // namespace

std::string MessageName(unsigned int n)
{
    if (const char* name = FixedMessageName(n))
        return name;
    // Only numbers without a fixed name reach these ranges: 31 gives "SSH_MSG_KEX_31" and 60 gives
    // "SSH_MSG_USERAUTH_60".
    if (n >= 30 && n <= 49)
        return "SSH_MSG_KEX_" + std::to_string(n);
    if (n >= 60 && n <= 79)
        return "SSH_MSG_USERAUTH_" + std::to_string(n);
    return Unrecognized(n);
}

std::string DisconnectReasonName(CryptoPP::word32 reasonCode)
{
    return NameFromTable(kDisconnectReasonNames, reasonCode);
}

std::string OpenFailureReasonName(CryptoPP::word32 reasonCode)
{
    return NameFromTable(kOpenFailureReasonNames, reasonCode);
}

}  // namespace SSH
