#pragma once

// The key a client logs in with, from the key file its user names:
//   - when agentSocket (SSH_AUTH_SOCK) names an ssh-agent that holds the
//     file's public key, the agent signs and nothing is decrypted: no
//     passphrase is asked. The public key is the clear part of OpenSSH's
//     format, else "FILE.pub" beside the file; the file may also be that
//     public key file alone.
//   - otherwise the file's private key, read through passphrases
//     (PassphrasePrompt for a user at a terminal or with SSH_ASKPASS).
// An agent that cannot be reached or does not hold the key is passed over
// when the file has the private key; for a public key file it is the
// reason in the error. Every failure to load is a KeyFileError naming the
// file.

#include "ruxapilib/reruvu/sshkeys/Keypair.h"
#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"
#include "ruxapilib/reruvu/sshkeys/SshAgent.h"

#include <cryptopp/cryptlib.h>
#include <cryptopp/secblock.h>

#include <memory>
#include <string>

namespace SshKeys {

class UserKey
{
public:
    static std::unique_ptr<UserKey> Load(const std::string& path, KeypairImporter::Interface& passphrases,
                                         const std::string& agentSocket);
    // As a user's ssh finds it: the agent SSH_AUTH_SOCK names, passphrases
    // asked by PassphrasePrompt.
    static std::unique_ptr<UserKey> LoadForUser(const std::string& path);

    const CryptoPP::SecByteBlock& PublicKeyBlob() const { return m_blob; }
    // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
    const std::string& KeyType() const { return m_type; }
    // "SHA256:...", as ssh-keygen -l shows it.
    const std::string& Fingerprint() const { return m_fingerprint; }
    bool ViaAgent() const { return m_agent != nullptr; }

    // The signature blob of data, made with signatureAlgorithm (see
    // ChooseSignatureAlgorithm). Throws what SignAuthData throws, or
    // AgentError when the agent fails or refuses.
    CryptoPP::SecByteBlock Sign(const std::string& signatureAlgorithm, CryptoPP::RandomNumberGenerator& rng,
                                const CryptoPP::byte* data, size_t length) const;

private:
    UserKey(const CryptoPP::SecByteBlock& blob, std::unique_ptr<Keypair> keypair, std::unique_ptr<SshAgent> agent);

    CryptoPP::SecByteBlock m_blob;
    std::string m_type;
    std::string m_fingerprint;
    std::unique_ptr<Keypair> m_keypair;
    std::unique_ptr<SshAgent> m_agent;
};

// The signature algorithm for a key of keyType on a server that listed
// serverSigAlgs ("server-sig-algs" of its EXT_INFO; empty when it sent
// none): for "ssh-rsa" keys rsa-sha2-512 when listed, else rsa-sha2-256
// when listed, else ssh-rsa; for other keys their own type.
std::string ChooseSignatureAlgorithm(const std::string& keyType, const std::string& serverSigAlgs);

}  // namespace SshKeys
