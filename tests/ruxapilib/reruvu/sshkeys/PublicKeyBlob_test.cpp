#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include "tests/ruxapilib/ThrownMessage.h"
#include "tests/ruxapilib/reruvu/sshkeys/KeyFiles.h"

#include <gtest/gtest.h>

#include <string>

using CryptoPP::SecByteBlock;
using KeyFiles::Block;

namespace {

TEST(BubbleBabble, PublishedVectors)
{
    struct Case { std::string bytes, text; };
    const Case cases[] = {
        {"", "xexax"},
        {"1234567890", "xesef-disof-gytuf-katof-movif-baxux"},
        {"Pineapple", "xigak-nyryk-humil-bosek-sonax"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, SshKeys::BubbleBabble(Block(c.bytes), c.bytes.size())) << c.bytes;
}

// The fingerprints are those ssh-keygen prints for the same public key.
TEST(ParsePublicKeyBlob, DetailsMatchSshKeygen)
{
    for (const std::string& key : {KeyFiles::Dsa(), KeyFiles::Rsa()}) {
        SCOPED_TRACE(key);
        const std::string pub = key + ".pub";
        const SshKeys::PublicKeyDetails details =
            SshKeys::ParsePublicKeyBlob(KeyFiles::PublicBlob(pub));
        // "<bits> MD5:<fingerprint> <comment> (<type>)"
        const std::string md5 = KeyFiles::Shell("ssh-keygen -l -E md5 -f " + pub);
        const std::string babble = KeyFiles::Shell("ssh-keygen -B -f " + pub);
        EXPECT_EQ(md5.substr(0, md5.find(' ')), std::to_string(details.bits));
        EXPECT_EQ(md5.substr(md5.find("MD5:") + 4, 47), details.md5Fingerprint);
        const size_t babbleAt = babble.find(' ') + 1;
        EXPECT_EQ(babble.substr(babbleAt, babble.find(' ', babbleAt) - babbleAt),
                  details.sha1BubbleBabble);
        EXPECT_EQ(key == KeyFiles::Dsa() ? "ssh-dss" : "ssh-rsa", details.algorithm);
    }
}

TEST(ParsePublicKeyBlob, RefusesOtherAlgorithmsAndShortBlobs)
{
    const SecByteBlock rsa = KeyFiles::PublicBlob(KeyFiles::Rsa() + ".pub");
    const SecByteBlock dsa = KeyFiles::PublicBlob(KeyFiles::Dsa() + ".pub");
    struct Case { const char* name; SecByteBlock blob; const char* error; };
    const Case cases[] = {
        {"another name", Block(std::string("\0\0\0\x07ssh-xyz", 11)), "unsupported public key algorithm"},
        {"empty", SecByteBlock(), "insufficient data for key blob"},
        {"rsa cut inside n", SecByteBlock(rsa, rsa.size() - 1), "insufficient data for key blob"},
        {"rsa without n", SecByteBlock(rsa, 4 + 7 + 4 + 3), "insufficient data for key blob"},
        {"dsa cut inside p", SecByteBlock(dsa, 4 + 7 + 4 + 100), "insufficient data for key blob"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error, thrownMessage<CryptoPP::InvalidDataFormat>(
                               [&] { SshKeys::ParsePublicKeyBlob(c.blob); }))
            << c.name;
    }
    // Only the name and p of a DSA blob are read.
    EXPECT_EQ(1024u, SshKeys::ParsePublicKeyBlob(SecByteBlock(dsa, 4 + 7 + 4 + 129)).bits);
}

}  // namespace
