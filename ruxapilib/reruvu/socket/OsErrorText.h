#pragma once

#include <string>

namespace RuxSocketDetail {

// The system's text for an errno value, for the socket layer's messages.
std::string OsErrorText(int code);

}  // namespace RuxSocketDetail
