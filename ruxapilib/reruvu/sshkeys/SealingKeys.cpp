/*
 * Supplies the process's two sealing keys, either the built-in defaults or the keys parsed from
 * the file that the environment variable names. ProcessSealingKeys loads them once through a
 * function-local static and keeps any load failure as text, so every later call rethrows the same
 * error instead of falling back to the defaults. BuiltInPassphraseKey and BuiltInPrivateKeyKey
 * both go through it, so whichever is called first reads the file.
 */
#include "ruxapilib/reruvu/sshkeys/SealingKeys.h"

#include "ruxapilib/reruvu/sshkeys/KeyFile.h"

#include <cryptopp/cryptlib.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

using CryptoPP::byte;
using CryptoPP::SecByteBlock;

namespace SshKeys {

namespace {

constexpr std::size_t kFileLimit = 4096;

SecByteBlock FromText(std::string_view text)
{
    // Copies the characters byte for byte, with no terminator added.
    return SecByteBlock(reinterpret_cast<const byte*>(text.data()), text.size());
}

[[noreturn]] void Fail(const char* path, const std::string& reason)
{
    throw CryptoPP::InvalidArgument(std::string("sealing keys file ") + path + ": " + reason);
}

// Stores value under name, once.
void Take(const char* path, std::string_view name, std::string_view value, SecByteBlock& key)
{
    // Keys start empty, so a filled block can only mean an earlier line already set this name.
    if (!key.empty())
        Fail(path, std::string(name) + " given twice");
    if (value.empty())
        Fail(path, std::string(name) + " is empty");
    key = FromText(value);
}

struct ProcessKeys {
    SealingKeys keys;
    std::string error;
};

// Errors are caught here and stored, so the static in ProcessSealingKeys finishes initialising
// even on failure; a throwing initialiser would be retried, and the file reread, on every call.
ProcessKeys LoadProcessKeys()
{
    ProcessKeys loaded;
    const char* path = std::getenv(kSealingKeysVariable);
    if (path == nullptr) {
        loaded.keys = SealingKeys::Defaults();
        return loaded;
    }
    try {
        loaded.keys = SealingKeys::FromFile(path);
    } catch (const std::exception& e) {
        loaded.error = e.what();
    }
    return loaded;
}

const SealingKeys& ProcessSealingKeys()
{
    static const ProcessKeys loaded = LoadProcessKeys();
    if (!loaded.error.empty())
        throw CryptoPP::InvalidArgument(loaded.error);
    return loaded.keys;
}

}  // namespace

SealingKeys SealingKeys::Defaults()
{
    SealingKeys keys;
    keys.passphraseKey = FromText("EpcrFcLFuRZCAh2kdd0lKxOVCvAKZYPC2aJoARYWfehtUyvRqt");
    keys.privateKeyKey = FromText("5YUt7uTanHvlrFXt1hmGFYPuJ91RaKRZpafj7UMJL0XDcxWii4");
    return keys;
}

SealingKeys SealingKeys::FromFile(const char* path)
{
    SecByteBlock bytes;
    try {
        bytes = ReadKeyFile(path, kFileLimit, true);
    } catch (const std::exception& e) {
        // Rewraps the reader's error so that every failure carries the "sealing keys file <path>:
        // " prefix.
        Fail(path, e.what());
    }

    SealingKeys keys;
    std::string_view rest(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (unsigned lineNumber = 1; !rest.empty(); ++lineNumber) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;

        // A line without '=' keeps the whole line as the name and gets an empty value, so a bare
        // "PassphraseKey" fails in Take as empty. Any later '=' stays part of the value.
        const std::size_t equals = line.find('=');
        const std::string_view name = line.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : line.substr(equals + 1);
        if (name == "PassphraseKey")
            Take(path, name, value, keys.passphraseKey);
        else if (name == "PrivateKeyKey")
            Take(path, name, value, keys.privateKeyKey);
        else
            // The line is not echoed: it may be a mistyped key.
            Fail(path, "line " + std::to_string(lineNumber) + " is not a known setting");
    }
    // Checked only after the loop, because either setting may come on any line.
    if (keys.passphraseKey.empty() || keys.privateKeyKey.empty())
        Fail(path, "PassphraseKey and PrivateKeyKey are both required");
    return keys;
}

const SecByteBlock& BuiltInPassphraseKey()
{
    return ProcessSealingKeys().passphraseKey;
}

const SecByteBlock& BuiltInPrivateKeyKey()
{
    return ProcessSealingKeys().privateKeyKey;
}

}  // namespace SshKeys
