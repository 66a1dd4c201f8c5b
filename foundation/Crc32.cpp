#include "foundation/Crc32.h"

#include <zlib.h>

namespace foundation {

// zlib's crc32_z inverts the register on entry and exit; undo both so that callers keep the raw
// register they chain through.
std::uint32_t Crc32Update(std::uint32_t crc, const void* buffer, std::size_t count) {
    if (count == 0) return crc;
    return ~static_cast<std::uint32_t>(
        crc32_z(~static_cast<uLong>(crc) & 0xFFFFFFFFul, static_cast<const Bytef*>(buffer), count));
}

} // namespace foundation
