/*
 * Turns a secret into the text that logs show: kSecretMask when it is set, empty when not.
 */
#include "ruxapilib/SecretMask.h"

std::string maskSecret(const std::string& secret)
{
    return secret.empty() ? std::string() : std::string(kSecretMask);
}
