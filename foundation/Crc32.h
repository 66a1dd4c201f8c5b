#pragma once
// CRC-32 of ISO-HDLC (reflected, polynomial 0xEDB88320, zlib's table), without the customary
// inversions: the caller picks the starting value and chains calls by passing the last result.
// The standard CRC-32 of a buffer is ~Crc32Update(0xFFFFFFFF, data, count).
#include <cstddef>
#include <cstdint>

namespace foundation {

std::uint32_t Crc32Update(std::uint32_t crc, const void* buffer, std::size_t count);

} // namespace foundation
