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
// The decision for one host and key (Verify); the first row that applies
// decides. "Lines" are the readable lines whose host patterns name the host.
//
//   | the file / the host's lines                      | outcome          | trusted |
//   |--------------------------------------------------|------------------|---------|
//   | not a regular file, over MaxFileSize, unreadable | FILE_UNREADABLE  | no      |
//   | a line marks this very key @revoked              | KEY_REVOKED      | no      |
//   | a line holds this very key                       | KEY_KNOWN        | yes     |
//   | a line holds another key of the same type        | KEY_CHANGED      | no      |
//   | lines hold keys of other types only              | KEY_TYPE_CHANGED | no      |
//   | no line (a missing file has none): the key is    |                  |         |
//   |   appended ("name keytype base64"), and          |                  |         |
//   |     the whole line is in the file                | KEY_ADDED        | yes     |
//   |     it could not be written (the file is as it   | KEY_NOT_RECORDED | no      |
//   |     was before)                                  |                  |         |
//
// @revoked lines never count as a recorded key of the host. A new host is
// trusted on first use, as OpenSSH's StrictHostKeyChecking=accept-new does;
// once a host has a key on record, any other key, of its type or another,
// may be a man in the middle, and the refusal says how to accept the key on
// purpose. A key is trusted only once it is on record, so that the next
// connection checks it too. A file written at the same time by another
// process may lose a line learnt by the other (it is learnt again).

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
    // A larger file is not read: it cannot be a list of hosts someone keeps.
    static constexpr size_t MaxFileSize = 64 * 1024 * 1024;

    enum Outcome {
        KEY_KNOWN,         // trusted: recorded for this host
        KEY_ADDED,         // trusted: new host, now recorded
        KEY_NOT_RECORDED,  // refused: new host, but the file could not be written
        KEY_CHANGED,       // refused: the host has another key of this type
        KEY_TYPE_CHANGED,  // refused: the host has keys of other types only
        KEY_REVOKED,       // refused: marked @revoked
        FILE_UNREADABLE,   // refused: the file cannot be read as a list of hosts
    };

    struct Verdict
    {
        Outcome outcome = FILE_UNREADABLE;
        bool accepted = false;
        // A sentence for the log, naming host, key type and file; for a
        // refusal it says why, and how to accept the key on purpose when
        // the file itself is fine.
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

    // Checks keyBlob, whose own type (the blob's first field: "ssh-rsa",
    // "ssh-ed25519", ...) is keyType, for the host recorded as entryName,
    // and records it when the host is new.
    Verdict Verify(const std::string& entryName, const std::string& keyType, const CryptoPP::byte* keyBlob,
                   size_t keyLength);

    // The key types recorded for the host (revoked keys aside), each once,
    // in the order of the file; empty when the host has none or the file
    // cannot be read.
    std::vector<std::string> RecordedKeyTypes(const std::string& entryName) const;

private:
    std::string m_path;
};
