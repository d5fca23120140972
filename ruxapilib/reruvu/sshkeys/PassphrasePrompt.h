#pragma once

// The passphrase of an encrypted key file, asked of the user where
// OpenSSH's tools ask for it:
//   - the terminal (/dev/tty): "Enter passphrase for key 'FILE': ", read
//     with echo off;
//   - the program SSH_ASKPASS names, run with that prompt as its argument;
//     its standard output up to the first line end is the passphrase.
// SSH_ASKPASS_REQUIRE picks between them:
//   "force"    the program, always
//   "prefer"   the program when SSH_ASKPASS is set, else the terminal
//   "never"    the terminal only
//   otherwise  the terminal when there is one, else the program when
//              SSH_ASKPASS is set
// (OpenSSH also wants DISPLAY set before it runs the program unasked; a
// command-line tool's askpass has no window to open, so this does not.)
//
// As ssh does, the empty passphrase is tried first without asking: a key
// encrypted under it opens with no question. Then the user is asked up to
// kTries times. Failures are CryptoPP::InvalidArgument with a text that
// says what to do: no terminal and no program (kNeedsPassphrase), an
// empty answer ("no passphrase given"), a program that fails or does not
// answer within kWaitSeconds. Passphrases are read straight into wiping
// buffers.

#include "ruxapilib/reruvu/sshkeys/KeypairImporter.h"

#include <cryptopp/secblock.h>

#include <string>

namespace SshKeys {

constexpr const char* kNeedsPassphrase =
    "the key is encrypted and needs a passphrase, and there is no terminal to ask it on: set "
    "SSH_ASKPASS to a program that prints it (SSH_ASKPASS_REQUIRE=force to use it from a terminal "
    "too), or add the key to an ssh-agent (SSH_AUTH_SOCK)";

class PassphrasePrompt : public KeypairImporter::Interface
{
public:
    // As ssh's NumberOfPasswordPrompts.
    static constexpr int kTries = 3;
    // How long a user (or the program) may take to answer.
    static constexpr int kWaitSeconds = 600;
    // Longer answers are cut to this.
    static constexpr size_t kMaxLength = 1024;

    enum class Source { Terminal, Askpass, None };
    // The rules above, for the two variables (null when unset) and whether
    // the process has a terminal.
    static Source Choose(const char* askpass, const char* require, bool terminal);

    // Reads SSH_ASKPASS and SSH_ASKPASS_REQUIRE now; keyFile is the name
    // the prompt shows.
    explicit PassphrasePrompt(std::string keyFile);

    CryptoPP::SecByteBlock GetPassphrase() override;
    bool RetryOnWrongPassphrase() override { return m_asked <= kTries; }
    // The tool's key files are PEM files, never native records.
    bool TryNativeFormat() override { return false; }

private:
    CryptoPP::SecByteBlock Ask(const std::string& prompt);

    std::string m_keyFile;
    std::string m_askpass;
    std::string m_require;
    bool m_askpassSet = false;
    bool m_requireSet = false;
    // Answers given so far, the silent empty one included.
    int m_asked = 0;
};

}  // namespace SshKeys
