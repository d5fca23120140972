/*
 * Loads a login key from a file and decides how it will sign. Load reads the file and finds its
 * public key blob, which is the file itself when it is a public key line, else the OpenSSH
 * format's clear part, else the ".pub" beside it. It asks the agent for its identities; on an
 * exact blob match the UserKey signs through the agent. Otherwise the private key is imported
 * through the given passphrase source. Sign then uses whichever of the two the UserKey holds.
 * ChooseSignatureAlgorithm picks the RSA hash from the server's comma-separated list.
 */
#include "ruxapilib/reruvu/sshkeys/UserKey.h"

#include "ruxapilib/reruvu/sshkeys/KeyFile.h"
#include "ruxapilib/reruvu/sshkeys/OpenSshKeyV1.h"
#include "ruxapilib/reruvu/sshkeys/PassphrasePrompt.h"
#include "ruxapilib/reruvu/sshkeys/PemArmor.h"
#include "ruxapilib/reruvu/sshkeys/PrivateKey_OpenSsh.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyFile.h"
#include "ruxapilib/reruvu/sshkeys/Signing.h"

#include <cstdlib>
#include <sstream>

#include <sys/stat.h>

using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

constexpr const char* kPublicFileSuffix = ".pub";

// The public key of a private key file, without decrypting anything: the
// clear part of OpenSSH's format, else the ".pub" file beside it. Empty
// when there is neither; a damaged file is left for the import to report.
SecByteBlock PublicHalf(const std::string& path, const SecByteBlock& bytes)
{
    try {
        // A PEM block with another label falls through to the ".pub" lookup.
        if (HasPemBlock(bytes)) {
            const PemBlock block = ReadPemBlock(bytes);
            if (block.label == "OPENSSH PRIVATE KEY")
                return OpenSshPublicKeyBlob(block.body);
        }
    } catch (const CryptoPP::Exception&) {
        // A damaged OpenSSH block gives an empty blob, which skips both the agent and the ".pub".
        return SecByteBlock();
    }
    const std::string pubPath = path + kPublicFileSuffix;
    struct stat info {};
    SecByteBlock blob;
    // Only a regular file is read. A missing one leaves the blob empty.
    if (stat(pubPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        try {
            ReadPublicKeyLine(ReadKeyFile(pubPath.c_str(), kKeyFileLimit, true), blob);
        } catch (...) {
            blob.New(0);  // an unreadable .pub only means no agent
        }
    }
    return blob;
}

bool Listed(const std::string& nameList, const char* name)
{
    // Items must match exactly, with no trimming: in "rsa-sha2-256, rsa-sha2-512" the second item
    // is " rsa-sha2-512" and does not match.
    std::istringstream names(nameList);
    for (std::string item; std::getline(names, item, ',');)
        if (item == name)
            return true;
    return false;
}

}  // namespace

UserKey::UserKey(const SecByteBlock& blob, std::unique_ptr<Keypair> keypair, std::unique_ptr<SshAgent> agent)
    : m_blob(blob), m_keypair(std::move(keypair)), m_agent(std::move(agent))
{
    // Type and fingerprint come from the blob, so for an agent key they describe the matched agent
    // key.
    const PublicKeyDetails details = ParsePublicKeyBlob(blob);
    m_type = details.algorithm;
    m_fingerprint = details.sha256Fingerprint;
}

std::unique_ptr<UserKey> UserKey::Load(const std::string& path, KeypairImporter::Interface& passphrases,
                                       const std::string& agentSocket)
{
    return NamingTheKeyFile(path, [&] {
        const SecByteBlock bytes = ReadKeyFile(path.c_str(), kKeyFileLimit, true);
        if (bytes.empty())
            throw CryptoPP::InvalidDataFormat(kEmptyFile);
        SecByteBlock blob;
        // True when the file is a public key line, which leaves nothing to import.
        const bool publicOnly = ReadPublicKeyLine(bytes, blob);
        if (!publicOnly)
            blob = PublicHalf(path, bytes);

        std::string agentNote;
        // The agent is asked only when a socket is named and a public blob is known.
        if (!agentSocket.empty() && !blob.empty()) {
            try {
                auto agent = std::make_unique<SshAgent>(agentSocket);
                for (const SecByteBlock& held : agent->RequestIdentities())
                    if (held == blob)
                        return std::unique_ptr<UserKey>(new UserKey(blob, nullptr, std::move(agent)));
                agentNote = "the ssh-agent at '" + agentSocket + "' does not hold it";
            } catch (const AgentError& e) {
                agentNote = e.what();
            }
        }
        if (publicOnly) {
            throw CryptoPP::InvalidDataFormat(std::string(kPublicKeyOnly) +
                                              (agentNote.empty() ? "" : " (" + agentNote + ")"));
        }
        KeypairImporter importer;
        importer.Import(bytes, passphrases);
        auto keypair = std::make_unique<Keypair>(importer.Last());
        // For an imported key, the stored blob is the keypair's own public key, not the one read
        // from the ".pub".
        const SecByteBlock own = keypair->GetPublicKeyBlob();
        return std::unique_ptr<UserKey>(new UserKey(own, std::move(keypair), nullptr));
    });
}

std::unique_ptr<UserKey> UserKey::LoadForUser(const std::string& path)
{
    PassphrasePrompt passphrases(path);
    const char* agentSocket = std::getenv(SshAgent::kSocketVariable);
    // An unset variable becomes "", which skips the agent.
    return Load(path, passphrases, agentSocket ? agentSocket : "");
}

SecByteBlock UserKey::Sign(const std::string& signatureAlgorithm, CryptoPP::RandomNumberGenerator& rng,
                           const CryptoPP::byte* data, size_t length) const
{
    // Load builds every UserKey with exactly one of the agent and the keypair, so the keypair is
    // set whenever the agent is null.
    if (m_agent)
        return m_agent->Sign(m_blob, data, length, signatureAlgorithm);
    return SignAuthData(*m_keypair, signatureAlgorithm, rng, data, length);
}

std::string ChooseSignatureAlgorithm(const std::string& keyType, const std::string& serverSigAlgs)
{
    if (keyType != kSshRsa)
        return keyType;
    // rsa-sha2-512 wins whatever the server's order: "rsa-sha2-256,rsa-sha2-512" gives
    // rsa-sha2-512, and an empty list gives "ssh-rsa".
    for (const char* preferred : {kRsaSha2_512, kRsaSha2_256})
        if (Listed(serverSigAlgs, preferred))
            return preferred;
    return kSshRsa;
}

}  // namespace SshKeys
