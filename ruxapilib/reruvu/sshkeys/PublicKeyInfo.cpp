/*
 * Copies PublicKeyInfo deeply and computes its cached details. A unique_ptr cache cannot be copied
 * by default, so the copy constructor and assignment duplicate the cached details through Copy,
 * together with the blob they came from. GetDetails compares the current blob, taken through the
 * virtual GetPublicKeyBlob, with the one the cache was built from, and parses again on any
 * difference.
 */
#include "ruxapilib/reruvu/sshkeys/PublicKeyInfo.h"

namespace SshKeys {

namespace {

std::unique_ptr<PublicKeyDetails> Copy(const std::unique_ptr<PublicKeyDetails>& details)
{
    // A null cache stays null in the copy, so the copy parses on its first GetDetails.
    return details ? std::make_unique<PublicKeyDetails>(*details) : nullptr;
}

}  // namespace

PublicKeyInfo::PublicKeyInfo(const PublicKeyInfo& other)
    : m_publicKeyBlob(other.m_publicKeyBlob),
      m_comment(other.m_comment),
      m_details(Copy(other.m_details)),
      m_detailsSource(other.m_detailsSource)
{
}

PublicKeyInfo& PublicKeyInfo::operator=(const PublicKeyInfo& other)
{
    if (this != &other) {
        m_publicKeyBlob = other.m_publicKeyBlob;
        m_comment = other.m_comment;
        m_details = Copy(other.m_details);
        m_detailsSource = other.m_detailsSource;
    }
    return *this;
}

const PublicKeyDetails& PublicKeyInfo::GetDetails() const
{
    // Read through the virtual getter so that a subclass supplying its own blob is cached against
    // that blob.
    const CryptoPP::SecByteBlock blob = GetPublicKeyBlob();
    if (!m_details || m_detailsSource != blob) {
        // If parsing throws, the exception leaves before either member is assigned, so the earlier
        // cache and its source stay as they were.
        m_details = std::make_unique<PublicKeyDetails>(ParsePublicKeyBlob(blob));
        m_detailsSource = blob;
    }
    return *m_details;
}

}  // namespace SshKeys
