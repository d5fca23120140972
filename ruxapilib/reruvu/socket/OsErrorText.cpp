#include "ruxapilib/reruvu/socket/OsErrorText.h"

#include <cstring>

namespace RuxSocketDetail {

std::string OsErrorText(int code)
{
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

}  // namespace RuxSocketDetail
