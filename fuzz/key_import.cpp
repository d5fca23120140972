// Key files as a user hands them over, through the importer the exec
// client uses, and the imported key pair through everything the client
// then does with it. Input: a mode byte, then
//   mode % 3 = 0  the file's bytes, read as the tool reads them without a
//                 passphrase (NoPassphraseInterface: PEM key files only,
//                 an empty passphrase, no retry);
//   mode % 3 = 1  the file's bytes, the native keypair record tried first;
//   mode % 3 = 2  the fields of a native record whose private key this
//                 target seals, so that its contents get past the seal:
//                 comment (length byte), public key blob and private key
//                 DER (two length bytes each, low first), a flags byte
//                 (bit 0 passphrase protected, the rest the format
//                 version), then the extension data.
//
// The import may fail only with CryptoPP::InvalidDataFormat or
// CryptoPP::InvalidArgument (BER decode errors included), and then holds
// no key pair. A key pair that imports is of one of the key types, has a
// public key blob that parses, survives being written and read as a
// record, and signs with its own algorithm (rsa-sha2-512 for RSA) or fails
// with a Crypto++ error. A key read from a PEM file that signs makes a
// signature its own public key verifies, unless it is a DSA key whose
// group the arithmetic of DSA does not hold in.

#include "fuzz/support/FixedRng.h"
#include "fuzz/support/FuzzTarget.h"

#include "ruxapilib/reruvu/sshkeys/BlobReader.h"
#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"
#include "ruxapilib/reruvu/sshkeys/SealingKeys.h"
#include "ruxapilib/reruvu/sshkeys/Signing.h"

#include <cryptopp/nbtheory.h>


namespace {

using CryptoPP::Integer;
using CryptoPP::SecByteBlock;

// The tool's interface, with the native record allowed and a note of
// whether the PEM reader made the key pair.
class RecordingInterface : public SshKeys::NoPassphraseInterface
{
public:
    explicit RecordingInterface(bool native) : m_native(native) {}
    bool TryNativeFormat() override { return m_native; }
    void OnTryOpenSshFormat() override { fromPem = true; }
    bool fromPem = false;

private:
    bool m_native;
};

SecByteBlock Block(const std::string& bytes)
{
    return SecByteBlock(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
}

SecByteBlock SealedRecord(ruxfuzz::Input& input)
{
    SshKeys::KeypairData record;
    record.comment = input.Bytes(input.Byte());
    record.publicKeyBlob = Block(input.Bytes(input.Byte() | size_t(input.Byte()) << 8));
    const SecByteBlock der = Block(input.Bytes(input.Byte() | size_t(input.Byte()) << 8));
    record.sealedPrivateKey = SshKeys::EncryptDecrypt::Encrypt(der, SshKeys::BuiltInPrivateKeyKey());
    const std::uint8_t flags = input.Byte();
    record.passphraseProtected = flags & 1;
    record.formatVersion = flags >> 1;
    const std::string extension = input.Rest();
    record.extensionData.Put(reinterpret_cast<const CryptoPP::byte*>(extension.data()), extension.size());
    return record.EncodeRecord();
}

// Whether signatures of this DSA key must verify: a group in which the
// arithmetic of DSA holds (g of an order dividing a prime q) and that the
// host key check takes.
bool SoundDsaGroup(const SecByteBlock& blob)
{
    SshKeys::BlobReader reader(blob.data(), blob.size(), "short blob");
    std::string name;
    reader.ReadString(name);
    const Integer p = reader.ReadMpint();
    const Integer q = reader.ReadMpint();
    const Integer g = reader.ReadMpint();
    return p.BitCount() <= SshKeys::kMaxVerifyDsaBits && q < p && q.BitCount() >= 128 && q.BitCount() <= 512
           && CryptoPP::IsPrime(q) && a_exp_b_mod_c(g, q, p) == Integer::One();
}

void UseKeypair(const SshKeys::Keypair& keypair, bool fromPem)
{
    const std::string algorithm = keypair.GetAlgorithm();
    FUZZ_CHECK(algorithm == SshKeys::kSshRsa || algorithm == SshKeys::kSshDss || algorithm == SshKeys::kSshEd25519 ||
               SshKeys::FindEcdsaCurve(algorithm));

    const SshKeys::Keypair back = SshKeys::Keypair::ReadRecord(keypair.WriteRecord());
    FUZZ_CHECK(back.GetPublicKeyBlob() == keypair.GetPublicKeyBlob());
    FUZZ_CHECK(back.GetComment() == keypair.GetComment());

    ruxfuzz::FixedRng rng;
    const SecByteBlock data = Block("session identifier and request");
    const std::string signatureAlgorithm = algorithm == SshKeys::kSshRsa ? SshKeys::kRsaSha2_512 : algorithm;
    SecByteBlock signature;
    try {
        signature = SshKeys::SignAuthData(keypair, signatureAlgorithm, rng, data, data.size());
    } catch (const CryptoPP::Exception&) {
        return;
    }
    const SecByteBlock blob = keypair.GetPublicKeyBlob();
    if (fromPem && (algorithm != SshKeys::kSshDss || SoundDsaGroup(blob)))
        FUZZ_CHECK(SshKeys::VerifySignature(blob, signatureAlgorithm, signature, data, data.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ruxfuzz::Input input(data, size);
    const int mode = input.Byte() % 3;
    const SecByteBlock bytes = mode == 2 ? SealedRecord(input) : Block(input.Rest());

    SshKeys::KeypairImporter importer;
    RecordingInterface interface(mode != 0);
    try {
        FUZZ_CHECK(importer.Import(bytes, interface) == 1);
    } catch (const CryptoPP::InvalidDataFormat&) {
        FUZZ_CHECK(importer.Keypairs().empty());
        return 0;
    } catch (const CryptoPP::InvalidArgument&) {
        FUZZ_CHECK(importer.Keypairs().empty());
        return 0;
    }
    FUZZ_CHECK(importer.Keypairs().size() == 1);
    UseKeypair(importer.Last(), interface.fromPem);
    return 0;
}
