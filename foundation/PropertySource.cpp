/*
 * Formats a GUID as braced upper-case hexadecimal text, with leading zeros kept so the length is
 * constant.
 */
#include "foundation/PropertySource.h"

#include <cstdio>

namespace foundation {

std::string GuidToString(const TGuid& guid) {
    // The text takes 38 characters plus the terminating zero, so 40 bytes hold it.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(guid.D1), static_cast<unsigned>(guid.D2),
                  static_cast<unsigned>(guid.D3), guid.D4[0], guid.D4[1], guid.D4[2], guid.D4[3], guid.D4[4],
                  guid.D4[5], guid.D4[6], guid.D4[7]);
    return text;
}

} // namespace foundation
