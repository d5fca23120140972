#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"

#include "ruxapilib/reruvu/sshkeys/BcryptPbkdf.h"
#include "ruxapilib/reruvu/sshkeys/KeyFile.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKey_OpenSsh.h"
#include "tests/support/KeyFiles.h"
#include "winapi/WWLibException.h"

#include <cryptopp/asn.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/queue.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

using CryptoPP::Integer;
using CryptoPP::SecByteBlock;
using KeyFiles::Block;
using SshKeys::Keypair;
using SshKeys::KeypairImporter;

namespace {

// What an operation ended with, as "<kind>: <text>", so one table can hold
// every kind of failure.
std::string Outcome(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const CryptoPP::BERDecodeErr& e) {
        return std::string("BERDecodeErr: ") + e.what();
    } catch (const CryptoPP::InvalidArgument& e) {
        return std::string("InvalidArgument: ") + e.what();
    } catch (const CryptoPP::InvalidDataFormat& e) {
        return std::string("InvalidDataFormat: ") + e.what();
    } catch (const SshKeys::KeyFileError& e) {
        return std::string("KeyFileError: ") + e.what();
    } catch (const WWLib::FileException& e) {
        return std::string("FileException: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "ok";
}

const std::string kUnknown = std::string("InvalidDataFormat: ") + SshKeys::kUnknownFormat;
const std::string kDamaged = "InvalidDataFormat: invalid private key data";

// Tries kPassphrase, then the empty one.
class FixedPassphrase : public KeypairImporter::Interface
{
public:
    SecByteBlock GetPassphrase() override { return Block(m_asked++ == 0 ? KeyFiles::kPassphrase : ""); }
    bool RetryOnWrongPassphrase() override { return m_asked < 2; }

private:
    int m_asked = 0;
};

// Imports through the tool's interface; the importer is returned for checks.
std::string ImportWithoutPassphrase(const SecByteBlock& bytes, KeypairImporter& importer)
{
    return Outcome([&] {
        SshKeys::NoPassphraseInterface none;
        importer.Import(bytes, none);
    });
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// After the BEGIN line.
std::string WithHeaders(const std::string& pem, const std::string& headers)
{
    const size_t body = pem.find('\n') + 1;
    return pem.substr(0, body) + headers + pem.substr(body);
}

std::string Pem(const std::string& label, const std::string& der)
{
    std::string base64;
    CryptoPP::StringSource(der, true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64)));
    return "-----BEGIN " + label + "-----\n" + base64 + "-----END " + label + "-----\n";
}

// The bytes inside a PEM file's armour.
std::string Body(const std::string& pem)
{
    std::string base64, body;
    std::istringstream lines(pem);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("-----", 0) != 0)
            base64 += line;
    CryptoPP::StringSource(base64, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(body)));
    return body;
}

// A well-formed DER key whose values do not make a key.
std::string DerOf(std::initializer_list<long> values)
{
    std::string der;
    CryptoPP::StringSink sink(der);
    CryptoPP::DERSequenceEncoder sequence(sink);
    for (long v : values)
        Integer(v).DEREncode(sequence);
    sequence.MessageEnd();
    return der;
}

// An OpenSSH key file with its bcrypt rounds (the uint32 after the 16-byte
// salt of an aes256-ctr file) set to rounds.
std::string WithBcryptRounds(const std::string& pem, CryptoPP::word32 rounds)
{
    std::string body = Body(pem);
    const size_t at = std::string("openssh-key-v1").size() + 1 + 4 + std::string("aes256-ctr").size() + 4 +
                      std::string("bcrypt").size() + 4 + 4 + 16;
    for (int i = 0; i < 4; ++i)
        body[at + i] = char(rounds >> (24 - 8 * i));
    return Pem("OPENSSH PRIVATE KEY", body);
}

