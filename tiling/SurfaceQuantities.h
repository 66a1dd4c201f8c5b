#pragma once
// What the tiled surfaces give the quantity calculation: each surface its visible outline (less
// what stands on it and its insets), each band its visible part, and each laid cell the visible
// piece of its tile to the calculation row of that tile. The print sheets' quantity tables are
// filled through the quantity interface below, which the print items implement.
#include "foundation/Commands.h"
#include "foundation/ElementLink.h"
#include "foundation/PropertySource.h"

#include <cstdint>

namespace catalogue {
class TComputeList;
}

namespace tiling {

// The quantity interface of a print element: the quantity table (kind 20) hands out its row list,
// emptied, for the calculation to fill.
// {93E824BC-6EEA-44AA-9F41-5BFEA7DE2971}
inline constexpr foundation::TGuid IID_IQuantityTable{
    0x93E824BC, 0x6EEA, 0x44AA, {0x9F, 0x41, 0x5B, 0xFE, 0xA7, 0xDE, 0x29, 0x71}};
class IQuantityTable {
public:
    virtual std::int32_t ElementKind() = 0;
    virtual foundation::TElementLink Element() = 0;
    // Empties the table's rows and answers the list.
    virtual catalogue::TComputeList* CountList() = 0;

protected:
    ~IQuantityTable() = default;
};

// The print element kind of the quantity table.
inline constexpr std::int32_t pkQuantityTable = 20;

// The top of the slab in front of a surface that counts as covering it, in the calculation (m).
inline constexpr double ComputeSlabTop = 0.01;

} // namespace tiling
