/*
 * Tests for SSH public key blob handling, checked against what ssh-keygen prints for the same
 * keys. They cover the fingerprints and bubble-babble text, that ReadPublicKey and
 * WritePublicKeyBlob round-trip every key type, and which malformed blobs ParsePublicKeyBlob
 * refuses with which message. The test keys come from KeyFiles, and ssh-keygen is run through
 * KeyFiles::Shell.
 */
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include "tests/ruxapilib/ThrownMessage.h"
#include "tests/support/KeyFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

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
    // Each case pairs raw bytes with their expected text; even the empty input gives a full
    // five-letter frame.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, SshKeys::BubbleBabble(Block(c.bytes), c.bytes.size())) << c.bytes;
}

std::vector<std::string> EveryKeyType()
{
    return {KeyFiles::Dsa(), KeyFiles::Rsa(), KeyFiles::Ed25519(), KeyFiles::Key("ecdsa256", "openssh"),
            KeyFiles::Key("ecdsa384", "openssh"), KeyFiles::Key("ecdsa521", "openssh")};
}

// The fingerprints are those ssh-keygen prints for the same public key.
TEST(ParsePublicKeyBlob, DetailsMatchSshKeygen)
{
    for (const std::string& key : EveryKeyType()) {
        SCOPED_TRACE(key);
        const std::string pub = key + ".pub";
        const SshKeys::PublicKeyDetails details =
            SshKeys::ParsePublicKeyBlob(KeyFiles::PublicBlob(pub));
        // "<bits> MD5:<fingerprint> <comment> (<type>)"
        const std::string md5 = KeyFiles::Shell("ssh-keygen -l -E md5 -f " + pub);
        const std::string sha256 = KeyFiles::Shell("ssh-keygen -l -f " + pub);
        const std::string babble = KeyFiles::Shell("ssh-keygen -B -f " + pub);
        // The key size is the first space-separated field of the ssh-keygen -l output.
        EXPECT_EQ(md5.substr(0, md5.find(' ')), std::to_string(details.bits));
        // An MD5 digest is 16 bytes, shown as 16 hex pairs joined by 15 colons: 32 + 15 = 47
        // characters after "MD5:".
        EXPECT_EQ(md5.substr(md5.find("MD5:") + 4, 47), details.md5Fingerprint);
        // The SHA-256 fingerprint and the bubble-babble text are each the second space-separated
        // field, taken from just past the first space up to the next one.
        const size_t sha256At = sha256.find(' ') + 1;
        EXPECT_EQ(sha256.substr(sha256At, sha256.find(' ', sha256At) - sha256At), details.sha256Fingerprint);
        const size_t babbleAt = babble.find(' ') + 1;
        EXPECT_EQ(babble.substr(babbleAt, babble.find(' ', babbleAt) - babbleAt),
                  details.sha1BubbleBabble);
        // The type as the .pub file names it.
        const std::string text = KeyFiles::Read(pub);
        EXPECT_EQ(text.substr(0, text.find(' ')), details.algorithm);
    }
}

// What ReadPublicKey takes from a blob writes the same blob again.
TEST(ReadPublicKey, EveryTypeReadsWholeAndWritesBack)
{
    for (const std::string& key : EveryKeyType()) {
        SCOPED_TRACE(key);
        const SecByteBlock blob = KeyFiles::PublicBlob(key + ".pub");
        const SshKeys::PublicKey read = SshKeys::ReadPublicKey(blob);
        // KeyTypeOf must map the type it produced back to itself.
        EXPECT_EQ(SshKeys::KeyTypeOf(read.type), read.type);
        EXPECT_EQ(KeyFiles::Text(SshKeys::WritePublicKeyBlob(read)), KeyFiles::Text(blob));
    }
}

TEST(ParsePublicKeyBlob, RefusesOtherAlgorithmsAndShortBlobs)
{
    const SecByteBlock rsa = KeyFiles::PublicBlob(KeyFiles::Rsa() + ".pub");
    const SecByteBlock dsa = KeyFiles::PublicBlob(KeyFiles::Dsa() + ".pub");
    const std::string ed25519 = KeyFiles::Text(KeyFiles::PublicBlob(KeyFiles::Ed25519() + ".pub"));
    const std::string ecdsa = KeyFiles::Text(KeyFiles::PublicBlob(KeyFiles::Key("ecdsa256", "openssh") + ".pub"));
    // The ECDSA blob's fields: name (4 + 19), curve (4 + 8), Q (4 + 65).
    std::string offCurve = ecdsa;
    // Flipping the low bit of Q's last byte changes y, so the point should no longer satisfy the
    // nistp256 equation.
    offCurve.back() ^= 1;
    std::string otherCurve = ecdsa;
    // The curve field starts at 4 + 19 + 4 = 27; it now says nistp384 while the algorithm name and
    // Q are still for nistp256.
    otherCurve.replace(4 + 19 + 4, 8, "nistp384");
    // Keeps the name and curve (35 bytes), then a Q of length 33: a prefix of 2 or 3 from the
    // parity of y, then the 32-byte x that follows the 0x04 prefix at offset 40.
    std::string compressed = ecdsa.substr(0, 4 + 19 + 4 + 8) + std::string("\0\0\0\x21", 4)
                             + char(2 + (ecdsa.back() & 1)) + ecdsa.substr(4 + 19 + 4 + 8 + 4 + 1, 32);
    struct Case { const char* name; SecByteBlock blob; const char* error; };
    const Case cases[] = {
        {"other type", Block(std::string("\0\0\0\x09ssh-ed448\0\0\0\0", 17)), "unsupported public key algorithm"},
        {"empty", SecByteBlock(), "insufficient data for key blob"},
        {"rsa cut inside n", SecByteBlock(rsa, rsa.size() - 1), "insufficient data for key blob"},
        {"rsa without n", SecByteBlock(rsa, 4 + 7 + 4 + 3), "insufficient data for key blob"},
        {"dsa cut inside p", SecByteBlock(dsa, 4 + 7 + 4 + 100), "insufficient data for key blob"},
        {"ed25519 key of 31 bytes", Block(ed25519.substr(0, 4 + 11) + std::string("\0\0\0\x1f", 4) + ed25519.substr(19, 31)),
         "invalid public key"},
        {"ecdsa cut inside Q", Block(ecdsa.substr(0, ecdsa.size() - 1)), "insufficient data for key blob"},
        {"ecdsa point off the curve", Block(offCurve), "invalid public key"},
        {"ecdsa curve not its name's", Block(otherCurve), "invalid public key"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error, thrownMessage<CryptoPP::InvalidDataFormat>(
                               [&] { SshKeys::ParsePublicKeyBlob(c.blob); }))
            << c.name;
    }
    // Only the name and p of a DSA blob are read.
    EXPECT_EQ(1024u, SshKeys::ParsePublicKeyBlob(SecByteBlock(dsa, 4 + 7 + 4 + 129)).bits);
    // A compressed Q is a point all the same.
    EXPECT_EQ(256u, SshKeys::ParsePublicKeyBlob(Block(compressed)).bits);
}

}  // namespace
