#include "ruxapilib/reruvu/ssh/VersionInfo.h"

#include <cryptopp/cryptlib.h>

#include <gtest/gtest.h>

TEST(VersionInfo, OwnLineTrimsTheApplicationText)
{
    const SSH::VersionInfo own = SSH::BuildVersionInfo("  MyTool 1.0  ", false);
    EXPECT_EQ("2.0", own.protoVersion);
    EXPECT_EQ("1.82", own.softwareVersion);
    EXPECT_EQ("reruvu: MyTool 1.0", own.comments);
    EXPECT_EQ("SSH-2.0-1.82 reruvu: MyTool 1.0", own.fullLine);

    EXPECT_EQ("SSH-2.0-9.99 reruvu: x", SSH::BuildVersionInfo("x", true).fullLine);
}

TEST(VersionInfo, OwnLineLimits)
{
    // 21 characters precede the application text; 253 is the longest line.
    EXPECT_EQ(253u, SSH::BuildVersionInfo(std::string(232, 'x'), false).fullLine.size());

    const struct { std::string text; const char* error; } cases[] = {
        {std::string(233, 'x'), "appNameAndVersion is too large"},
        {"My\tTool", "appNameAndVersion contains invalid characters"},
        {"caf\xc3\xa9", "appNameAndVersion contains invalid characters"},
        {"del\x7f", "appNameAndVersion contains invalid characters"},
        {"   ", "appNameAndVersion must not be empty"},
        {"", "appNameAndVersion must not be empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            SSH::BuildVersionInfo(c.text, false);
            ADD_FAILURE() << "no exception";
        } catch (const CryptoPP::InvalidDataFormat& e) {
            EXPECT_STREQ(c.error, e.what());
        }
    }
}

TEST(VersionInfo, PeerRunsSameLibrary)
{
    const struct { const char* comments; bool expected; } cases[] = {
        {"reruvu", true},        {"reruvu: App 2", true}, {"reruvu-1.0", true},
        {"reruvu~", true},       {"reruvu ", true},       {"reruvux", false},
        {"reruvu0", false},      {"Reruvu", false},       {"xreruvu", false},
        {"", false},             {"reruv", false},
    };
    for (const auto& c : cases) {
        SSH::VersionInfo peer;
        peer.comments = c.comments;
        EXPECT_EQ(c.expected, SSH::PeerRunsSameLibrary(peer)) << '"' << c.comments << '"';
    }
}

TEST(VersionInfo, PeerHasShortHmacKeys)
{
    const struct { const char* software; const char* comments; bool expected; } cases[] = {
        {"2.1.0", "F-SECURE SSH", true},
        {"3.2.9", "SSH Secure Shell", false},
        {"2.3.0", "SSH Secure Shell (non-commercial)", true},
        {"2.3.1", "SSH Secure Shell", false},
        {"2.2", "F-SECURE SSH", true},
        {"2.0", "SSH Secure Shell", true},
        {"2.0.13", "F-SECURE SSH 2.0", true},
        {"2.20", "F-SECURE SSH", false},
        {"2.1.0", "OpenSSH_2.1", false},
        {"2.1.0", "ssh secure shell", false},
    };
    for (const auto& c : cases) {
        SSH::VersionInfo peer;
        peer.softwareVersion = c.software;
        peer.comments = c.comments;
        EXPECT_EQ(c.expected, SSH::PeerHasShortHmacKeys(peer)) << c.software << ' ' << c.comments;
    }
}
