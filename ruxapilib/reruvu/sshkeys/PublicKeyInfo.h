#pragma once

#include "ruxapilib/reruvu/nocrtlib/StringExt.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include <cryptopp/secblock.h>

#include <memory>

namespace SshKeys {

// A public key blob with its comment, and the details read from the blob,
// computed on first use and again whenever the blob has changed.
class PublicKeyInfo
{
public:
    PublicKeyInfo() = default;
    PublicKeyInfo(const PublicKeyInfo& other);
    PublicKeyInfo& operator=(const PublicKeyInfo& other);
    virtual ~PublicKeyInfo() = default;

    virtual utf8string GetComment() const { return m_comment; }
    virtual CryptoPP::SecByteBlock GetPublicKeyBlob() const { return m_publicKeyBlob; }

    void SetComment(const utf8string& comment) { m_comment = comment; }
    void SetPublicKeyBlob(const CryptoPP::SecByteBlock& blob) { m_publicKeyBlob = blob; }

    // Throws what ParsePublicKeyBlob throws for the current blob.
    const PublicKeyDetails& GetDetails() const;
    ascstring GetAlgorithm() const { return GetDetails().algorithm; }

private:
    CryptoPP::SecByteBlock m_publicKeyBlob;
    utf8string m_comment;
    mutable std::unique_ptr<PublicKeyDetails> m_details;
    mutable CryptoPP::SecByteBlock m_detailsSource;
};

}  // namespace SshKeys
