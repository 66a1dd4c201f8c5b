#pragma once
// Damages a saved cluster file in place the way a crafted file would: every 4-byte record with a
// given tag and value gets another tag and value, or every class name record naming a class names
// another. The records keep their places, numbers and parents, so the file stays well formed and
// only what the records say changes.
#include "foundation/ClusterFormat.h"
#include "foundation/Streams.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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

// Every class name record naming `name` names `other` instead, a name of the same length, so that
// the record keeps its clusters (the head's data, then 28 bytes in each following cluster).
inline int RenameClassRecords(foundation::TMemoryStream& s, const std::string& name,
                              const std::string& other) {
    if (other.size() != name.size()) return 0;
    std::uint8_t* bytes = s.Memory();
    const auto size = static_cast<std::size_t>(s.Size());
    constexpr std::size_t dataAt = 1 + foundation::ClusterHeadFieldsSize;
    constexpr std::size_t headData = foundation::ClusterSize - dataAt, moreData = foundation::ClusterSize - 1;
    // The place of the i-th data byte of the record whose head is at p (0 when past the stream).
    auto placeOf = [&](std::size_t p, std::size_t i) -> std::size_t {
        if (i < headData) return p + dataAt + i;
        const std::size_t cluster = p + foundation::ClusterSize * (1 + (i - headData) / moreData);
        if (cluster + foundation::ClusterSize > size || bytes[cluster] != 0) return 0;
        return cluster + 1 + (i - headData) % moreData;
    };
    const std::uint8_t head[] = {foundation::ClusterHeadMark, foundation::tagClassName & 0xFF,
                                 (foundation::tagClassName >> 8) & 0xFF,
                                 (foundation::tagClassName >> 16) & 0xFF, foundation::tagClassName >> 24};
    int changed = 0;
    for (std::size_t p = 0; p + foundation::ClusterSize <= size; ++p) {
        if (std::memcmp(bytes + p, head, sizeof head) != 0 || bytes[p + 17] != name.size() ||
            bytes[p + 18] != 0 || bytes[p + 19] != 0 || bytes[p + 20] != 0)
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            const std::size_t at = placeOf(p, i);
            same = at != 0 && bytes[at] == static_cast<std::uint8_t>(name[i]);
        }
        if (!same) continue;
        for (std::size_t i = 0; i < name.size(); ++i)
            bytes[placeOf(p, i)] = static_cast<std::uint8_t>(other[i]);
        ++changed;
        p += foundation::ClusterSize - 1;
    }
    return changed;
}

} // namespace testsupport
