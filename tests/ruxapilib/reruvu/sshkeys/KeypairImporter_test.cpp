#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"

#include "ruxapilib/reruvu/sshkeys/KeyFile.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKey_OpenSsh.h"
#include "tests/ruxapilib/reruvu/sshkeys/KeyFiles.h"
#include "winapi/WWLibException.h"

#include <cryptopp/asn.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/queue.h>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>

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
    } catch (const WWLib::FileException& e) {
        return std::string("FileException: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "ok";
}

const std::string kUnrecognized = "InvalidDataFormat: unrecognized or invalid import format";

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
    return "-----BEGIN " + label + " PRIVATE KEY-----\n" + base64 + "-----END " + label +
           " PRIVATE KEY-----\n";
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

TEST(PrivateKey_OpenSsh, EveryFormatErrorSurfacesAsTheTableSays)
{
    const std::string dsa = KeyFiles::Read(KeyFiles::Dsa());
    struct Case {
        const char* name;
        std::string content;
        std::string readOutcome;    // PrivateKey_OpenSsh::Read
        std::string importOutcome;  // KeypairImporter::Import
    };
    const Case cases[] = {
        {"over 10240 bytes", "#" + std::string(10240, ' ') + "\n" + dsa,
         "InvalidDataFormat: unexpected data size", kUnrecognized},
        {"no BEGIN line", "just some text\n", "InvalidDataFormat: premature end of data",
         kUnrecognized},
        {"ends inside the headers", "-----BEGIN DSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n",
         "InvalidDataFormat: premature end of data", kUnrecognized},
        {"truncated body", dsa.substr(0, dsa.size() / 2),
         "InvalidDataFormat: premature end of data", kUnrecognized},
        {"EC label", "-----BEGIN EC PRIVATE KEY-----\nAAAA\n-----END EC PRIVATE KEY-----\n",
         "InvalidDataFormat: unrecognized algorithm id", kUnrecognized},
        {"PKCS #8 label", Replace(dsa, "DSA PRIVATE", "PRIVATE"),
         "InvalidDataFormat: unrecognized algorithm id", kUnrecognized},
        {"OpenSSH's own format", KeyFiles::Read(KeyFiles::Ed25519()),
         "InvalidDataFormat: unrecognized algorithm id", kUnrecognized},
        {"other processing type", WithHeaders(dsa, "Proc-Type: 4,MIC-ONLY\n"),
         "InvalidDataFormat: unsupported processing type", kUnrecognized},
        {"AES as ssh-keygen encrypts", KeyFiles::Read(KeyFiles::DsaAes("secret")),
         "InvalidDataFormat: unsupported encryption algorithm", kUnrecognized},
        {"short IV",
         WithHeaders(dsa, "Proc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,0011223344\n"),
         "InvalidDataFormat: invalid initialization vector", kUnrecognized},
        {"IV not hex",
         WithHeaders(dsa, "Proc-Type: 4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,00112233445566GG\n"),
         "InvalidDataFormat: invalid initialization vector", kUnrecognized},
        {"DSA values that are no key", Pem("DSA", DerOf({0, 23, 11, 4, 2, 0})),
         "InvalidDataFormat: invalid private key data", kUnrecognized},
        {"RSA values that are no key", Pem("RSA", DerOf({0, 35, 3, 3, 5, 11, 1, 1, 1})),
         "InvalidDataFormat: invalid private key data", kUnrecognized},
        {"wrong passphrase", KeyFiles::Read(KeyFiles::DsaDes3("secret")),
         "InvalidArgument: invalid passphrase", "InvalidArgument: invalid passphrase"},
        {"malformed DER", Pem("DSA", "not DER at all"), "BERDecodeErr: BER decode error",
         "BERDecodeErr: BER decode error"},
        {"DSA version 1", Pem("DSA", DerOf({1, 23, 11, 4, 2, 3})),
         "BERDecodeErr: BER decode error", "BERDecodeErr: BER decode error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SecByteBlock bytes = Block(c.content);
        EXPECT_EQ(c.readOutcome, Outcome([&] {
                      SshKeys::NoPassphraseInterface none;
                      SshKeys::PrivateKey_OpenSsh().Read(bytes, none);
                  }));
        KeypairImporter importer;
        EXPECT_EQ(c.importOutcome, ImportWithoutPassphrase(bytes, importer));
        EXPECT_TRUE(importer.Keypairs().empty());
    }
}

TEST(KeypairImporter, ReadsTheTraditionalPemForms)
{
    const std::string dsa = KeyFiles::Read(KeyFiles::Dsa());
    // Headers too: the encrypted form has them.
    std::string crlf;
    for (char c : KeyFiles::Read(KeyFiles::DsaDes3("")))
        crlf += c == '\n' ? std::string(" \t \r\n") : std::string(1, c);
    struct Case { const char* name; std::string content; std::string pub; };
    const Case cases[] = {
        {"DSA as ssh-keygen writes it", dsa, KeyFiles::Dsa()},
        {"RSA as ssh-keygen writes it", KeyFiles::Read(KeyFiles::Rsa()), KeyFiles::Rsa()},
        {"CRLF and trailing blanks", crlf, KeyFiles::Dsa()},
        {"text before BEGIN", "key for the appliance\n\n" + dsa, KeyFiles::Dsa()},
        {"DEK-Info without Proc-Type, folded and unknown headers",
         WithHeaders(dsa, "DEK-Info: DES-EDE3-CBC,0011223344556677\nComment: a\n  folded\n"),
         KeyFiles::Dsa()},
        {"encrypted under an empty passphrase", KeyFiles::Read(KeyFiles::DsaDes3("")),
         KeyFiles::Dsa()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeypairImporter importer;
        ASSERT_EQ("ok", ImportWithoutPassphrase(Block(c.content), importer));
        ASSERT_EQ(1u, importer.Keypairs().size());
        const Keypair& keypair = importer.Last();
        EXPECT_EQ(KeyFiles::PublicBlob(c.pub + ".pub"), keypair.GetPublicKeyBlob());
        EXPECT_FALSE(keypair.passphraseProtected);
        EXPECT_TRUE(keypair.GetComment().empty());
        EXPECT_FALSE(keypair.GetPrivateKey(true).empty());
        EXPECT_NE(keypair.GetPrivateKey(true), keypair.GetPrivateKey(false));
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
        {"exactly the limit is read, then not recognised", atLimit, kUnrecognized},
        {"one byte more", overLimit, "InvalidDataFormat: the file is too big"},
        {"missing", KeyFiles::Write("x", "") + ".missing",
         "FileException: open() failed: Linux error: 2: No such file or directory"},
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
        EXPECT_EQ(kUnrecognized, Outcome([&] { importer.Import(c.record, asking); }));
        EXPECT_EQ("native,openssh,failed", asking.log);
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
