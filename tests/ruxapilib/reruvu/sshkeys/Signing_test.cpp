#include "ruxapilib/reruvu/sshkeys/Signing.h"

#include "ruxapilib/reruvu/ssh/Wire.h"
#include "ruxapilib/reruvu/sshkeys/BlobReader.h"
#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"
#include "tests/ruxapilib/ThrownMessage.h"
#include "tests/support/KeyFiles.h"

#include <cryptopp/asn.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/queue.h>
#include <cryptopp/gfpcrypt.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pkcspad.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <gtest/gtest.h>

#include <string>

using CryptoPP::Integer;
using CryptoPP::SecByteBlock;
using KeyFiles::Block;
using SshKeys::Keypair;

namespace {

Keypair Import(const std::string& path)
{
    SshKeys::KeypairImporter importer;
    SshKeys::NoPassphraseInterface none;
    importer.ImportFile(path.c_str(), none);
    return importer.Last();
}

// The DSA public key as openssl exports it (X.509 DER), loaded by the
// library directly: the check does not go through our blob code.
CryptoPP::GDSA<CryptoPP::SHA1>::PublicKey OpenSslPublicKey(const std::string& path)
{
    const std::string der =
        KeyFiles::Shell("openssl pkey -in " + path + " -pubout -outform DER | base64 -w 0");
    CryptoPP::GDSA<CryptoPP::SHA1>::PublicKey key;
    std::string bytes;
    CryptoPP::StringSource(der, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    CryptoPP::StringSource source(bytes, true);
    key.BERDecode(source);
    return key;
}

// string name, string signature, and nothing after them
SecByteBlock Inner(const SecByteBlock& blob, std::string& name)
{
    SshKeys::BlobReader reader(blob.data(), blob.size(), "short signature blob");
    reader.ReadString(name);
    SecByteBlock signature;
    reader.ReadString(signature);
    EXPECT_EQ(0u, reader.Remaining());
    return signature;
}

TEST(SignAuthData, DsaSignaturesVerifyAndNeverRepeat)
{
    CryptoPP::AutoSeededRandomPool rng;
    const SecByteBlock data = Block("session id and user auth request");
    struct Case { const char* name; std::string path; size_t signatureLength; bool standardRules; };
    const Case cases[] = {
        {"ssh-keygen 1024/160", KeyFiles::Dsa(), 40, true},
        {"openssl 2048/256", KeyFiles::OpenSslDsa(2048, 256), 64, true},
        {"openssl 1024/256, outside the DSA size rules", KeyFiles::OpenSslDsa(1024, 256), 64,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Keypair keypair = Import(c.path);

        // Whether the signature below had to take the generic path.
        SshKeys::StandardDsa::Signer standard;
        bool loaded = true;
        try {
            SshKeys::StandardDsaKeypair(keypair).LoadPrivateKey(standard);
        } catch (const CryptoPP::InvalidDataFormat& e) {
            EXPECT_STREQ("private key sanity check failed", e.what());
            loaded = false;
        }
        EXPECT_EQ(c.standardRules, loaded);

        const auto verifier = CryptoPP::GDSA<CryptoPP::SHA1>::Verifier(OpenSslPublicKey(c.path));
        const SecByteBlock first = SshKeys::SignAuthData(keypair, rng, data, data.size());
        const SecByteBlock second = SshKeys::SignAuthData(keypair, rng, data, data.size());
        EXPECT_NE(first, second) << "k must be fresh for every signature";
        for (const SecByteBlock& blob : {first, second}) {
            std::string name;
            const SecByteBlock signature = Inner(blob, name);
            EXPECT_EQ("ssh-dss", name);
            ASSERT_EQ(c.signatureLength, signature.size());
            EXPECT_TRUE(verifier.VerifyMessage(data, data.size(), signature, signature.size()));
            const SecByteBlock key = keypair.GetPublicKeyBlob();
            EXPECT_TRUE(SshKeys::VerifySignature(key, "ssh-dss", blob, data, data.size()));
            EXPECT_TRUE(SshKeys::VerifySignature(key, "ssh-dss", signature, data, data.size()))
                << "the bare r and s some servers send";
            EXPECT_FALSE(SshKeys::VerifySignature(key, "ssh-dss", blob, data, data.size() - 1));
        }
    }
}

TEST(SignAuthData, PublicBlobIsTheOneSshKeygenDerives)
{
    const std::string derived = KeyFiles::Shell("ssh-keygen -y -f " + KeyFiles::Dsa());
    const std::string path = KeyFiles::Write("derived.pub", derived);
    EXPECT_EQ(KeyFiles::PublicBlob(path), Import(KeyFiles::Dsa()).GetPublicKeyBlob());
}

TEST(SignAuthData, RsaKeysImportButDoNotSign)
{
    CryptoPP::AutoSeededRandomPool rng;
    const Keypair rsa = Import(KeyFiles::Rsa());
    EXPECT_EQ("ssh-rsa", rsa.GetAlgorithm());
    try {
        SshKeys::SignAuthData(rsa, rng, Block("data"), 4);
        FAIL() << "signed with an RSA key";
    } catch (const CryptoPP::InvalidArgument& e) {
        EXPECT_STREQ("incompatible algorithm id", e.what());
    }
}

// The DER SEQUENCE { r, s } openssl takes for an ECDSA signature, from the
// SSH form (mpint r, mpint s).
std::string DerOfMpints(const SecByteBlock& signature)
{
    SshKeys::BlobReader reader(signature.data(), signature.size(), "short ECDSA signature");
    const Integer r = reader.ReadMpint();
    const Integer s = reader.ReadMpint();
    EXPECT_EQ(0u, reader.Remaining());
    std::string der;
    CryptoPP::StringSink sink(der);
    CryptoPP::DERSequenceEncoder sequence(sink);
    r.DEREncode(sequence);
    s.DEREncode(sequence);
    sequence.MessageEnd();
    return der;
}

// Signatures of every key type, checked by openssl against the public key
// as ssh-keygen (or, for Ed25519, openssl) exports it: not through our own
// blob code.
TEST(SignAuthData, EveryKeyTypeSignsWhatOpensslVerifies)
{
    CryptoPP::AutoSeededRandomPool rng;
    const std::string data = "session id and user auth request";
    const std::string dataPath = KeyFiles::Write("signed-data", data);
    struct Case {
        std::string key;
        std::string publicPem;  // script printing the public key in PEM
        const char* algorithm;
        const char* verify;     // openssl arguments, before the public key
        bool derSignature;
    };
    const std::string ed25519 = KeyFiles::Key("ed25519", "pkcs8");
    const auto exported = [](const std::string& key) { return "ssh-keygen -e -m PKCS8 -f " + key + ".pub"; };
    const std::string ecdsa256 = KeyFiles::Key("ecdsa256", "openssh"), ecdsa384 = KeyFiles::Key("ecdsa384", "pem"),
                      ecdsa521 = KeyFiles::Key("ecdsa521", "pkcs8"), rsa = KeyFiles::Key("rsa", "openssh");
    const Case cases[] = {
        {ed25519, "openssl pkey -pubout -in " + ed25519, "ssh-ed25519", "pkeyutl -verify -rawin -pubin -inkey", false},
        {ecdsa256, exported(ecdsa256), "ecdsa-sha2-nistp256", "dgst -sha256 -verify", true},
        {ecdsa384, exported(ecdsa384), "ecdsa-sha2-nistp384", "dgst -sha384 -verify", true},
        {ecdsa521, exported(ecdsa521), "ecdsa-sha2-nistp521", "dgst -sha512 -verify", true},
        {rsa, exported(rsa), "rsa-sha2-512", "dgst -sha512 -verify", false},
        {rsa, exported(rsa), "rsa-sha2-256", "dgst -sha256 -verify", false},
        {rsa, exported(rsa), "ssh-rsa", "dgst -sha1 -verify", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.algorithm) + " " + c.key);
        const Keypair keypair = Import(c.key);
        const SecByteBlock blob = SshKeys::SignAuthData(keypair, c.algorithm, rng, Block(data), data.size());
        std::string name;
        const SecByteBlock signature = Inner(blob, name);
        EXPECT_EQ(c.algorithm, name);
        EXPECT_TRUE(SshKeys::VerifySignature(keypair.GetPublicKeyBlob(), c.algorithm, blob, Block(data), data.size()));
        const std::string publicPath = KeyFiles::Write("public.pem", KeyFiles::Shell(c.publicPem));
        const std::string signaturePath =
            KeyFiles::Write("signature", c.derSignature ? DerOfMpints(signature) : KeyFiles::Text(signature));
        const std::string input = std::string(c.verify).rfind("pkeyutl", 0) == 0
                                      ? " -in " + dataPath + " -sigfile " + signaturePath
                                      : " -signature " + signaturePath + " " + dataPath;
        EXPECT_NO_THROW(KeyFiles::Shell("openssl " + std::string(c.verify) + " " + publicPath + input));
    }

    const Keypair ed25519Pair = Import(ed25519);
    for (const char* other : {"rsa-sha2-512", "ssh-rsa", "ecdsa-sha2-nistp256"}) {
        EXPECT_EQ("incompatible algorithm id", thrownMessage<CryptoPP::InvalidArgument>([&] {
                      SshKeys::SignAuthData(ed25519Pair, other, rng, Block(data), data.size());
                  })) << other;
    }
}

// Host key signatures as the key exchange checks them.
TEST(VerifySignature, RsaAndTheCasesThatAreFalse)
{
    CryptoPP::AutoSeededRandomPool rng;
    const SecByteBlock h = Block("exchange hash H of twenty");
    const Keypair rsa = Import(KeyFiles::Rsa());
    CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer signer;
    {
        const SecByteBlock der = rsa.GetPrivateKey(true);
        CryptoPP::StringSource source(der, der.size(), true);
        signer.AccessKey().BERDecodePrivateKey(source, false, der.size());
    }
    SecByteBlock signature(signer.MaxSignatureLength());
    signer.SignMessage(rng, h, h.size(), signature);
    CryptoPP::ByteQueue queue;
    SSH::WriteString(queue, "ssh-rsa");
    SSH::WriteString(queue, signature);
    const SecByteBlock good = SshKeys::TakeBlock(queue);
    const SecByteBlock key = rsa.GetPublicKeyBlob();
    EXPECT_TRUE(SshKeys::VerifySignature(key, "ssh-rsa", good, h, h.size()));

    SecByteBlock flipped = good;
    flipped[flipped.size() - 1] ^= 1;
    SecByteBlock renamed = good;
    renamed[4 + 4] = 'd';  // "ssh-dsa"
    CryptoPP::RandomNumberGenerator& r = rng;
    const SecByteBlock dsa = Import(KeyFiles::Dsa()).GetPublicKeyBlob();
    const SecByteBlock dsaSignature =
        SshKeys::SignAuthData(Import(KeyFiles::Dsa()), r, h, h.size());
    struct Case { const char* name; SecByteBlock key, signature; };
    const Case cases[] = {
        {"changed signature", key, flipped},
        {"other name in the signature blob", key, renamed},
        {"bare RSA signature", key, signature},
        {"cut signature blob", key, SecByteBlock(good, good.size() - 1)},
        {"cut key blob", SecByteBlock(key, key.size() - 1), good},
        {"DSA signature for an RSA key", key, dsaSignature},
        {"RSA signature for a DSA key", dsa, good},
        {"unknown key algorithm", KeyFiles::PublicBlob(KeyFiles::Ed25519() + ".pub"), good},
        {"empty", SecByteBlock(), SecByteBlock()},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(SshKeys::VerifySignature(c.key, "ssh-rsa", c.signature, h, h.size())) << c.name;
}

// A signature OpenSSH made: ssh-keygen -Y sign over message with a new key
// of the given ssh-keygen arguments. Its SSHSIG wrapper (OpenSSH's
// PROTOCOL.sshsig) holds the public key blob and the signature blob over
//     "SSHSIG" string namespace, string reserved, string "sha512",
//     string SHA-512(message)
// which is what the signature covers.
struct OpenSshSignature
{
    SecByteBlock keyBlob, signatureBlob, signedData;
    std::string algorithm;  // the signature blob's name
};

OpenSshSignature SignWithSshKeygen(const std::string& name, const std::string& arguments, const std::string& message)
{
    const std::string armored = KeyFiles::Shell(
        "ssh-keygen -q " + arguments + " -N '' -f " + name + " && printf %s '" + message + "' > " + name
        + ".msg && ssh-keygen -q -Y sign -f " + name + " -n file " + name + ".msg >/dev/null 2>&1 && sed '1d;$d' "
        + name + ".msg.sig");
    std::string wrapper;
    CryptoPP::StringSource(armored, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(wrapper)));
    EXPECT_EQ(wrapper.compare(0, 6, "SSHSIG"), 0);
    SshKeys::BlobReader reader(reinterpret_cast<const CryptoPP::byte*>(wrapper.data()) + 6, wrapper.size() - 6,
                               "short SSHSIG");
    CryptoPP::ByteQueue signedData;
    signedData.Put(reinterpret_cast<const CryptoPP::byte*>("SSHSIG"), 6);
    unsigned int version = 0;
    for (int i = 0; i < 4; ++i)
        version = version << 8 | reader.ReadByte();
    EXPECT_EQ(1u, version);
    OpenSshSignature made;
    reader.ReadString(made.keyBlob);
    for (int field = 0; field < 3; ++field) {  // namespace, reserved, hash algorithm
        std::string text;
        reader.ReadString(text);
        SSH::WriteString(signedData, text);
    }
    reader.ReadString(made.signatureBlob);
    CryptoPP::SHA512 sha512;
    SecByteBlock digest(sha512.DigestSize());
    sha512.CalculateDigest(digest, reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size());
    SSH::WriteString(signedData, digest);
    made.signedData = SshKeys::TakeBlock(signedData);
    Inner(made.signatureBlob, made.algorithm);
    EXPECT_EQ(made.keyBlob, KeyFiles::PublicBlob(KeyFiles::Shell("printf %s \"$PWD/" + name + ".pub\"")));
    return made;
}

// Known answers from OpenSSH for every key type: the key and signature
// blob formats (ECDSA's r and s as mpints, RSA under SHA-512) as ssh-keygen
// writes them.
TEST(VerifySignature, SignaturesSshKeygenMadeVerify)
{
    struct Case { const char* name; const char* arguments; const char* algorithm; const char* other; };
    const Case cases[] = {
        {"ed25519", "-t ed25519", "ssh-ed25519", "ecdsa-sha2-nistp256"},
        {"ecdsa256", "-t ecdsa -b 256", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384"},
        {"ecdsa384", "-t ecdsa -b 384", "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521"},
        {"ecdsa521", "-t ecdsa -b 521", "ecdsa-sha2-nistp521", "ssh-ed25519"},
        {"rsa", "-t rsa -b 2048", "rsa-sha2-512", "rsa-sha2-256"},
        {"dsa", "-t dsa", "ssh-dss", "ssh-rsa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = "the message of " + std::string(c.name);
        const OpenSshSignature made = SignWithSshKeygen(std::string("sshsig-") + c.name, c.arguments, message);
        EXPECT_EQ(made.algorithm, c.algorithm);
        const SecByteBlock& data = made.signedData;
        EXPECT_TRUE(SshKeys::VerifySignature(made.keyBlob, c.algorithm, made.signatureBlob, data, data.size()));
        // Another message, or the signature taken for another algorithm.
        EXPECT_FALSE(SshKeys::VerifySignature(made.keyBlob, c.algorithm, made.signatureBlob, data, data.size() - 1));
        EXPECT_FALSE(SshKeys::VerifySignature(made.keyBlob, c.other, made.signatureBlob, data, data.size()));
    }
}

SecByteBlock Blob(const std::string& name, std::initializer_list<Integer> fields)
{
    CryptoPP::ByteQueue queue;
    SSH::WriteString(queue, name);
    for (const Integer& field : fields)
        SSH::WriteMpint(queue, field);
    return SshKeys::TakeBlock(queue);
}

// An "ssh-rsa" key of the given size and a valid signature blob of message
// under it, without factoring anything: e = 3 and n = s^3 - m, where m is
// the message's PKCS #1 v1.5 representative and s is just large enough for
// n to have its size, so that s^3 mod n = m.
std::pair<SecByteBlock, SecByteBlock> CubeSignedRsa(unsigned int bits, const SecByteBlock& message)
{
    using Decoration = CryptoPP::PKCS_DigestDecoration<CryptoPP::SHA1>;
    CryptoPP::SHA1 hash;
    hash.Update(message, message.size());
    SecByteBlock representative(CryptoPP::BitsToBytes(bits - 1));
    CryptoPP::PKCS1v15_SignatureMessageEncodingMethod().ComputeMessageRepresentative(
        CryptoPP::NullRNG(), nullptr, 0, hash, {Decoration::decoration, Decoration::length}, false,
        representative, bits - 1);
    const Integer m(representative, representative.size());
    Integer s = Integer::Power2((bits - 1) / 3);
    while ((s * s * s - m).BitCount() < bits)
        s += s / 16;
    if ((s * s * s - m).IsEven())
        ++s;
    const Integer n = s * s * s - m;
    EXPECT_EQ(bits, n.BitCount());

    SecByteBlock signature(n.ByteCount());
    s.Encode(signature, signature.size());
    CryptoPP::ByteQueue queue;
    SSH::WriteString(queue, "ssh-rsa");
    SSH::WriteString(queue, signature);
    return {Blob("ssh-rsa", {3, n}), SshKeys::TakeBlock(queue)};
}

// An "ssh-dss" key and a valid bare signature of message under it, for any
// odd p and q: g = y = p - 1, so g^u1 y^u2 is (-1)^(u1 + u2), and with
// r = 1 an s that makes u1 + u2 even gives 1 = r.
std::pair<SecByteBlock, SecByteBlock> MinusOneSignedDsa(const Integer& p, const Integer& q,
                                                        const SecByteBlock& message)
{
    CryptoPP::byte digest[CryptoPP::SHA1::DIGESTSIZE];
    CryptoPP::SHA1().CalculateDigest(digest, message, message.size());
    const Integer e(digest, sizeof digest);
    Integer s = 1;
    for (;; ++s) {
        const Integer w = s.InverseMod(q);
        if (!w.IsZero() && ((e * w) % q + w % q).IsEven())
            break;
    }
    SecByteBlock rs(2 * q.ByteCount());
    Integer::One().Encode(rs, rs.size() / 2);
    s.Encode(rs + rs.size() / 2, rs.size() / 2);
    return {Blob("ssh-dss", {p, q, p - 1, p - 1}), rs};
}

// A server picks its host key, and checking a signature costs time that
// grows steeply with the key: keys past the bounds are refused before any
// arithmetic. Each signature below is valid, so only a bound can make the
// check false.
TEST(VerifySignature, HostKeysPastTheSizeBoundsAreRefused)
{
    const SecByteBlock h = Block("exchange hash H of twenty");
    const Integer q = Integer::Power2(159) + 1;
    const Integer p8192 = Integer::Power2(8191) + 1;
    const Integer p8193 = Integer::Power2(8192) + 1;
    struct Case { const char* name; const char* algorithm; std::pair<SecByteBlock, SecByteBlock> signedKey; bool valid; };
    const Case cases[] = {
        {"DSA p of 8192 bits", "ssh-dss", MinusOneSignedDsa(p8192, q, h), true},
        {"DSA p of 8193 bits", "ssh-dss", MinusOneSignedDsa(p8193, q, h), false},
        {"DSA q above p", "ssh-dss", MinusOneSignedDsa(p8192, p8192 + 2, h), false},
        {"RSA modulus of 16384 bits", "ssh-rsa", CubeSignedRsa(16384, h), true},
        {"RSA modulus of 16385 bits", "ssh-rsa", CubeSignedRsa(16385, h), false},
    };
    for (const Case& c : cases) {
        const auto& [key, signature] = c.signedKey;
        EXPECT_EQ(c.valid, SshKeys::VerifySignature(key, c.algorithm, signature, h, h.size())) << c.name;
    }
}

}  // namespace