// Key file errors below the file level (ImportFile adds the file's name):
// what a damaged, odd or unsupported file is refused with.
TEST(KeypairImporter, EveryFormatErrorSurfacesAsTheTableSays)
{
    const std::string dsa = KeyFiles::Read(KeyFiles::Dsa());
    const std::string openssh = KeyFiles::Read(KeyFiles::Key("ed25519", "openssh"));
    const std::string opensshBody = Body(openssh);
    // Unencrypted Ed25519: magic, "none", "none", "", 1, the 51-byte public
    // blob, then the private section: two checks, "ssh-ed25519", the public
    // key, the seed and public key again, the comment.
    const size_t section = std::string("openssh-key-v1").size() + 1 + 8 + 8 + 4 + 4 + 4 + 51 + 4;
    std::string flippedCheck = opensshBody;
    flippedCheck[section] ^= 1;
    std::string otherSeed = opensshBody;
    otherSeed[section + 8 + 15 + 36 + 4] ^= 1;
    struct Case {
        const char* name;
        std::string content;
        std::string outcome;
    };
    const Case cases[] = {
        {"over the PEM size limit", "#" + std::string(SshKeys::PrivateKey_OpenSsh::kMaxSize, ' ') + "\n" + dsa,
         "InvalidDataFormat: unexpected data size"},
        {"no BEGIN line", "just some text\n", kUnknown},
        {"ends inside the headers", "-----BEGIN DSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n",
         "InvalidDataFormat: premature end of data"},
        {"truncated body", dsa.substr(0, dsa.size() / 2), "InvalidDataFormat: premature end of data"},
        {"other processing type", WithHeaders(dsa, "Proc-Type: 4,MIC-ONLY\n"),
         "InvalidDataFormat: unsupported processing type"},
        {"other PEM cipher", WithHeaders(dsa, "Proc-Type: 4,ENCRYPTED\nDEK-Info: BF-CBC,0011223344556677\n"),
         "InvalidDataFormat: unsupported encryption algorithm BF-CBC"},
        {"short IV", WithHeaders(dsa, "Proc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,0011223344\n"),
         "InvalidDataFormat: invalid initialization vector"},
        {"IV not hex", WithHeaders(dsa, "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899aabbccddeeGG\n"),
         "InvalidDataFormat: invalid initialization vector"},
        {"DSA values that are no key", Pem("DSA PRIVATE KEY", DerOf({0, 23, 11, 4, 2, 0})), kDamaged},
        {"RSA values that are no key", Pem("RSA PRIVATE KEY", DerOf({0, 35, 3, 3, 5, 11, 1, 1, 1})), kDamaged},
        {"wrong passphrase", KeyFiles::Read(KeyFiles::DsaDes3("secret")), "InvalidArgument: wrong passphrase"},
        {"malformed DER", Pem("DSA PRIVATE KEY", "not DER at all"), "BERDecodeErr: BER decode error"},
        {"DSA version 1", Pem("DSA PRIVATE KEY", DerOf({1, 23, 11, 4, 2, 3})), "BERDecodeErr: BER decode error"},
        {"EC key on another curve",
         KeyFiles::Shell("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp256k1 | "
                         "openssl pkey -traditional"),
         "InvalidDataFormat: unsupported elliptic curve"},
        {"PKCS #8 key of another type", KeyFiles::Shell("openssl genpkey -algorithm ed448"),
         "InvalidDataFormat: unsupported key type 1.3.101.113"},
        {"a public key in PEM", KeyFiles::Shell("openssl pkey -pubout -in " + KeyFiles::Key("rsa", "pem")),
         std::string("InvalidDataFormat: ") + SshKeys::kPublicKeyOnly},
        {"a public key line", KeyFiles::Read(KeyFiles::Key("ecdsa256", "openssh") + ".pub"),
         std::string("InvalidDataFormat: ") + SshKeys::kPublicKeyOnly},
        {"a public key as ssh-keygen -e writes it",
         KeyFiles::Shell("ssh-keygen -e -f " + KeyFiles::Key("ecdsa256", "openssh") + ".pub"),
         std::string("InvalidDataFormat: ") + SshKeys::kPublicKeyOnly},
        {"another PEM block", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
         "InvalidDataFormat: unsupported key format 'CERTIFICATE'"},
        {"OpenSSH key under a cipher we lack",
         KeyFiles::Read(KeyFiles::Key("ed25519", "openssh", true, "chacha20-poly1305@openssh.com")),
         "InvalidDataFormat: unsupported cipher chacha20-poly1305@openssh.com"},
        {"OpenSSH key asking for hours of bcrypt",
         WithBcryptRounds(KeyFiles::Read(KeyFiles::Key("ed25519", "openssh", true)), SshKeys::kMaxBcryptRounds + 1),
         "InvalidDataFormat: unsupported number of bcrypt rounds"},
        {"OpenSSH key cut short", Pem("OPENSSH PRIVATE KEY", opensshBody.substr(0, opensshBody.size() - 9)),
         "InvalidDataFormat: premature end of data"},
        {"OpenSSH checks that differ", Pem("OPENSSH PRIVATE KEY", flippedCheck), kDamaged},
        {"OpenSSH private key not the public one", Pem("OPENSSH PRIVATE KEY", otherSeed), kDamaged},
        {"RSA key under 1024 bits", KeyFiles::Shell("openssl genrsa 768 2>/dev/null | openssl rsa -traditional"),
         "InvalidDataFormat: RSA key of 768 bits is too short: at least 1024 bits are needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeypairImporter importer;
        FixedPassphrase passphrase;
        EXPECT_EQ(c.outcome, Outcome([&] { importer.Import(Block(c.content), passphrase); }));
        EXPECT_TRUE(importer.Keypairs().empty());
    }
}

// The same key, read from each format ssh-keygen (and openssl) writes: the
// public key is the one ssh-keygen put beside it, the private key is held
// sealed, and a native record of it reads back.
TEST(KeypairImporter, ReadsEveryKeyTypeInEveryFormat)
{
    const std::string dsa = KeyFiles::Read(KeyFiles::Dsa());
    // Headers too: the encrypted form has them.
    std::string crlf;
    for (char c : KeyFiles::Read(KeyFiles::DsaDes3("")))
        crlf += c == '\n' ? std::string(" \t \r\n") : std::string(1, c);
    const std::string ecParameters = KeyFiles::Shell("openssl ecparam -name prime256v1 -genkey");
    struct Case {
        std::string name;
        std::string content;
        std::string pub;
        std::string keyType;
        std::string comment;  // OpenSSH's format has one
    };
    std::vector<Case> cases = {
        {"DSA as ssh-keygen writes it", dsa, KeyFiles::Dsa(), "ssh-dss", ""},
        {"CRLF and trailing blanks", crlf, KeyFiles::Dsa(), "ssh-dss", ""},
        {"text before BEGIN", "key for the appliance\n\n" + dsa, KeyFiles::Dsa(), "ssh-dss", ""},
        {"DEK-Info without Proc-Type, folded and unknown headers",
         WithHeaders(dsa, "DEK-Info: DES-EDE3-CBC,0011223344556677\nComment: a\n  folded\n"), KeyFiles::Dsa(),
         "ssh-dss", ""},
        {"encrypted under an empty passphrase", KeyFiles::Read(KeyFiles::DsaDes3("")), KeyFiles::Dsa(), "ssh-dss",
         ""},
    };
    const std::pair<const char*, const char*> types[] = {
        {"ed25519", "ssh-ed25519"}, {"ecdsa256", "ecdsa-sha2-nistp256"}, {"ecdsa384", "ecdsa-sha2-nistp384"},
        {"ecdsa521", "ecdsa-sha2-nistp521"}, {"rsa", "ssh-rsa"}, {"dsa", "ssh-dss"}};
    for (const auto& [type, keyType] : types) {
        for (const char* format : {"openssh", "pem", "pkcs8"}) {
            if (std::string(type) == "ed25519" && std::string(format) == "pem")
                continue;  // no such form
            for (bool encrypted : {false, true}) {
                const std::string path = KeyFiles::Key(type, format, encrypted);
                const std::string comment = std::string(format) == "openssh" ? std::string("comment-") + type : "";
                cases.push_back({path, KeyFiles::Read(path), path, keyType, comment});
            }
        }
    }
    for (const char* cipher : {"aes128-ctr", "aes192-ctr", "aes256-cbc", "aes256-gcm@openssh.com"}) {
        const std::string path = KeyFiles::Key("ecdsa256", "openssh", true, cipher);
        cases.push_back({path, KeyFiles::Read(path), path, "ecdsa-sha2-nistp256", "comment-ecdsa256"});
    }
    for (const char* cipher : {"des3", "aes192", "aes256"}) {
        const std::string path = KeyFiles::OpenSslPemRsa(cipher);
        cases.push_back({path, KeyFiles::Read(path), path, "ssh-rsa", ""});
    }
    const std::string ecdsaPem = KeyFiles::Read(KeyFiles::Key("ecdsa256", "pem"));
    cases.push_back({"EC PARAMETERS block before the key",
                     ecParameters.substr(0, ecParameters.find("-----BEGIN EC PRIVATE")) + ecdsaPem,
                     KeyFiles::Key("ecdsa256", "pem"), "ecdsa-sha2-nistp256", ""});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeypairImporter importer;
        FixedPassphrase passphrase;
        ASSERT_EQ("ok", Outcome([&] { importer.Import(Block(c.content), passphrase); }));
        ASSERT_EQ(1u, importer.Keypairs().size());
        const Keypair& keypair = importer.Last();
        EXPECT_EQ(c.keyType, keypair.GetAlgorithm());
        EXPECT_EQ(KeyFiles::PublicBlob(c.pub + ".pub"), keypair.GetPublicKeyBlob());
        EXPECT_EQ(c.comment, keypair.GetComment());
        EXPECT_FALSE(keypair.passphraseProtected);
        EXPECT_FALSE(keypair.GetPrivateKey(true).empty());
        EXPECT_NE(keypair.GetPrivateKey(true), keypair.GetPrivateKey(false));
        const Keypair record = Keypair::ReadRecord(keypair.WriteRecord());
        EXPECT_EQ(keypair.GetPublicKeyBlob(), record.GetPublicKeyBlob());
        EXPECT_EQ(keypair.GetPrivateKey(true), record.GetPrivateKey(true));
    }
}

