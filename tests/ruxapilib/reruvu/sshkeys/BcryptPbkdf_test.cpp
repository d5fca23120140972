#include "ruxapilib/reruvu/sshkeys/BcryptPbkdf.h"

#include "tests/support/Process.h"

#include <cryptopp/hex.h>
#include <cryptopp/filters.h>

#include <gtest/gtest.h>

#include <string>

using CryptoPP::byte;

namespace {

std::string Hex(const CryptoPP::SecByteBlock& bytes)
{
    std::string hex;
    CryptoPP::StringSource(bytes.data(), bytes.size(), true,
                           new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
    return hex;
}

// The same derivation by Debian's python3-bcrypt, an implementation of its
// own, for the hex passphrase and salt.
std::string PythonBcrypt(const std::string& passphraseHex, const std::string& saltHex,
                         unsigned int rounds, size_t length)
{
    const std::string script =
        "import sys, warnings, bcrypt\n"
        "warnings.simplefilter('ignore')\n"
        "p, s, r, n = bytes.fromhex(sys.argv[1]), bytes.fromhex(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])\n"
        "print(bcrypt.kdf(p, s, n, r).hex(), end='')\n";
    const ruxtest::ProcessResult result =
        ruxtest::runProcess({"/usr/bin/python3", "-c", script, passphraseHex, saltHex,
                             std::to_string(rounds), std::to_string(length)});
    EXPECT_EQ(0, result.exitCode) << result.err;
    return result.out;
}

CryptoPP::SecByteBlock FromHex(const std::string& hex)
{
    std::string bytes;
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(bytes)));
    return CryptoPP::SecByteBlock(reinterpret_cast<const byte*>(bytes.data()), bytes.size());
}

TEST(BcryptPbkdf, AgreesWithPythonBcrypt)
{
    struct Case {
        const char* name;
        std::string passphraseHex, saltHex;
        unsigned int rounds;
        size_t length;
    };
    const Case cases[] = {
        // What ssh-keygen -N uses: 16-byte salt, 16 rounds, key and IV of aes256-ctr.
        {"aes256-ctr key and IV", "73656372657421", "00112233445566778899aabbccddeeff", 16, 48},
        {"aes256-gcm key and IV", "70617373", "0f0e0d0c0b0a09080706050403020100", 16, 44},
        {"one round, one byte", "61", "62", 1, 1},
        {"output not a multiple of the stride", "c3a9c3a0c3bc", "ffff", 2, 33},
        {"three blocks spread over the output", std::string(200, 'a'), "5a", 3, 65},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CryptoPP::SecByteBlock passphrase = FromHex(c.passphraseHex), salt = FromHex(c.saltHex);
        EXPECT_EQ(PythonBcrypt(c.passphraseHex, c.saltHex, c.rounds, c.length),
                  Hex(SshKeys::BcryptPbkdf(passphrase, passphrase.size(), salt, salt.size(), c.rounds,
                                           c.length)));
    }
}

}  // namespace
