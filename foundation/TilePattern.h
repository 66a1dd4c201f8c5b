#pragma once
// The tile source interface of the tiling rows: catalogue tiles of the project's tile set and the
// cells of pattern library entries both implement it, and the rows ask it for new cells, the
// vectors between cells and rows, the pitch along a row, the bounds and whether two sources may
// share one row system. Vectors are metres in the area's plane; gaps are metres.
//
// IPannoPattern is a source that is a panel: a table of tiles that builds itself into a new inset
// of a wall. A catalogue tile answers it only when it is a piece of a panel and the design module
// handed it a panel factory, so the interface is always asked through QueryPannoPattern.
#include "foundation/PropertySource.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <memory>

namespace foundation {

class TObject;

// {653616B4-ECCF-424C-A639-7405F53D09E4}
inline constexpr TGuid IID_ITilePattern{
    0x653616B4, 0xECCF, 0x424C, {0xA6, 0x39, 0x74, 0x05, 0xF5, 0x3D, 0x09, 0xE4}};
// {5B4C5244-7C97-4968-9463-20E80F9E6BE7}
inline constexpr TGuid IID_IPannoPattern{
    0x5B4C5244, 0x7C97, 0x4968, {0x94, 0x63, 0x20, 0xE8, 0x0F, 0x9E, 0x6B, 0xE7}};
// {E5AD7FEF-F288-4041-9D80-E2F6110598A3}
inline constexpr TGuid IID_IPannoPatternFactory{
    0xE5AD7FEF, 0xF288, 0x4041, {0x9D, 0x80, 0xE2, 0xF6, 0x11, 0x05, 0x98, 0xA3}};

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

// A panel source.
class IPannoPattern {
public:
    // Builds the whole panel into the inset (an object offering the tiling's inset interface) at
    // the joint width (metres); nothing for a panel without pieces.
    virtual void BuildIntoInset(TObject* inset, double gap) = 0;

protected:
    ~IPannoPattern() = default;
};

// Makes the panels of catalogue tiles; shared by the design module and the tiles it was handed to.
class IPannoPatternFactory {
public:
    virtual ~IPannoPatternFactory() = default;
    // A new panel (an object offering IPannoPattern, owned by the caller) for the key tile (the
    // tile pattern whose panel it is), filled from the current project's tile set; nil when none.
    virtual TObject* CreatePanel(TObject* keyTile) = 0;
};
using TPannoPatternFactoryRef = std::shared_ptr<IPannoPatternFactory>;

// The panel of a tile source: the object itself when it is a panel, else the answer of the query
// the catalogues install (a catalogue tile's panel); nil for none.
using TPannoPatternQuery = IPannoPattern* (*)(TObject* obj);
void SetPannoPatternQuery(TPannoPatternQuery query);
IPannoPattern* QueryPannoPattern(TObject* obj);

} // namespace foundation