// An interface with a passphrase, given in the ANSI form so that the
// conversion chain to UTF-8 is used; it records what the importer asks.
class Asking : public KeypairImporter::Interface
{
public:
    explicit Asking(std::initializer_list<const char*> answers) : m_answers(answers) {}

    void GetPassphraseAnsi(dbcsstring& passphrase) override
    {
        passphrase = m_answers.at(m_asked++);
        log += "ask,";
    }
    void OnTryNativeFormat() override { log += "native,"; }
    void OnTryOpenSshFormat() override { log += "openssh,"; }
    void OnImportDone(bool imported) override { log += imported ? "done" : "failed"; }

    std::string log;

private:
    std::vector<const char*> m_answers;
    size_t m_asked = 0;
};

TEST(KeypairImporter, AsksAgainAfterAWrongPassphrase)
{
    KeypairImporter importer;
    Asking asking({"wrong", "also wrong", "secret"});
    importer.Import(Block(KeyFiles::Read(KeyFiles::DsaDes3("secret"))), asking);
    EXPECT_EQ("native,openssh,ask,ask,ask,done", asking.log);
    EXPECT_EQ(KeyFiles::PublicBlob(KeyFiles::Dsa() + ".pub"), importer.Last().GetPublicKeyBlob());
}

TEST(KeypairImporter, FileSizeLimitAndMissingFile)
{
    const std::string atLimit =
        KeyFiles::Write("at-limit", std::string(SshKeys::kKeyFileLimit, 'k'));
    const std::string overLimit =
        KeyFiles::Write("over-limit", std::string(SshKeys::kKeyFileLimit + 1, 'k'));
    struct Case { const char* name; std::string path; std::string outcome; };
    const Case cases[] = {
        {"exactly the limit is read, then not recognised", atLimit,
         "KeyFileError: key file '" + atLimit + "': " + SshKeys::kUnknownFormat},
        {"one byte more", overLimit, "KeyFileError: key file '" + overLimit + "': the file is too big"},
        {"missing", KeyFiles::Write("x", "") + ".missing",
         "KeyFileError: key file '" + KeyFiles::Write("x", "") + ".missing': open() failed: Linux error: 2: No "
         "such file or directory"},
        {"a key", KeyFiles::Dsa(), "ok"},
    };
    for (const Case& c : cases) {
        KeypairImporter importer;
        EXPECT_EQ(c.outcome, Outcome([&] {
                      SshKeys::NoPassphraseInterface none;
                      importer.ImportFile(c.path.c_str(), none);
                  }))
            << c.name;
    }
    using SshKeys::kKeyFileLimit;
    EXPECT_EQ(kKeyFileLimit, SshKeys::ReadKeyFile(atLimit.c_str(), kKeyFileLimit, true).size());
    EXPECT_EQ(kKeyFileLimit, SshKeys::ReadKeyFile(overLimit.c_str(), kKeyFileLimit, false).size())
        << "not strict: the first bytes";
}

