#include "ruxapilib/reruvu/KnownHosts.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"
#include "ruxapilib/reruvu/sshkeys/Base64.h"
#include "ruxapilib/reruvu/sshkeys/PublicKeyBlob.h"

#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// Strict base64 as OpenSSH writes it (padded to whole groups); false on
// anything else.
bool DecodeBase64(const std::string& text, std::string& bytes)
{
    if (text.empty() || text.size() % 4 != 0 || !SshKeys::IsBase64Text(text))
        return false;
    const CryptoPP::SecByteBlock decoded = SshKeys::DecodeBase64(text);
    bytes.assign(reinterpret_cast<const char*>(decoded.data()), decoded.size());
    return true;
}

// '*' matches any run of characters, '?' any one; case was folded before.
bool WildcardMatch(const char* text, const char* pattern)
{
    for (; *pattern; ++pattern, ++text) {
        if (*pattern == '*') {
            for (const char* rest = text;; ++rest) {
                if (WildcardMatch(rest, pattern + 1))
                    return true;
                if (!*rest)
                    return false;
            }
        }
        if (!*text || (*pattern != '?' && *pattern != *text))
            return false;
    }
    return !*text;
}

// "|1|salt|hash": HMAC-SHA1 of the name keyed with the salt.
bool HashedNameMatches(const std::string& field, const std::string& name)
{
    const std::vector<std::string> parts = Split(field.substr(3), '|');
    std::string salt, hash;
    if (parts.size() != 2 || !DecodeBase64(parts[0], salt) || !DecodeBase64(parts[1], hash) ||
        hash.size() != CryptoPP::SHA1::DIGESTSIZE)
        return false;
    CryptoPP::HMAC<CryptoPP::SHA1> hmac(reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size());
    hmac.Update(reinterpret_cast<const CryptoPP::byte*>(name.data()), name.size());
    return hmac.Verify(reinterpret_cast<const CryptoPP::byte*>(hash.data()));
}

// Whether the host field of a line names the host: one pattern matches
// and no negated one does.
bool HostFieldMatches(const std::string& field, const std::string& name)
{
    if (field.compare(0, 3, "|1|") == 0)
        return HashedNameMatches(field, name);
    bool matched = false;
    for (const std::string& pattern : Split(Lower(field), ',')) {
        const bool negated = !pattern.empty() && pattern[0] == '!';
        const std::string body = negated ? pattern.substr(1) : pattern;
        if (body.empty() || !WildcardMatch(name.c_str(), body.c_str()))
            continue;
        if (negated)
            return false;
        matched = true;
    }
    return matched;
}

struct Entry
{
    size_t lineNumber = 0;
    bool revoked = false;
    std::string keyType;
    std::string key;
};

// The readable lines of the file that apply to the host.
std::vector<Entry> EntriesFor(const std::string& content, const std::string& name)
{
    std::vector<Entry> entries;
    std::istringstream in(content);
    size_t lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        std::istringstream fields(line);
        std::string first;
        if (!(fields >> first) || first[0] == '#')
            continue;
        Entry entry;
        entry.lineNumber = lineNumber;
        std::string hosts = first;
        if (first[0] == '@') {
            if (first != "@revoked" || !(fields >> hosts))
                continue;  // certificate authorities and unknown markers
            entry.revoked = true;
        }
        std::string base64;
        if (!(fields >> entry.keyType >> base64) || !DecodeBase64(base64, entry.key))
            continue;
        if (HostFieldMatches(hosts, name))
            entries.push_back(std::move(entry));
    }
    return entries;
}

std::string HomeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// Reads the whole file into content; a missing file reads as empty. On
// failure, why says what is wrong with the file. Nothing but a regular file
// of sane size is read: a device or a pipe named as the file would never
// end or never begin.
bool ReadFile(const std::string& path, std::string& content, std::string& why)
{
    content.clear();
    why.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        why = SystemError(errno).what();
        return false;
    }
    const auto tooLarge = "larger than " + std::to_string(KnownHosts::MaxFileSize / (1024 * 1024)) + " MiB";
    struct stat info {};
    if (fstat(fd, &info) != 0)
        why = SystemError(errno).what();
    else if (!S_ISREG(info.st_mode))
        why = "not a regular file";
    else if (static_cast<unsigned long long>(info.st_size) > KnownHosts::MaxFileSize)
        why = tooLarge;
    char buffer[8192];
    while (why.empty()) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0 && content.size() + static_cast<size_t>(n) > KnownHosts::MaxFileSize)
            why = tooLarge;  // it grew while being read
        else if (n > 0)
            content.append(buffer, static_cast<size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            why = SystemError(errno).what();
    }
    close(fd);
    if (!why.empty())
        content.clear();
    return why.empty();
}

// Opens the file for appending, creating it (owner only) and, when that is
// what is missing, its directory (as ~/.ssh, owner only).
int OpenForAppend(const std::string& path)
{
    // Read access too: the file's last byte tells whether its last line ended.
    const int flags = O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == ENOENT) {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && mkdir(path.substr(0, slash).c_str(), 0700) == 0)
            fd = open(path.c_str(), flags, 0600);
        else
            errno = ENOENT;
    }
    return fd;
}

