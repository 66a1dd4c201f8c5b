#pragma once
// Damages a saved cluster file in place the way a crafted file would: every 4-byte record with a
// given tag and value gets another tag and value. The records keep their places, numbers and
// parents, so the file stays well formed and only what the records say changes.
#include "foundation/ClusterFormat.h"
#include "foundation/Streams.h"

#include <cstddef>
#include <cstdint>

namespace testsupport {

inline int RewriteRecords(foundation::TMemoryStream& s, std::uint32_t tag, std::uint32_t value,
                          std::uint32_t newTag, std::uint32_t newValue) {
    std::uint8_t* bytes = s.Memory();
    const auto size = static_cast<std::size_t>(s.Size());
    auto get = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (std::size_t i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // A head cluster: the mark, then tag, record number, parent, depth and length, then the data.
    constexpr std::size_t tagAt = 1, lengthAt = 17, dataAt = 1 + foundation::ClusterHeadFieldsSize;
    int changed = 0;
    for (std::size_t p = 0; p + foundation::ClusterSize <= size; ++p)
        if (bytes[p] == foundation::ClusterHeadMark && get(p + tagAt) == tag && get(p + lengthAt) == 4 &&
            get(p + dataAt) == value) {
            put(p + tagAt, newTag);
            put(p + dataAt, newValue);
            ++changed;
            p += foundation::ClusterSize - 1;
        }
    return changed;
}

} // namespace testsupport