Keypair ImportedDsa()
{
    KeypairImporter importer;
    SshKeys::NoPassphraseInterface none;
    importer.ImportFile(KeyFiles::Dsa().c_str(), none);
    return importer.Last();
}

TEST(KeypairRecord, RoundTripsThroughTheImporter)
{
    Keypair original = ImportedDsa();
    original.comment = "appliance key \xC3\xBC";
    const SecByteBlock record = original.WriteRecord();

    KeypairImporter importer;
    Asking asking({});
    importer.Import(record, asking);
    EXPECT_EQ("native,done", asking.log) << "a record is not tried as PEM";
    const Keypair& read = importer.Last();
    EXPECT_EQ(original.GetPublicKeyBlob(), read.GetPublicKeyBlob());
    EXPECT_EQ(original.GetComment(), read.GetComment());
    EXPECT_EQ(original.GetPrivateKey(true), read.GetPrivateKey(true));
    EXPECT_EQ(1, read.formatVersion);
    EXPECT_GE(read.timeStamp.Value(), original.timeStamp.Value()) << "stamped at import";

    // The oldest form: marker 0, no version byte, no time stamp.
    SecByteBlock oldest(record, record.size() - 9);
    oldest[0] = 0;
    EXPECT_EQ(original.GetPrivateKey(true), Keypair::ReadRecord(oldest).GetPrivateKey(true));

    // Later versions carry data this one does not know; it is kept.
    Keypair later = original;
    later.formatVersion = 2;
    later.extensionData.Put(Block("more"), 4);
    const SecByteBlock laterRecord = later.WriteRecord();
    EXPECT_EQ(laterRecord, Keypair::ReadRecord(laterRecord).WriteRecord());

    // Details follow the blob, also in a copy made while they were cached.
    EXPECT_EQ("ssh-dss", later.GetAlgorithm());
    Keypair copy = later;
    copy.publicKeyBlob = KeyFiles::PublicBlob(KeyFiles::Rsa() + ".pub");
    EXPECT_EQ("ssh-rsa", copy.GetAlgorithm());
    EXPECT_EQ("ssh-dss", later.GetAlgorithm());
}

