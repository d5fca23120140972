// The known-hosts record, checked against files OpenSSH's own tools write
// and read (ssh-keygen -H hashes a file, ssh-keygen -F looks a host up).

#include "ruxapilib/reruvu/KnownHosts.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include <sys/stat.h>

namespace {

struct Key
{
    std::string type;
    std::string base64;
    std::string blob;
    std::string Line(const std::string& hosts) const { return hosts + " " + type + " " + base64 + "\n"; }
};

Key MakeKey(const ruxtest::TempDir& dir, const std::string& name, const std::string& type)
{
    const std::string path = dir.file(name);
    const ruxtest::ProcessResult made =
        ruxtest::runProcess({"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", path});
    if (made.exitCode != 0)
        throw std::runtime_error("ssh-keygen failed: " + made.err);
    Key key;
    std::istringstream(ruxtest::readFile(path + ".pub")) >> key.type >> key.base64;
    CryptoPP::StringSource(key.base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(key.blob)));
    return key;
}

class KnownHostsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        keyDir = new ruxtest::TempDir("ruxkh");
        keyA = MakeKey(*keyDir, "a", "ed25519");
        keyB = MakeKey(*keyDir, "b", "ed25519");
        keyOther = MakeKey(*keyDir, "c", "ecdsa");
    }
    static void TearDownTestSuite() { delete keyDir; }

    KnownHosts::Verdict Verify(const std::string& path, const std::string& name, const Key& key)
    {
        return KnownHosts(path).Verify(name, key.type, reinterpret_cast<const CryptoPP::byte*>(key.blob.data()),
                                       key.blob.size());
    }

    // What OpenSSH finds for the name in the file ("" when nothing).
    static std::string OpenSshLookup(const std::string& path, const std::string& name)
    {
        return ruxtest::runProcess({"/usr/bin/ssh-keygen", "-F", name, "-f", path}).out;
    }

    ruxtest::TempDir dir{"ruxkh"};
    static ruxtest::TempDir* keyDir;
    static Key keyA, keyB, keyOther;
};

ruxtest::TempDir* KnownHostsTest::keyDir = nullptr;
Key KnownHostsTest::keyA, KnownHostsTest::keyB, KnownHostsTest::keyOther;

TEST(KnownHostsNames, EntryNameFollowsOpenSsh)
{
    EXPECT_EQ(KnownHosts::EntryName(HostAddress::FromText("127.0.0.5", 22)), "127.0.0.5");
    EXPECT_EQ(KnownHosts::EntryName(HostAddress::FromText("Appliance.Example.COM", 22)), "appliance.example.com");
    EXPECT_EQ(KnownHosts::EntryName(HostAddress::FromText("10.1.2.3", 2222)), "[10.1.2.3]:2222");
}

TEST(KnownHostsNames, DefaultPathIsTheSettingOrTheUsersFile)
{
    setenv("HOME", "/home/someone", 1);
    unsetenv(KnownHosts::EnvironmentVariable);
    EXPECT_EQ(KnownHosts::DefaultPath(), "/home/someone/.ssh/known_hosts");
    EXPECT_EQ(KnownHosts().Path(), "/home/someone/.ssh/known_hosts");
    setenv(KnownHosts::EnvironmentVariable, "", 1);
    EXPECT_EQ(KnownHosts::DefaultPath(), "/home/someone/.ssh/known_hosts");
    setenv(KnownHosts::EnvironmentVariable, "/etc/rux/hosts", 1);
    EXPECT_EQ(KnownHosts::DefaultPath(), "/etc/rux/hosts");
    EXPECT_EQ(KnownHosts("/elsewhere").Path(), "/elsewhere");
}

