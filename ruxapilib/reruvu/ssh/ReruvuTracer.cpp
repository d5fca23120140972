/*
 * Formats bytes as hex text for trace messages.
 */
#include "ruxapilib/reruvu/ssh/ReruvuTracer.h"

namespace SSH {

std::string TraceHex(const CryptoPP::byte* data, size_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    // Two digits per byte, high nibble first: the byte 0x3C gives "3C".
    std::string hex(size * 2, '\0');
    for (size_t i = 0; i < size; ++i) {
        hex[2 * i] = digits[data[i] >> 4];
        hex[2 * i + 1] = digits[data[i] & 0x0F];
    }
    return hex;
}

}  // namespace SSH
