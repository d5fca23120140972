// The known-hosts record, checked against files OpenSSH's own tools write
// and read (ssh-keygen -H hashes a file, ssh-keygen -F looks a host up).

#include "ruxapilib/reruvu/KnownHosts.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Key
{
    std::string type;
    std::string base64;
    std::string blob;
    std::string fingerprint;  // as ssh-keygen -l shows it
    // Tests compare whole file contents against concatenations of these lines, so the trailing
    // line feed is part of what is expected.
    std::string Line(const std::string& hosts) const { return hosts + " " + type + " " + base64 + "\n"; }
};

// Runs ssh-keygen quietly with an empty passphrase and an empty comment, then reads the first two
// words of the .pub file as type and base64; any nonzero exit stops the suite setup with
// ssh-keygen's error output.
Key MakeKey(const ruxtest::TempDir& dir, const std::string& name, const std::string& type)
{
    const std::string path = dir.file(name);
    const ruxtest::ProcessResult made =
        ruxtest::runProcess({"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-C", "", "-f", path});
    if (made.exitCode != 0)
        throw std::runtime_error("ssh-keygen failed: " + made.err);
    Key key;
    std::istringstream(ruxtest::readFile(path + ".pub")) >> key.type >> key.base64;
    // "ssh-keygen -l" prints a line like "BITS SHA256:XYZ COMMENT (TYPE)"; cutting from "SHA256:"
    // and then at the next space keeps just "SHA256:XYZ".
    key.fingerprint = ruxtest::runProcess({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", path + ".pub"}).out;
    key.fingerprint = key.fingerprint.substr(key.fingerprint.find("SHA256:"));
    key.fingerprint.erase(key.fingerprint.find(' '));
    // Verify takes raw key bytes, so the base64 text is decoded into blob.
    CryptoPP::StringSource(key.base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(key.blob)));
    return key;
}

class KnownHostsTest : public ::testing::Test
{
protected:
    // Keys are made once and shared by every test of the suite, while each test gets its own dir;
    // keyA and keyB share the ed25519 type and keyOther is ecdsa, which the changed-key and
    // changed-type cases need.
    static void SetUpTestSuite()
    {
        keyDir = std::make_unique<ruxtest::TempDir>("ruxkh");
        keyA = MakeKey(*keyDir, "a", "ed25519");
        keyB = MakeKey(*keyDir, "b", "ed25519");
        keyOther = MakeKey(*keyDir, "c", "ecdsa");
    }
    // The key files go once the last test of the suite is done.
    static void TearDownTestSuite() { keyDir.reset(); }

    // A fresh KnownHosts on every call, so each verdict reads the file as it is on disk now,
    // including lines earlier calls appended.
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

    // Made anew for each test, so files written by one test never reach another.
    ruxtest::TempDir dir{"ruxkh"};
    static std::unique_ptr<ruxtest::TempDir> keyDir;
    static Key keyA, keyB, keyOther;
};

// Static members stay default-constructed until SetUpTestSuite fills them.
std::unique_ptr<ruxtest::TempDir> KnownHostsTest::keyDir;
Key KnownHostsTest::keyA, KnownHostsTest::keyB, KnownHostsTest::keyOther;

TEST(KnownHostsNames, EntryNameFollowsOpenSsh)
{
    // Port 22 gives the bare host name in lower case; any other port gives "[host]:port", as in
    // the third check.
    EXPECT_EQ(KnownHosts::EntryName(HostAddress::FromText("127.0.0.5", 22)), "127.0.0.5");
    EXPECT_EQ(KnownHosts::EntryName(HostAddress::FromText("Appliance.Example.COM", 22)), "appliance.example.com");
    EXPECT_EQ(KnownHosts::EntryName(HostAddress::FromText("10.1.2.3", 2222)), "[10.1.2.3]:2222");
}

TEST(KnownHostsNames, DefaultPathIsTheSettingOrTheUsersFile)
{
    // These calls change the environment of the whole test process; with the variable unset the
    // path is the ".ssh/known_hosts" file under HOME.
    setenv("HOME", "/home/someone", 1);
    unsetenv(KnownHosts::EnvironmentVariable);
    EXPECT_EQ(KnownHosts::DefaultPath(), "/home/someone/.ssh/known_hosts");
    EXPECT_EQ(KnownHosts().Path(), "/home/someone/.ssh/known_hosts");
    // An empty setting counts as none and falls back to the file under HOME.
    setenv(KnownHosts::EnvironmentVariable, "", 1);
    EXPECT_EQ(KnownHosts::DefaultPath(), "/home/someone/.ssh/known_hosts");
    setenv(KnownHosts::EnvironmentVariable, "/etc/rux/hosts", 1);
    EXPECT_EQ(KnownHosts::DefaultPath(), "/etc/rux/hosts");
    // A path given to the constructor overrides both the setting and HOME.
    EXPECT_EQ(KnownHosts("/elsewhere").Path(), "/elsewhere");
}

// A new host is learnt in a form OpenSSH reads, and is known afterwards.
TEST_F(KnownHostsTest, LearnsNewHostsAsOpenSshWritesThem)
{
    // The "ssh" directory does not exist yet; the mode checks at the end expect it made with 0700
    // and the file with 0600.
    const std::string path = dir.file("ssh/known_hosts");  // directory made on the way
    // Both names go into one file: the default-port form and the bracketed form for port 2222.
    for (const std::string& name : {std::string("127.0.0.5"), std::string("[127.0.0.5]:2222")}) {
        const KnownHosts::Verdict first = Verify(path, name, keyA);
        EXPECT_EQ(first.outcome, KnownHosts::KEY_ADDED) << first.text;
        EXPECT_TRUE(first.accepted);
        EXPECT_NE(first.text.find("Permanently added the ssh-ed25519 host key of '" + name + "'"), std::string::npos)
            << first.text;
        // OpenSSH's own lookup must find the written line, proving the format is one it reads.
        EXPECT_NE(OpenSshLookup(path, name).find(keyA.base64), std::string::npos) << name;

        const KnownHosts::Verdict again = Verify(path, name, keyA);
        EXPECT_EQ(again.outcome, KnownHosts::KEY_KNOWN) << again.text;
        EXPECT_TRUE(again.accepted);
    }
    // Exactly two lines, in the order learnt: the second Verify of each name appended nothing.
    EXPECT_EQ(ruxtest::readFile(path), keyA.Line("127.0.0.5") + keyA.Line("[127.0.0.5]:2222"));
    struct stat info{};
    ASSERT_EQ(stat(dir.file("ssh").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Lines written by people and by OpenSSH, and what they decide for one key.
TEST_F(KnownHostsTest, DecidesByTheLinesThatNameTheHost)
{
    // Each case writes its content fresh, offers one key for one name, and checks the outcome,
    // whether it is accepted, and what the file holds afterwards.
    struct Case
    {
        const char* what;
        std::string content;
        std::string name;
        const Key* key;
        KnownHosts::Outcome outcome;
    };
    // Of note: a revoked key of another type is no record of the host, so the key is added; a
    // negated name excludes a host that a wildcard matches; a line holding the offered key wins
    // over a conflicting line of the same type; "@revoked *" refuses the key even when a plain
    // line records it; cert-authority lines and comment, blank, short or undecodable lines are all
    // ignored.
    const Case cases[] = {
        {"same key", keyA.Line("127.0.0.5"), "127.0.0.5", &keyA, KnownHosts::KEY_KNOWN},
        {"other key of the type", keyA.Line("127.0.0.5"), "127.0.0.5", &keyB, KnownHosts::KEY_CHANGED},
        {"only another key type recorded", keyOther.Line("127.0.0.5"), "127.0.0.5", &keyA,
         KnownHosts::KEY_TYPE_CHANGED},
        {"another key type beside this key", keyOther.Line("127.0.0.5") + keyA.Line("127.0.0.5"), "127.0.0.5", &keyA,
         KnownHosts::KEY_KNOWN},
        {"another key type revoked", "@revoked 127.0.0.5 " + keyOther.type + " " + keyOther.base64 + "\n",
         "127.0.0.5", &keyA, KnownHosts::KEY_ADDED},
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
        // Only KNOWN and ADDED are accepted; every other outcome refuses the key.
        const bool accepted = c.outcome == KnownHosts::KEY_KNOWN || c.outcome == KnownHosts::KEY_ADDED;
        EXPECT_EQ(verdict.accepted, accepted) << c.what;
        // The file changes only on KEY_ADDED, and then only by one appended line holding the
        // offered key under the looked-up name; every other outcome leaves it byte for byte.
        const std::string expected = c.outcome == KnownHosts::KEY_ADDED ? c.content + c.key->Line(c.name) : c.content;
        EXPECT_EQ(ruxtest::readFile(path), expected) << c.what;
    }
}

// A refusal names what was offered and where the record is, and how to
// accept the key on purpose.
TEST_F(KnownHostsTest, RefusalTextsSayWhatIsOnRecordAndHowToAcceptTheKey)
{
    const std::string path = dir.file("known_hosts");
    ruxtest::writeFile(path, "# mine\n" + keyA.Line("127.0.0.5"));
    // Both refusals end with the same advice: the line to delete and the ssh-keygen -R command,
    // with host and path in single quotes.
    const std::string accept = "; someone may be intercepting the connection. If the host's key was changed on "
                               "purpose, delete line 2 of " + path + " (ssh-keygen -R '127.0.0.5' -f '" + path +
                               "' deletes all of the host's lines) and connect again to record the key it offers now";
    // Same type but a different key: the text says it "differs" from the recorded line.
    EXPECT_EQ(Verify(path, "127.0.0.5", keyB).text,
              "the ssh-ed25519 host key of '127.0.0.5' (" + keyB.fingerprint + ") differs from the one recorded in " +
                  path + " line 2" + accept);
    // A type with no record for the host: the text names the line that records another type
    // instead.
    EXPECT_EQ(Verify(path, "127.0.0.5", keyOther).text,
              "the ecdsa-sha2-nistp256 host key of '127.0.0.5' (" + keyOther.fingerprint + ") is not on record, but " +
                  path + " line 2 records a ssh-ed25519 key for the host" + accept);

    // What the text tells the operator to do works.
    ASSERT_EQ(ruxtest::runProcess({"/usr/bin/ssh-keygen", "-R", "127.0.0.5", "-f", path}).exitCode, 0);
    // Once ssh-keygen -R has removed the host's lines, the ecdsa key is new and gets added.
    EXPECT_EQ(Verify(path, "127.0.0.5", keyOther).outcome, KnownHosts::KEY_ADDED);
}

TEST_F(KnownHostsTest, RecordedKeyTypesInFileOrder)
{
    const std::string path = dir.file("known_hosts");
    // A missing file records no key types.
    EXPECT_TRUE(KnownHosts(path).RecordedKeyTypes("127.0.0.5").empty()) << "no file";
    // The file holds another host's line, a revoked line for the host, a wildcard line that
    // matches it, keyB's line, and keyOther under a list of names.
    ruxtest::writeFile(path, keyOther.Line("127.0.0.6") + "@revoked 127.0.0.5 " + keyOther.type + " " +
                                 keyOther.base64 + "\n" + keyA.Line("*.0.0.5") + keyB.Line("127.0.0.5") +
                                 keyOther.Line("127.0.0.5,alpha"));
    // Types come in file order and each just once: keyA and keyB share ssh-ed25519; the revoked
    // line and the other host's line add nothing.
    EXPECT_EQ(KnownHosts(path).RecordedKeyTypes("127.0.0.5"),
              (std::vector<std::string>{"ssh-ed25519", "ecdsa-sha2-nistp256"}));
    EXPECT_TRUE(KnownHosts(path).RecordedKeyTypes("127.0.0.7").empty());
}

// Files hashed by ssh-keygen -H still identify their hosts.
TEST_F(KnownHostsTest, ReadsHashedNames)
{
    const std::string path = dir.file("known_hosts");
    ruxtest::writeFile(path, keyA.Line("127.0.0.5") + keyA.Line("[127.0.0.5]:2222"));
    // ssh-keygen -H replaces every name with a "|1|" hash; the asserts make sure no plain name is
    // left to match.
    ASSERT_EQ(ruxtest::runProcess({"/usr/bin/ssh-keygen", "-H", "-f", path}).exitCode, 0);
    const std::string hashed = ruxtest::readFile(path);
    ASSERT_EQ(hashed.rfind("|1|", 0), 0u) << hashed;
    ASSERT_EQ(hashed.find("127.0.0.5"), std::string::npos) << hashed;

    EXPECT_EQ(Verify(path, "127.0.0.5", keyA).outcome, KnownHosts::KEY_KNOWN);
    // The bracketed name's hashed line holds keyA, so keyB counts as changed.
    EXPECT_EQ(Verify(path, "[127.0.0.5]:2222", keyB).outcome, KnownHosts::KEY_CHANGED);
    EXPECT_EQ(Verify(path, "127.0.0.6", keyB).outcome, KnownHosts::KEY_ADDED);
}

TEST_F(KnownHostsTest, AppendsOnALineOfItsOwn)
{
    const std::string path = dir.file("known_hosts");
    // With no line feed at the end, the appended line must start on a new line, or it would join
    // the last one.
    ruxtest::writeFile(path, "other " + keyB.type + " " + keyB.base64);  // no final line feed
    EXPECT_EQ(Verify(path, "127.0.0.5", keyA).outcome, KnownHosts::KEY_ADDED);
    EXPECT_EQ(ruxtest::readFile(path), keyB.Line("other") + keyA.Line("127.0.0.5"));
}

// Only a regular file of sane size is read; anything else refuses every
// key at once (and would otherwise never end, or never begin, to be read).
TEST_F(KnownHostsTest, OnlyARegularFileOfSaneSizeIsRead)
{
    const std::string fifo = dir.file("fifo");
    // Opening a FIFO for reading with no writer would block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = dir.file("huge");
    ruxtest::writeFile(huge, keyA.Line("127.0.0.5"));
    // One byte over the limit; truncate extends the file with a hole.
    ASSERT_EQ(truncate(huge.c_str(), KnownHosts::MaxFileSize + 1), 0);  // sparse: costs no disk
    // /dev/zero never ends and a directory cannot be read as lines; both fail the regular-file
    // test, and the huge file fails the size test.
    const std::pair<std::string, std::string> cases[] = {
        {"/dev/zero", "not a regular file"},
        {fifo, "not a regular file"},
        {dir.path(), "not a regular file"},
        {huge, "larger than 64 MiB"},
    };
    for (const auto& [path, why] : cases) {
        const KnownHosts::Verdict verdict = Verify(path, "127.0.0.5", keyA);
        EXPECT_EQ(verdict.outcome, KnownHosts::FILE_UNREADABLE) << path;
        EXPECT_FALSE(verdict.accepted) << path;
        EXPECT_EQ(verdict.text, "cannot read " + path + " to check the ssh-ed25519 host key of '127.0.0.5': " + why);
        // A file refused in this way records no key types either.
        EXPECT_TRUE(KnownHosts(path).RecordedKeyTypes("127.0.0.5").empty()) << path;
    }
}

// A key that cannot be recorded is not trusted, and the file is left as it
// was: a line cut short by a full disk would later read as another key.
TEST_F(KnownHostsTest, AKeyIsTrustedOnlyOnceRecordedWhole)
{
    // Several missing directory levels; the open fails with ENOENT and the text carries the
    // system's description of it.
    const std::string missingDir = dir.file("no/such/dir/known_hosts");
    const KnownHosts::Verdict unrecorded = Verify(missingDir, "127.0.0.5", keyA);
    EXPECT_EQ(unrecorded.outcome, KnownHosts::KEY_NOT_RECORDED);
    EXPECT_FALSE(unrecorded.accepted);
    EXPECT_EQ(unrecorded.text, "cannot record the ssh-ed25519 host key of '127.0.0.5' (" + keyA.fingerprint +
                                   ") in " + missingDir + ": No such file or directory; a host key "
                                   "is trusted only once it is on record");

    // The disk fills in the middle of the line: the file size limit of a
    // child process cuts the write short as a full disk does.
    const std::string path = dir.file("known_hosts");
    const std::string before = keyB.Line("other");
    ruxtest::writeFile(path, before);
    // The child sends its verdict back through this pipe, as expectations checked inside a forked
    // child are not reported by the parent.
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead
        // of killing the child.
        signal(SIGXFSZ, SIG_IGN);
        // The limit is 20 bytes past the current size, less than a whole ed25519 line, so the
        // append is cut short.
        const rlimit limit{before.size() + 20, before.size() + 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        const KnownHosts::Verdict verdict = Verify(path, "127.0.0.5", keyA);
        // Sends "OUTCOME ACCEPTED TEXT", where accepted prints as 0 or 1.
        const std::string report = std::to_string(verdict.outcome) + " " + std::to_string(verdict.accepted) + " " +
                                   verdict.text;
        (void)!write(result[1], report.data(), report.size());
        // _exit leaves the child without running exit handlers or any test framework teardown.
        _exit(0);
    }
    // The parent closes its own write end, so that read sees end of file once the child exits.
    close(result[1]);
    std::string report;
    char buffer[1024];
    for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    close(result[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The first four characters: a one-digit outcome, a space, 0 for not accepted, a space.
    EXPECT_EQ(report.substr(0, 4), std::to_string(KnownHosts::KEY_NOT_RECORDED) + " 0 ") << report;
    EXPECT_NE(report.find(path + ": File too large"), std::string::npos) << report;
    // Only the earlier line remains: the part of the new line that got written was taken out
    // again.
    EXPECT_EQ(ruxtest::readFile(path), before);
}

}  // namespace
