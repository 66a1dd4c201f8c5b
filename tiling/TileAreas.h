#pragma once
// The bands of a surface area. A surface area is laid as a stack of bands; each band, TTileArea,
// is a rectangle in the surface area's child frame with exactly one row system, so all its rows
// share gap, row offset and direction. The band list, TTileAreas, stacks the bands with their gaps,
// aligns them inside the surface area, fills empty space, splits bands and applies row offsets
// across bands.
//
// Records: TTileArea 0x101F71 the band rectangle (48 bytes), child 0x101F72 the row system;
// TTileAreas 0x101F73 the alignment word (4 bytes), then the child list's records.
#include "tiling/SurfaceAreas.h"
#include "tiling/TileRows.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tiling {

class TDynamicCell;

inline constexpr std::uint32_t tagBandBounds = 0x101F71;
inline constexpr std::uint32_t roleBandRows = 0x101F72;
inline constexpr std::uint32_t tagBandsAlignment = 0x101F73;

// The band command that centres a band on its surface area.
inline constexpr std::uint8_t cmCentreBand = 72;

// Whether a set is one axis-aligned rectangle: its bounds (lo, hi) then describe it exactly.
bool IsSingleRectangle(const geometry::TContours* set, TVec3d& lo, TVec3d& hi);

// The visible outline of a band for the calculation.
class TTileAreaComputeInfo : public foundation::TSimpleObject {
public:
    geometry::TSimpleContours* Contour = nullptr; // owned
    // The outline's bounds, and whether it is exactly that rectangle.
    TBox3d Bounds{};
    std::uint8_t IsRect = 0;
    // The outline kept loaded while the band's cells compute their pieces (not a rectangle).
    std::unique_ptr<geometry::TBooleanSession> Session;
    void Destroy() override;
};

class TTileArea : public TCommonSurfaceArea {
public:
    TBox3d Bounds{{0, 0, 0}, {0, 0, 0}};
    std::uint32_t RowsID = 0;
    TTileAreaRows* Rows = nullptr;
    TTileAreaComputeInfo* ComputeInfo = nullptr;
    geometry::TSimpleContours* ClipContourCache = nullptr;
    // The cached clip contour is one axis-aligned rectangle, ClipRect.
    std::uint8_t ClipIsRect = 0;
    TBox3d ClipRect{};
    // The cached clip contour's quick point tests when it is not a rectangle (made with it).
    std::unique_ptr<geometry::TPolylineRegion> ClipRegion;

    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;
    void FreeSubObject(foundation::TBaseObject*& ref) override;
    void SetSelected(bool value) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void CollectChildBatches(scene::TBatchContext& batch) override;
    void ResetChildCaches() override;
    void InvalidateChildLightPositions() override;
    void CollectSelected(foundation::TBaseList* list) override;
    void ReleaseRenderResources() override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    foundation::TChildAnswer CreateChild(foundation::TClusterReadContext& context, std::uint32_t role,
                                         const std::string& className, const std::string& objectName,
                                         std::uint32_t id) override;

    bool BuildAreaMesh() override;
    void RenderContents(render::TRenderPass& pass) override;
    void RenderContentsPlain(render::TRenderPass& pass) override;
    void AccumulateContentBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse) override;

    TTileAreas* List();
    TSurfaceArea* OwnerSurfaceArea();
    // The band's visible outline for the calculation: the band rectangle within the surface
    // area's outline and the surface's visible outline (cmCompute, before the rows).
    void BuildComputeInfo();
    void InvalidateBand();
    // The surface area's contour bounds in the band's frame; false without a surface area.
    bool SurfaceAreaBounds(TVec3d& min, TVec3d& max);
    // The rows' frame (its translation the row's position when a row is given), the band box in
    // that frame, and the frame times the band's child frame.
    void BandFrame(TTileRow* row, TMat4d& frame, TBox3d& box, TMat4d& withChildFrame);
    geometry::TSimpleContours* ClipContour();
    TVec3d OtherDirection();
    void SetBounds(const TBox3d& box);
    void SetTop(double top);
    void SetBottom(double bottom);
    double Gap() const { return Rows ? Rows->Gap : 0.0; }
    // The y component of a vector in the band's child frame, as the band's own frame sees it.
    double ChildY(const TVec3d& v);

    bool CanAddRows(foundation::TAddRowParams* params, int index, bool filling);
    bool RebuildRows(const TVec3d& direction);
    bool PrepareInsert(std::uint8_t code, bool above);
    // Marks the pattern cells that a line along the direction (band child frame) through the top
    // (above) or the bottom edge of a selected single tile cuts, so that they report their single
    // tiles to cmGetTiles; a line that runs along a pattern cell's edge unmarks what that tile's
    // search marked and ends it. True when a cell was cut.
    bool FindPatternCellsOnLine(const TVec3d& direction, bool above);
    // The pattern cells of the rows (not their sub-tiles).
    std::vector<TDynamicCell*> PatternCells();
    void ClearCutMarks();
    void CentreBand();
    bool ShrinkToRows();

private:
    void TileQuery(std::uint8_t code, TCommandParamsBase* params);
};

class TTileAreas : public TCommonSurfaceAreaList {
public:
    std::uint16_t Alignment = 0xFFFF;

    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    void Assign(foundation::TBaseObject* source) override;

    TTileArea* Band(int index) const { return static_cast<TTileArea*>(Items[index]); }
    TSurfaceArea* OwnerArea();
    bool AnySelectedFor(bool flag) override;
    TTileArea* AddBand(int index);
    TTileArea* PreviousBand(TTileArea* band);
    void SetAlignment(std::uint16_t value);
    void SetAlignmentWord(std::uint16_t value) { SetAlignment(value); }
    void Arrange(std::uint16_t word, TTileArea* start);
    bool IsFull(foundation::TAddRowParams* request = nullptr);
    // Whether the first band's bottom and the last band's top reach the outline's edges (within half
    // a joint), as the stack lies now.
    std::pair<bool, bool> StackReach();
    // The bands refitted to the outline; the stack's outer edges reach its edges where `reach` says
    // they did before the outline changed (as the stack lies now when none is given).
    void RefitBands(const std::pair<bool, bool>* reach = nullptr);
    void FillAllBands();
    void RemoveEmptyBands();
    TTileArea* SplitBand(TTileArea* band, bool above);
    void FillEmptySpace(TCommandParamsBase* params);
    void ApplyRowOffset(foundation::TApplyRowOffsetParams* params);
    void InsertRowsIntoBands(foundation::TInsertRowParams* params);
    void AlignmentQuery(foundation::TAlignParams* params);
};

} // namespace tiling
