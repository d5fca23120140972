#include "ruxapilib/reruvu/KnownHosts.h"

#include "ruxapilib/reruvu/nocrtlib/TException.h"

#include <cryptopp/base64.h>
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

// Strict base64 as OpenSSH writes it; false on anything else.
bool DecodeBase64(const std::string& text, std::string& bytes)
{
    if (text.empty() || text.size() % 4 != 0 ||
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") !=
            std::string::npos)
        return false;
    bytes.clear();
    CryptoPP::StringSource(text, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(bytes)));
    return true;
}

std::string EncodeBase64(const CryptoPP::byte* data, size_t length)
{
    std::string text;
    CryptoPP::StringSource(data, length, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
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

// Reads the whole file; a missing file reads as empty.
bool ReadFile(const std::string& path, std::string& content, int& error)
{
    content.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return error == ENOENT;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            content.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            error = n == 0 ? 0 : errno;
            break;
        }
    }
    close(fd);
    return error == 0;
}

// Appends with one write, so that lines of processes learning at the same
// time do not interleave. Creates the file's directory (as ~/.ssh, owner
// only) when it is missing.
bool AppendLine(const std::string& path, const std::string& line, int& error)
{
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && slash > 0 && mkdir(path.substr(0, slash).c_str(), 0700) == 0)
            fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0) {
        error = errno;
        return false;
    }
    size_t done = 0;
    error = 0;
    while (done < line.size()) {
        const ssize_t n = write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && error == 0)
        error = errno;
    return error == 0;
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
    std::string content;
    int error = 0;
    if (!ReadFile(m_path, content, error))
        return {FILE_UNREADABLE, false,
                "Host key verification failed: cannot read " + m_path + " to check " + what + ": " +
                    SystemError(error).what()};

    const std::string key(reinterpret_cast<const char*>(keyBlob), keyLength);
    const std::vector<Entry> entries = EntriesFor(content, entryName);
    const Entry* exact = nullptr;
    const Entry* conflicting = nullptr;
    for (const Entry& entry : entries) {
        if (entry.revoked) {
            if (entry.key == key)
                return {KEY_REVOKED, false,
                        "Host key verification failed: " + what + " is marked revoked in " + m_path + " line " +
                            std::to_string(entry.lineNumber)};
        } else if (entry.key == key) {
            exact = exact ? exact : &entry;
        } else if (entry.keyType == keyType) {
            conflicting = conflicting ? conflicting : &entry;
        }
    }
    // As in OpenSSH, one line with this very key is enough, even when
    // another line records a different one.
    if (exact)
        return {KEY_KNOWN, true, what + " matches " + m_path + " line " + std::to_string(exact->lineNumber)};
    if (conflicting)
        return {KEY_CHANGED, false,
                "Host key verification failed: " + what + " differs from the one recorded in " + m_path +
                    " line " + std::to_string(conflicting->lineNumber) +
                    "; someone may be intercepting the connection"};

    std::string line = entryName + " " + keyType + " " + EncodeBase64(keyBlob, keyLength) + "\n";
    if (!content.empty() && content.back() != '\n')
        line.insert(0, "\n");
    if (!AppendLine(m_path, line, error))
        return {KEY_NOT_RECORDED, true,
                "Accepted " + what + " for this session only: cannot add it to " + m_path + ": " +
                    SystemError(error).what()};
    return {KEY_ADDED, true, "Permanently added " + what + " to the list of known hosts in " + m_path};
}

std::vector<std::string> KnownHosts::RecordedKeyTypes(const std::string& entryName) const
{
    std::string content;
    int error = 0;
    std::vector<std::string> types;
    if (!ReadFile(m_path, content, error))
        return types;
    for (const Entry& entry : EntriesFor(content, entryName))
        if (!entry.revoked && std::find(types.begin(), types.end(), entry.keyType) == types.end())
            types.push_back(entry.keyType);
    return types;
}