// Appends line all or nothing: on any failure (a full disk cuts a write
// short, a late error shows at fsync) the file is cut back to the length
// it had, so that no partial line is left to be read as a key later.
bool AppendLine(const std::string& path, std::string line, std::string& why)
{
    why.clear();
    const int fd = OpenForAppend(path);
    if (fd < 0) {
        why = SystemError(errno).what();
        return false;
    }
    int error = 0;
    struct stat info {};
    if (fstat(fd, &info) != 0)
        error = errno;
    else if (!S_ISREG(info.st_mode))
        why = "not a regular file";
    char last = '\n';
    // A last line without its line feed keeps its own line.
    if (!error && why.empty() && info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n')
        line.insert(0, "\n");
    size_t done = 0;
    while (!error && why.empty() && done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    // Once fsync has succeeded the line is on the disk; close has nothing
    // left to report.
    if (!error && why.empty() && fsync(fd) != 0)
        error = errno;
    if ((error || !why.empty()) && done > 0 && ftruncate(fd, info.st_size) != 0 && !error)
        error = errno;
    close(fd);
    if (error)
        why = SystemError(error).what();
    return why.empty();
}

}  // namespace

std::string KnownHosts::DefaultPath()
{
    const char* configured = std::getenv(EnvironmentVariable);
    if (configured && *configured)
        return configured;
    return HomeDirectory() + "/.ssh/known_hosts";
}

std::string KnownHosts::EntryName(const HostAddress& address)
{
    const std::string host = Lower(address.ToString());
    if (address.GetPort() == 22)
        return host;
    return "[" + host + "]:" + std::to_string(address.GetPort());
}

KnownHosts::KnownHosts(const std::string& path) : m_path(path.empty() ? DefaultPath() : path)
{
}

KnownHosts::Verdict KnownHosts::Verify(const std::string& entryName, const std::string& keyType,
                                       const CryptoPP::byte* keyBlob, size_t keyLength)
{
    const std::string what = "the " + keyType + " host key of '" + entryName + "'";
    const std::string offered = what + " (" + SshKeys::Sha256Fingerprint(keyBlob, keyLength) + ")";
    std::string content, why;
    if (!ReadFile(m_path, content, why))
        return {FILE_UNREADABLE, false, "cannot read " + m_path + " to check " + what + ": " + why};

    const std::string key(reinterpret_cast<const char*>(keyBlob), keyLength);
    const Entry* exact = nullptr;
    const Entry* sameType = nullptr;
    const Entry* otherType = nullptr;
    const std::vector<Entry> entries = EntriesFor(content, entryName);
    for (const Entry& entry : entries) {
        if (entry.revoked) {
            if (entry.key == key)
                return {KEY_REVOKED, false,
                        offered + " is marked revoked in " + m_path + " line " + std::to_string(entry.lineNumber)};
        } else if (entry.key == key) {
            exact = exact ? exact : &entry;
        } else if (entry.keyType == keyType) {
            sameType = sameType ? sameType : &entry;
        } else {
            otherType = otherType ? otherType : &entry;
        }
    }
    // As in OpenSSH, one line with this very key is enough, even when
    // another line records a different one.
    if (exact)
        return {KEY_KNOWN, true, what + " matches " + m_path + " line " + std::to_string(exact->lineNumber)};
    const Entry* recorded = sameType ? sameType : otherType;
    if (recorded) {
        const std::string line = std::to_string(recorded->lineNumber);
        const std::string finding =
            sameType ? offered + " differs from the one recorded in " + m_path + " line " + line
                     : offered + " is not on record, but " + m_path + " line " + line + " records a " +
                           recorded->keyType + " key for the host";
        return {sameType ? KEY_CHANGED : KEY_TYPE_CHANGED, false,
                finding + "; someone may be intercepting the connection. If the host's key was changed on purpose, "
                          "delete line " + line + " of " + m_path + " (ssh-keygen -R '" + entryName + "' -f '" +
                    m_path + "' deletes all of the host's lines) and connect again to record the key it offers now"};
    }

    if (!AppendLine(m_path, entryName + " " + keyType + " " + SshKeys::EncodeBase64(keyBlob, keyLength) + "\n", why))
        return {KEY_NOT_RECORDED, false,
                "cannot record " + offered + " in " + m_path + ": " + why +
                    "; a host key is trusted only once it is on record"};
    return {KEY_ADDED, true, "Permanently added " + what + " to the list of known hosts in " + m_path};
}

std::vector<std::string> KnownHosts::RecordedKeyTypes(const std::string& entryName) const
{
    std::string content, why;
    std::vector<std::string> types;
    if (!ReadFile(m_path, content, why))
        return types;
    for (const Entry& entry : EntriesFor(content, entryName))
        if (!entry.revoked && std::find(types.begin(), types.end(), entry.keyType) == types.end())
            types.push_back(entry.keyType);
    return types;
}
