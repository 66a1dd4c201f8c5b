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
#include <string_view>
#include <vector>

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

// Every string record with the tag that reads `from` gets `to` instead (the same length), its data
// followed from the head cluster through its continuations. Answers how many changed.
inline int RewriteStringRecords(std::uint8_t* bytes, std::size_t size, std::uint32_t tag,
                                std::string_view from, std::string_view to) {
    if (from.size() != to.size()) return 0;
    auto get = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
               static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    constexpr std::size_t tagAt = 1, lengthAt = 17;
    // The byte offsets of a record's data, in order.
    auto dataOffsets = [&](std::size_t head, std::size_t length) {
        std::vector<std::size_t> at;
        std::size_t cluster = head, inCluster = 1 + foundation::ClusterHeadFieldsSize;
        while (at.size() < length) {
            if (inCluster == static_cast<std::size_t>(foundation::ClusterSize)) {
                cluster += foundation::ClusterSize;
                inCluster = 1;
                if (cluster + foundation::ClusterSize > size || bytes[cluster] != 0)
                    return std::vector<std::size_t>{};
            }
            at.push_back(cluster + inCluster++);
        }
        return at;
    };
    int changed = 0;
    for (std::size_t p = 0; p + foundation::ClusterSize <= size; ++p) {
        if (bytes[p] != foundation::ClusterHeadMark || get(p + tagAt) != tag ||
            get(p + lengthAt) != from.size())
            continue;
        const std::vector<std::size_t> at = dataOffsets(p, from.size());
        if (at.size() != from.size()) continue;
        bool same = true;
        for (std::size_t i = 0; same && i < at.size(); ++i)
            same = bytes[at[i]] == static_cast<std::uint8_t>(from[i]);
        if (!same) continue;
        for (std::size_t i = 0; i < at.size(); ++i)
            bytes[at[i]] = static_cast<std::uint8_t>(to[i]);
        ++changed;
    }
    return changed;
}

// Every class name record naming `name` names `other` instead, a name of the same length, so that
// the record keeps its clusters.
inline int RenameClassRecords(foundation::TMemoryStream& s, const std::string& name,
                              const std::string& other) {
    return RewriteStringRecords(s.Memory(), static_cast<std::size_t>(s.Size()), foundation::tagClassName,
                                name, other);
}

} // namespace testsupport
