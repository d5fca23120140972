/*
 * Checks three code-to-name lookups against a table. Known codes give their names, and codes
 * inside a numbered range give the range's prefix and the number, as 30 gives "SSH_MSG_KEX_30".
 * Any other code gives its decimal value followed by " (unrecognized)".
 */
#include "ruxapilib/reruvu/ssh/MessageNames.h"

#include <gtest/gtest.h>

TEST(MessageNames, NamesAndUnrecognizedValues)
{
    // Each case pairs a lookup function with an input and the exact string it must return. The
    // last input, 4294967295, is the largest word32, so the fallback must print the value as
    // unsigned.
    const struct { std::string (*name)(CryptoPP::word32); CryptoPP::word32 value; const char* expected; } cases[] = {
        {SSH::MessageName, 1, "SSH_MSG_DISCONNECT"},
        {SSH::MessageName, 6, "SSH_MSG_SERVICE_ACCEPT"},
        {SSH::MessageName, 21, "SSH_MSG_NEWKEYS"},
        {SSH::MessageName, 30, "SSH_MSG_KEX_30"},
        {SSH::MessageName, 49, "SSH_MSG_KEX_49"},
        {SSH::MessageName, 53, "SSH_MSG_USERAUTH_BANNER"},
        {SSH::MessageName, 60, "SSH_MSG_USERAUTH_60"},
        {SSH::MessageName, 79, "SSH_MSG_USERAUTH_79"},
        {SSH::MessageName, 82, "SSH_MSG_REQUEST_FAILURE"},
        {SSH::MessageName, 91, "SSH_MSG_CHANNEL_OPEN_CONFIRMATION"},
        {SSH::MessageName, 100, "SSH_MSG_CHANNEL_FAILURE"},
        {SSH::MessageName, 0, "0 (unrecognized)"},
        {SSH::MessageName, 7, "SSH_MSG_EXT_INFO"},
        {SSH::MessageName, 8, "8 (unrecognized)"},
        {SSH::MessageName, 22, "22 (unrecognized)"},
        {SSH::MessageName, 54, "54 (unrecognized)"},
        {SSH::MessageName, 83, "83 (unrecognized)"},
        {SSH::MessageName, 101, "101 (unrecognized)"},
        {SSH::MessageName, 255, "255 (unrecognized)"},
        {SSH::DisconnectReasonName, 1, "SSH_DISCONNECT_HOST_NOT_ALLOWED_TO_CONNECT"},
        {SSH::DisconnectReasonName, 11, "SSH_DISCONNECT_BY_APPLICATION"},
        {SSH::DisconnectReasonName, 15, "SSH_DISCONNECT_ILLEGAL_USER_NAME"},
        {SSH::DisconnectReasonName, 0, "0 (unrecognized)"},
        {SSH::DisconnectReasonName, 16, "16 (unrecognized)"},
        {SSH::OpenFailureReasonName, 1, "SSH_OPEN_ADMINISTRATIVELY_PROHIBITED"},
        {SSH::OpenFailureReasonName, 4, "SSH_OPEN_RESOURCE_SHORTAGE"},
        {SSH::OpenFailureReasonName, 5, "5 (unrecognized)"},
        {SSH::OpenFailureReasonName, 4294967295u, "4294967295 (unrecognized)"},
    };
    // Streaming the value into the failure message shows which case failed, since several cases
    // share one function.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.name(c.value)) << c.value;
}
