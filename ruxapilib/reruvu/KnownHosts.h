#pragma once

// The server host keys this client has seen, kept in an OpenSSH known_hosts
// file so that the operator's ssh and this tool share one record.
//
// Reading understands what OpenSSH writes and what people put there:
//   [marker] hostpatterns keytype base64-key [comment]
// with '#' comments and blank lines; host patterns as a comma list of
// names, "[name]:port" for ports other than 22, '*' and '?' wildcards and
// '!' negations, or one hashed name "|1|base64(salt)|base64(HMAC-SHA1)"
// keyed with the salt; the marker "@revoked" (a key that must be refused)
// and "@cert-authority" (ignored: this client takes no certificates).
// Lines it cannot read are skipped, as OpenSSH does.
//
// The decision for one host and key (Verify):
//   - a line for the host holds this very key: known, accepted (unless
//     the key is marked revoked for the host);
//   - a line for the host holds another key of the same type: changed,
//     refused (a possible man in the middle);
//   - otherwise the host is new for this key type: the key is appended in
//     OpenSSH's format ("name keytype base64") and accepted (trust on
//     first use, as OpenSSH's StrictHostKeyChecking=accept-new). If the
//     file cannot be written the key is accepted for this session only.
//   - a file that exists but cannot be read refuses every key: what it
//     holds cannot be checked.

#include "ruxapilib/reruvu/socket/HostAddress.h"

#include <cryptopp/config.h>

#include <cstddef>
#include <string>
#include <vector>

class KnownHosts
{
public:
    // Names another file for every client that is not given one.
    static constexpr const char* EnvironmentVariable = "RUX_KNOWN_HOSTS";

    enum Outcome {
        KEY_KNOWN,          // accepted: recorded for this host
        KEY_ADDED,          // accepted: new, now recorded
        KEY_NOT_RECORDED,   // accepted: new, but the file could not be written
        KEY_CHANGED,        // refused: the host has another key of this type
        KEY_REVOKED,        // refused: marked @revoked
        FILE_UNREADABLE,    // refused: the file exists but cannot be read
    };

    struct Verdict
    {
        Outcome outcome = FILE_UNREADABLE;
        bool accepted = false;
        // A sentence for the log, naming host, key type and file.
        std::string text;
    };

    // $RUX_KNOWN_HOSTS when set and not empty, else ~/.ssh/known_hosts.
    static std::string DefaultPath();
    // The name a host is recorded under: the address as given (lower
    // case), in brackets with ":port" unless the port is 22.
    static std::string EntryName(const HostAddress& address);

    // path: the file to read and extend; empty means DefaultPath().
    explicit KnownHosts(const std::string& path = "");

    const std::string& Path() const { return m_path; }

    // Checks keyBlob, of the given type ("ssh-dss", "ssh-rsa"), for the
    // host recorded as entryName, and records it when the host is new.
    Verdict Verify(const std::string& entryName, const std::string& keyType, const CryptoPP::byte* keyBlob,
                   size_t keyLength);

    // The key types recorded for the host (revoked keys aside), each once,
    // in the order of the file; empty when the host has none or the file
    // cannot be read.
    std::vector<std::string> RecordedKeyTypes(const std::string& entryName) const;

private:
    std::string m_path;
};