// A new host is learnt in a form OpenSSH reads, and is known afterwards.
TEST_F(KnownHostsTest, LearnsNewHostsAsOpenSshWritesThem)
{
    const std::string path = dir.file("ssh/known_hosts");  // directory made on the way
    for (const std::string& name : {std::string("127.0.0.5"), std::string("[127.0.0.5]:2222")}) {
        const KnownHosts::Verdict first = Verify(path, name, keyA);
        EXPECT_EQ(first.outcome, KnownHosts::KEY_ADDED) << first.text;
        EXPECT_TRUE(first.accepted);
        EXPECT_NE(first.text.find("Permanently added the ssh-ed25519 host key of '" + name + "'"), std::string::npos)
            << first.text;
        EXPECT_NE(OpenSshLookup(path, name).find(keyA.base64), std::string::npos) << name;

        const KnownHosts::Verdict again = Verify(path, name, keyA);
        EXPECT_EQ(again.outcome, KnownHosts::KEY_KNOWN) << again.text;
        EXPECT_TRUE(again.accepted);
    }
    EXPECT_EQ(ruxtest::readFile(path), keyA.Line("127.0.0.5") + keyA.Line("[127.0.0.5]:2222"));
    struct stat info{};
    ASSERT_EQ(stat(dir.file("ssh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Lines written by people and by OpenSSH, and what they decide for one key.
TEST_F(KnownHostsTest, DecidesByTheLinesThatNameTheHost)
{
    struct Case
    {
        const char* what;
        std::string content;
        std::string name;
        const Key* key;
        KnownHosts::Outcome outcome;
    };
    const Case cases[] = {
        {"same key", keyA.Line("127.0.0.5"), "127.0.0.5", &keyA, KnownHosts::KEY_KNOWN},
        {"other key of the type", keyA.Line("127.0.0.5"), "127.0.0.5", &keyB, KnownHosts::KEY_CHANGED},
        {"only another key type recorded", keyOther.Line("127.0.0.5"), "127.0.0.5", &keyA, KnownHosts::KEY_ADDED},
        {"another host", keyA.Line("127.0.0.6"), "127.0.0.5", &keyB, KnownHosts::KEY_ADDED},
        {"another port", keyA.Line("[127.0.0.5]:2222"), "127.0.0.5", &keyB, KnownHosts::KEY_ADDED},
        {"one line of several names", keyA.Line("alpha,127.0.0.5,beta"), "127.0.0.5", &keyB, KnownHosts::KEY_CHANGED},
        {"case of names", keyA.Line("Appliance.Example.COM"), "appliance.example.com", &keyB,
         KnownHosts::KEY_CHANGED},
        {"wildcards", keyA.Line("*.example.com,10.0.0.?"), "10.0.0.7", &keyB, KnownHosts::KEY_CHANGED},
        {"negated name", keyA.Line("*.example.com,!bad.example.com"), "bad.example.com", &keyB,
         KnownHosts::KEY_ADDED},
        {"exact key beats a conflicting line", keyB.Line("127.0.0.5") + keyA.Line("127.0.0.5"), "127.0.0.5", &keyA,
         KnownHosts::KEY_KNOWN},
        {"revoked key", keyA.Line("127.0.0.5") + "@revoked * " + keyA.type + " " + keyA.base64 + "\n", "127.0.0.5",
         &keyA, KnownHosts::KEY_REVOKED},
        {"certificate authority lines are not host keys",
         "@cert-authority *.example.com " + keyA.type + " " + keyA.base64 + "\n", "x.example.com", &keyB,
         KnownHosts::KEY_ADDED},
        {"comments, blank and broken lines are skipped",
         "# 127.0.0.5 " + keyA.type + " " + keyA.base64 + "\n\n127.0.0.5\n127.0.0.5 " + keyA.type +
             " not*base64\n127.0.0.5 " + keyA.type + "\n",
         "127.0.0.5", &keyB, KnownHosts::KEY_ADDED},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("known_hosts");
        ruxtest::writeFile(path, c.content);
        const KnownHosts::Verdict verdict = Verify(path, c.name, *c.key);
        EXPECT_EQ(verdict.outcome, c.outcome) << c.what << ": " << verdict.text;
        const bool accepted = c.outcome == KnownHosts::KEY_KNOWN || c.outcome == KnownHosts::KEY_ADDED;
        EXPECT_EQ(verdict.accepted, accepted) << c.what;
        const std::string expected = c.outcome == KnownHosts::KEY_ADDED ? c.content + c.key->Line(c.name) : c.content;
        EXPECT_EQ(ruxtest::readFile(path), expected) << c.what;
    }
}

TEST_F(KnownHostsTest, RefusalTextsNameHostTypeFileAndLine)
{
    const std::string path = dir.file("known_hosts");
    ruxtest::writeFile(path, "# mine\n" + keyA.Line("127.0.0.5"));
    EXPECT_EQ(Verify(path, "127.0.0.5", keyB).text,
              "Host key verification failed: the ssh-ed25519 host key of '127.0.0.5' differs from the one recorded "
              "in " + path + " line 2; someone may be intercepting the connection");
}

// Files hashed by ssh-keygen -H still identify their hosts.
TEST_F(KnownHostsTest, ReadsHashedNames)
{
    const std::string path = dir.file("known_hosts");
    ruxtest::writeFile(path, keyA.Line("127.0.0.5") + keyA.Line("[127.0.0.5]:2222"));
    ASSERT_EQ(ruxtest::runProcess({"/usr/bin/ssh-keygen", "-H", "-f", path}).exitCode, 0);
    const std::string hashed = ruxtest::readFile(path);
    ASSERT_EQ(hashed.rfind("|1|", 0), 0u) << hashed;
    ASSERT_EQ(hashed.find("127.0.0.5"), std::string::npos) << hashed;

    EXPECT_EQ(Verify(path, "127.0.0.5", keyA).outcome, KnownHosts::KEY_KNOWN);
    EXPECT_EQ(Verify(path, "[127.0.0.5]:2222", keyB).outcome, KnownHosts::KEY_CHANGED);
    EXPECT_EQ(Verify(path, "127.0.0.6", keyB).outcome, KnownHosts::KEY_ADDED);
}

TEST_F(KnownHostsTest, AppendsOnALineOfItsOwn)
{
    const std::string path = dir.file("known_hosts");
    ruxtest::writeFile(path, "other " + keyB.type + " " + keyB.base64);  // no final line feed
    EXPECT_EQ(Verify(path, "127.0.0.5", keyA).outcome, KnownHosts::KEY_ADDED);
    EXPECT_EQ(ruxtest::readFile(path), keyB.Line("other") + keyA.Line("127.0.0.5"));
}

TEST_F(KnownHostsTest, FileProblems)
{
    // A file that exists but cannot be read leaves nothing to check against.
    const KnownHosts::Verdict unreadable = Verify(dir.path(), "127.0.0.5", keyA);
    EXPECT_EQ(unreadable.outcome, KnownHosts::FILE_UNREADABLE);
    EXPECT_FALSE(unreadable.accepted);
    EXPECT_NE(unreadable.text.find("cannot read " + dir.path()), std::string::npos) << unreadable.text;

    // One that cannot be written: the key serves this session only.
    const std::string deep = dir.file("no/such/dir/known_hosts");
    const KnownHosts::Verdict unrecorded = Verify(deep, "127.0.0.5", keyA);
    EXPECT_EQ(unrecorded.outcome, KnownHosts::KEY_NOT_RECORDED);
    EXPECT_TRUE(unrecorded.accepted);
    EXPECT_NE(unrecorded.text.find("cannot add it to " + deep + ": "), std::string::npos) << unrecorded.text;
}

}  // namespace
