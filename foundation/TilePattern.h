#pragma once
// The tile source interface of the tiling rows: catalogue tiles of the project's tile set and the
// cells of pattern library entries both implement it, and the rows ask it for new cells, the
// vectors between cells and rows, the pitch along a row, the bounds and whether two sources may
// share one row system. Vectors are metres in the area's plane; gaps are metres.
//
// IPannoPattern marks a source that is a panel (a table of tiles laid as one inset); it is
// declared here for the queries that look for it, its operations live with the panels.
#include "foundation/PropertySource.h"
#include "foundation/VectorTypes.h"

#include <cstdint>

namespace foundation {

class TObject;

// {653616B4-ECCF-424C-A639-7405F53D09E4}
inline constexpr TGuid IID_ITilePattern{
    0x653616B4, 0xECCF, 0x424C, {0xA6, 0x39, 0x74, 0x05, 0xF5, 0x3D, 0x09, 0xE4}};
// {5B4C5244-7C97-4968-9463-20E80F9E6BE7}
inline constexpr TGuid IID_IPannoPattern{
    0x5B4C5244, 0x7C97, 0x4968, {0x94, 0x63, 0x20, 0xE8, 0x0F, 0x9E, 0x6B, 0xE7}};

class ITilePattern {
public:
    // A new cell under the cell list `owner` at the start of a row: orientation code, the rows'
    // perpendicular and direction, the row's height vector, the step vector, whether the rows are
    // axis-aligned (the cell then computes its own step from the source's geometry) and the gap.
    virtual TObject* NewCell(TObject* owner, std::int32_t orientation, const TVec3d& perpendicular,
                             const TVec3d& direction, const TVec3d& heightVector, const TVec3d& stepVector,
                             bool axisAligned, double gap) = 0;
    // The vector from one row to the next and the step from one cell to the next.
    virtual void GetRowVectors(std::int32_t orientation, TVec3d& heightVector, const TVec3d& perpendicular,
                               const TVec3d& direction, TVec3d& stepVector, double gap) = 0;
    // The source's size along the row (millimetres for catalogue tiles).
    virtual double GetCellPitch(std::int32_t orientation) = 0;
    // Wider than tall (or square).
    virtual bool IsWide() = 0;
    virtual bool IsSingleTile() = 0;
    // The source's box (metres).
    virtual bool GetBounds(TBox3d& box, double gap) = 0;
    virtual TObject* GetSourceObject() = 0;
    // Whether cells of the two sources may share a row system.
    virtual bool IsSamePattern(ITilePattern* other) = 0;

protected:
    ~ITilePattern() = default;
};

// A panel source. Its one operation (building the panel into an inset) belongs to the panels.
class IPannoPattern {
protected:
    ~IPannoPattern() = default;
};

} // namespace foundation
