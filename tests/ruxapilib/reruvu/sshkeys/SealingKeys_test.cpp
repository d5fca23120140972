/*
 * Tests for SealingKeys: the built-in defaults, parsing of a keys file, and replacing the
 * process's keys through an environment variable. FromFile must accept comment and blank lines,
 * CRLF endings, and values that contain "=" and spaces. It must refuse missing, repeated, empty or
 * unknown settings with a message that names the file, and it must refuse an oversized file. The
 * variable cases run in child processes because the keys are read only once per process.
 */
#include "ruxapilib/reruvu/sshkeys/SealingKeys.h"

#include "tests/support/KeyFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

using CryptoPP::SecByteBlock;
using KeyFiles::Block;
using SshKeys::SealingKeys;

namespace {

TEST(SealingKeys, DefaultsAreTwoDifferentFiftyCharacterTexts)
{
    const SealingKeys keys = SealingKeys::Defaults();
    EXPECT_EQ(50u, keys.passphraseKey.size());
    EXPECT_EQ(50u, keys.privateKeyKey.size());
    EXPECT_NE(keys.passphraseKey, keys.privateKeyKey);
}

TEST(SealingKeys, FileFormat)
{
    // Uses CRLF endings, a comment, a blank line and a value holding " = ", and the expected
    // "first = key" shows that everything after the first '=' is kept.
    const std::string good = KeyFiles::Write(
        "keys", "# site keys\r\n\r\nPassphraseKey=first = key\r\nPrivateKeyKey=second\n");
    const SealingKeys keys = SealingKeys::FromFile(good.c_str());
    EXPECT_EQ(Block("first = key"), keys.passphraseKey);
    EXPECT_EQ(Block("second"), keys.privateKeyKey);

    struct Case { const char* content; std::string error; };
    const Case cases[] = {
        {"PassphraseKey=a\n", "PassphraseKey and PrivateKeyKey are both required"},
        {"PassphraseKey=a\nPrivateKeyKey=b\nPassphraseKey=c\n", "PassphraseKey given twice"},
        {"PassphraseKey=a\nPrivateKeyKey=\n", "PrivateKeyKey is empty"},
        {"PassphraseKey=a\nPrivateKeyKey=b\n\nsecret text\n", "line 4 is not a known setting"},
    };
    for (const Case& c : cases) {
        const std::string path = KeyFiles::Write("bad-keys", c.content);
        try {
            SealingKeys::FromFile(path.c_str());
            ADD_FAILURE() << c.content;
        } catch (const CryptoPP::InvalidArgument& e) {
            // Each message starts with the file's path, so the test checks the whole text.
            EXPECT_EQ("sealing keys file " + path + ": " + c.error, e.what());
        }
    }
    // The file is 4097 '#' characters, which would be one comment line, so only a size bound can
    // cause the refusal.
    const std::string big = KeyFiles::Write("big-keys", std::string(4097, '#'));
    EXPECT_THROW(SealingKeys::FromFile(big.c_str()), CryptoPP::InvalidArgument);
}

// The variable is read once per process, so each case runs in a fresh one.
TEST(SealingKeysDeathTest, TheVariableReplacesTheKeysOfTheProcess)
{
    // The threadsafe style runs each death test in a freshly started process, so the variable has
    // not yet been read there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = KeyFiles::Write("site-keys", "PassphraseKey=one\nPrivateKeyKey=two\n");
    EXPECT_EXIT(
        {
            setenv(SshKeys::kSealingKeysVariable, path.c_str(), 1);
            const bool replaced = SshKeys::BuiltInPassphraseKey() == Block("one") &&
                                  SshKeys::BuiltInPrivateKeyKey() == Block("two");
            std::exit(replaced ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            setenv(SshKeys::kSealingKeysVariable, (path + ".missing").c_str(), 1);
            try {
                // Only the first use reads the variable; a missing file throws there, and exit
                // code 2 tells that apart from a silent success.
                SshKeys::BuiltInPrivateKeyKey();
            } catch (const CryptoPP::InvalidArgument& e) {
                std::cerr << e.what();
                std::exit(2);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(2), "sealing keys file .*\\.missing: open\\(\\) failed");
}

}  // namespace
