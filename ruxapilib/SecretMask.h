#pragma once

#include <string>

// What logs and display forms show for a secret: "*****" when it is set, the
// empty text when not (so a gap stays visible as a gap).
std::string maskSecret(const std::string& secret);