TEST(KeypairRecord, EveryFormatErrorSurfacesAsTheTableSays)
{
    const Keypair good = ImportedDsa();
    const SecByteBlock record = good.WriteRecord();
    Keypair otherBlob = good;
    otherBlob.publicKeyBlob = KeyFiles::Block(std::string("\0\0\0\x09ssh-ed448\0\0\0\0", 17));
    Keypair damagedKey = good;
    damagedKey.sealedPrivateKey[10] ^= 1;
    SecByteBlock trailing = record;
    trailing.CleanGrow(record.size() + 1);

    struct Case { const char* name; SecByteBlock record; std::string readOutcome; };
    const Case cases[] = {
        {"trailing bytes in version 1", trailing, "InvalidDataFormat: unexpected data"},
        {"truncated", SecByteBlock(record, record.size() - 1),
         "InvalidDataFormat: premature end of data"},
        {"unusable public key", otherBlob.WriteRecord(), "InvalidDataFormat: invalid public key"},
        {"private key does not unseal", damagedKey.WriteRecord(),
         "InvalidDataFormat: invalid private key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.readOutcome, Outcome([&] { Keypair::ReadRecord(c.record); }));
        KeypairImporter importer;
        Asking asking({});
        EXPECT_EQ(kUnknown, Outcome([&] { importer.Import(c.record, asking); }));
        EXPECT_EQ("native,failed", asking.log) << "a record is not tried as PEM";
    }
}

TEST(Keypair, PassphraseProtection)
{
    const Keypair plain = ImportedDsa();
    SshKeys::PrivateKey_OpenSsh key;
    SshKeys::NoPassphraseInterface none;
    key.Read(Block(KeyFiles::Read(KeyFiles::Dsa())), none);

    Keypair protectedPair;
    protectedPair.SetPassphrase("pass phrase");
    protectedPair.SetPrivateKey(key);
    EXPECT_TRUE(protectedPair.passphraseProtected);
    EXPECT_EQ(plain.GetPrivateKey(true), protectedPair.GetPrivateKey(true));

    // The record never holds the passphrase: read back, the key stays
    // sealed until the passphrase is given again.
    Keypair read = Keypair::ReadRecord(protectedPair.WriteRecord());
    EXPECT_EQ("InvalidArgument: incorrect key", Outcome([&] { read.GetPrivateKey(true); }));
    read.SetPassphrase("another one");
    EXPECT_EQ("InvalidArgument: incorrect key", Outcome([&] { read.GetPrivateKey(true); }));
    read.SetPassphrase("pass phrase");
    EXPECT_EQ(plain.GetPrivateKey(true), read.GetPrivateKey(true));

    Keypair noPassphrase;
    noPassphrase.passphraseProtected = true;
    EXPECT_EQ("InvalidArgument: empty passphrase",
              Outcome([&] { noPassphrase.SetPrivateKey(key); }));
}

}  // namespace
