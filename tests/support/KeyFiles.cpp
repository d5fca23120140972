#include "tests/support/KeyFiles.h"

#include "tests/support/Process.h"
#include "tests/support/TempDir.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KeyFiles {

namespace {

const ruxtest::TempDir& Dir()
{
    static const ruxtest::TempDir dir("sshkeys");
    return dir;
}

// Where the key files are made: under ctest, in the run's key directory
// (RUX_TEST_KEYS, emptied by its "test_keys" step), where the first test
// process that asks for a file makes it and the others reuse it; otherwise
// in the process's own directory.
const std::string& MadeDir()
{
    static const std::string dir = [] {
        const char* run = std::getenv("RUX_TEST_KEYS");
        if (!run || !*run)
            return Dir().path();
        const std::string shared = std::string(run) + "/key-files";
        if (mkdir(shared.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("cannot make " + shared + ": " + std::strerror(errno));
        return shared;
    }();
    return dir;
}

std::string ShellIn(const std::string& dir, const std::string& script);

// Holds the made directory's lock: a file is looked for and made by one
// test process at a time.
class MadeDirLock
{
public:
    MadeDirLock() : fd_(open((MadeDir() + "/.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600))
    {
        if (fd_ < 0 || flock(fd_, LOCK_EX) != 0)
            throw std::runtime_error("cannot lock " + MadeDir() + ": " + std::strerror(errno));
    }
    ~MadeDirLock() { close(fd_); }
    MadeDirLock(const MadeDirLock&) = delete;
    MadeDirLock& operator=(const MadeDirLock&) = delete;

private:
    int fd_;
};

// The path of name, made by script the first time it is asked for. A
// script that fails leaves nothing of name behind for the next one.
std::string Made(const std::string& name, const std::string& script)
{
    static std::map<std::string, std::string> made;
    auto found = made.find(name);
    if (found != made.end())
        return found->second;
    const std::string path = MadeDir() + "/" + name;
    {
        MadeDirLock lock;
        if (access(path.c_str(), F_OK) != 0) {
            try {
                ShellIn(MadeDir(), script);
            } catch (...) {
                unlink(path.c_str());
                unlink((path + ".pub").c_str());
                throw;
            }
        }
    }
    return made[name] = path;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace

namespace {

std::string ShellIn(const std::string& dir, const std::string& script)
{
    const ruxtest::ProcessResult result = ruxtest::runProcess({"/bin/sh", "-ec", "cd " + Quoted(dir) + "\n" + script});
    if (result.exitCode != 0)
        throw std::runtime_error("fixture script failed: " + script + "\n" + result.err);
    return result.out;
}

}  // namespace

std::string Shell(const std::string& script)
{
    return ShellIn(Dir().path(), script);
}

std::string Dsa()
{
    return Made("dsa", "ssh-keygen -q -t dsa -m PEM -N '' -C dsa -f dsa");
}

std::string Rsa()
{
    return Made("rsa", "ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -C rsa -f rsa");
}

std::string DsaAes(const std::string& passphrase)
{
    return Made("dsa-aes", "ssh-keygen -q -t dsa -m PEM -N " + Quoted(passphrase) + " -f dsa-aes");
}

std::string Ed25519()
{
    return Made("ed25519", "ssh-keygen -q -t ed25519 -N '' -f ed25519");
}

std::string DsaDes3(const std::string& passphrase)
{
    const std::string plain = Dsa();
    const std::string name = "dsa-des3-" + std::to_string(passphrase.size());
    if (passphrase.empty()) {
        // openssl will not write a key under an empty passphrase, but it
        // derives the key for one: the PEM is put together by hand.
        return Made(name,
                    "iv=$(openssl rand -hex 8 | tr a-f A-F)\n"
                    "key=$(openssl enc -des-ede3-cbc -md md5 -pass pass: -S $iv -P 2>/dev/null"
                    " | sed -n 's/^key=//p')\n"
                    "{ echo '-----BEGIN DSA PRIVATE KEY-----'; echo 'Proc-Type: 4,ENCRYPTED'\n"
                    "  echo \"DEK-Info: DES-EDE3-CBC,$iv\"; echo\n"
                    "  openssl dsa -in " + Quoted(plain) + " -outform DER 2>/dev/null"
                    " | openssl enc -des-ede3-cbc -K $key -iv $iv | base64 -w 64\n"
                    "  echo '-----END DSA PRIVATE KEY-----'; } > " + name);
    }
    return Made(name, "openssl dsa -in " + Quoted(plain) + " -des3 -passout pass:" +
                          Quoted(passphrase) + " -out " + name + " 2>/dev/null");
}

std::string OpenSslDsa(int bits, int qbits)
{
    const std::string name = "openssl-dsa-" + std::to_string(bits) + "-" + std::to_string(qbits);
    return Made(name, "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:" +
                          std::to_string(bits) + " -pkeyopt dsa_paramgen_q_bits:" +
                          std::to_string(qbits) + " -out " + name + ".params 2>/dev/null\n"
                          "openssl genpkey -paramfile " + name + ".params"
                          " | openssl pkey -traditional -out " + name);
}

std::string Key(const std::string& type, const std::string& format, bool encrypted,
                const std::string& cipher)
{
    static const std::map<std::string, std::string> keygen = {
        {"ed25519", "-t ed25519"}, {"ecdsa256", "-t ecdsa -b 256"}, {"ecdsa384", "-t ecdsa -b 384"},
        {"ecdsa521", "-t ecdsa -b 521"}, {"rsa", "-t rsa -b 2048"}, {"dsa", "-t dsa"}};
    const std::string base = Made("key-" + type, "ssh-keygen -q " + keygen.at(type) +
                                                     " -N '' -C comment-" + type + " -f key-" + type);
    const std::string name = "key-" + type + "-" + format + (encrypted ? "-enc" : "") +
                             (cipher.empty() ? "" : "-" + cipher);
    const std::string pass = encrypted ? kPassphrase : "";
    if (type == "ed25519" && format == "pkcs8") {
        // The public key is the last 32 bytes of openssl's DER form; the
        // blob is string "ssh-ed25519", string key.
        const std::string plain = Made("openssl-ed25519",
                                       "openssl genpkey -algorithm ed25519 -out openssl-ed25519\n"
                                       "{ printf '\\000\\000\\000\\013ssh-ed25519\\000\\000\\000\\040';"
                                       "  openssl pkey -in openssl-ed25519 -pubout -outform DER | tail -c 32; }"
                                       " | base64 -w 0 | sed 's/^/ssh-ed25519 /' > openssl-ed25519.pub");
        if (!encrypted)
            return plain;
        return Made(name, "openssl pkcs8 -topk8 -v2 aes-256-cbc -in " + plain + " -passout pass:" + pass +
                              " -out " + name + "\ncp " + plain + ".pub " + name + ".pub");
    }
    const std::string mode = format == "pem" ? " -m PEM" : format == "pkcs8" ? " -m PKCS8" : "";
    return Made(name, "cp " + base + " " + name + "; cp " + base + ".pub " + name + ".pub\n"
                      "ssh-keygen -q -p -f " + name + " -P '' -N " + Quoted(pass) + mode +
                      (cipher.empty() ? "" : " -Z " + cipher) + " >/dev/null");
}

std::string OpenSslPemRsa(const std::string& opensslCipher)
{
    const std::string plain = Key("rsa", "pem");
    const std::string name = "openssl-rsa-" + opensslCipher;
    return Made(name, "openssl rsa -traditional -in " + plain + " -" + opensslCipher +
                          " -passout pass:" + kPassphrase + " -out " + name + " 2>/dev/null\n"
                          "cp " + plain + ".pub " + name + ".pub");
}

std::string Write(const std::string& name, const std::string& content)
{
    const std::string path = Dir().file(name);
    ruxtest::writeFile(path, content);
    return path;
}

std::string Read(const std::string& path)
{
    return ruxtest::readFile(path);
}

std::string Fingerprint(const std::string& pubPath)
{
    // "<bits> SHA256:<fingerprint> <comment> (<type>)"
    const std::string line = Shell("ssh-keygen -l -f " + Quoted(pubPath));
    const size_t at = line.find(' ') + 1;
    return line.substr(at, line.find(' ', at) - at);
}

CryptoPP::SecByteBlock PublicBlob(const std::string& pubPath)
{
    const std::string line = Read(pubPath);
    const size_t start = line.find(' ') + 1;
    const std::string base64 = line.substr(start, line.find_first_of(" \n", start) - start);
    std::string blob;
    CryptoPP::StringSource(base64, true,
                           new CryptoPP::Base64Decoder(new CryptoPP::StringSink(blob)));
    return Block(blob);
}

}  // namespace KeyFiles
