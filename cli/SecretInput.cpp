#include "cli/SecretInput.h"

#include "ruxapilib/ValidationException.h"
#include "ruxapilib/reruvu/nocrtlib/StringExt.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// Room for a password of ordinary length without growing.
const std::size_t kInitialRoom = 256;

// Appends c, moving to a larger buffer by hand: the one left behind is wiped.
void appendSecret(std::string& secret, char c)
{
    if (secret.size() == secret.capacity()) {
        std::string larger;
        larger.reserve(2 * secret.capacity());
        larger = secret;
        WipeString(secret);
        secret.swap(larger);
    }
    secret += c;
}

}  // namespace

void SecretInput::take(std::string& word, const std::string& what)
{
    if (word != FromStandardInput)
        return;
    if (!stdinFree)
        throw ValidationException(what + " cannot be read from standard input: the batch is read from there");
    std::string secret;
    secret.reserve(kInitialRoom);
    bool ended = false;
    for (;;) {
        char c = 0;
        const ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (c == '\n') {
            ended = true;
            break;
        }
        appendSecret(secret, c);
    }
    // A last line without its line end still counts; nothing at all does not.
    if (!ended && secret.empty())
        throw ValidationException(what + " was to be read from standard input, which has no line left");
    if (!secret.empty() && secret.back() == '\r')
        secret.pop_back();
    WipeString(word);
    word.swap(secret);
    WipeString(secret);
}
