#pragma once

#include <string>

// What logs and display forms show for a secret that is set.
constexpr const char* kSecretMask = "*****";

// kSecretMask when the secret is set, the empty text when not (so a gap
// stays visible as a gap).
std::string maskSecret(const std::string& secret);
