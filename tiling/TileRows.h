#pragma once
// The rows of a band and their cells.
//
// A band (tiling/TileAreas.h) has one row system, TTileAreaRows: the list of its rows with what
// they share (joint gap, row offset, direction, cell step and the frame between the band's child
// frame and the rows). A row, TTileRow, is a line of cells laid side by side along the direction;
// it knows the vector to the next row and its shift along the row (the running bond). A cell is one
// tile (TPatternRowCell) or a group of tiles (TGroupRowCell, the base of the pattern cells).
//
// Placement: rows lie in the band's child frame; cells lie in their row (the row's local matrix is
// a translation, so vectors of cells and rows share the child frame's orientation). "The rows'
// frame" turns the child frame so that x runs along the rows.
//
// Records, each class before its base's:
//   TTileAreaRows   0x101F61 gap, 0x101F62 cell pitch, 0x101F63 offset (16 bytes), 0x101F64
//                   direction, 0x101F65 perpendicular, 0x101F66 step, 0x101F67 frame, 0x101F68
//                   inverse frame (128 bytes each), 0x101F69 axis-aligned; then the rows as items
//   TTileRow        0x101F51 height vector, 0x101F52 shift; child 0x101F53 the cells
//   TRowCell        0x101F21 box (48 bytes), 0x101F22 step vector
//   TPatternRowCell 0x101F31 image index, 0x101F32 orientation, 0x101F33 the tile's ID, 0x101F36
//                   the drop hint block (368 bytes as it lies); child 0x101F34 the cut outline
//   TGroupRowCell   child 0x101F41 the sub-cells
// A record shorter than its fixed size leaves its field as it was.
#include "catalogue/TilePatterns.h"
#include "foundation/Commands.h"
#include "foundation/ElementLink.h"
#include "foundation/TilePattern.h"
#include "foundation/VectorTypes.h"
#include "render/MeshData.h"
#include "scene/ChildList.h"
#include "scene/SceneObject.h"
#include "tiling/RowArrow.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace render {
class TTexture;
class TColorMaterial;
} // namespace render

namespace tiling {

using foundation::TBox3d;
using foundation::TCommandParamsBase;
using foundation::TMat4d;
using foundation::TVec3d;

class TTileArea;
class TTileAreas;
class TTileAreaRows;
class TTileRow;
class TRowCell;
struct TRowTileBatches;

inline constexpr std::uint32_t tagRowsGap = 0x101F61;
inline constexpr std::uint32_t tagRowsCellPitch = 0x101F62;
inline constexpr std::uint32_t tagRowsOffset = 0x101F63;
inline constexpr std::uint32_t tagRowsDirection = 0x101F64;
inline constexpr std::uint32_t tagRowsPerpendicular = 0x101F65;
inline constexpr std::uint32_t tagRowsStep = 0x101F66;
inline constexpr std::uint32_t tagRowsFrame = 0x101F67;
inline constexpr std::uint32_t tagRowsInverseFrame = 0x101F68;
inline constexpr std::uint32_t tagRowsAxisAligned = 0x101F69;
inline constexpr std::uint32_t tagRowHeight = 0x101F51;
inline constexpr std::uint32_t tagRowShift = 0x101F52;
inline constexpr std::uint32_t roleRowCells = 0x101F53;
inline constexpr std::uint32_t tagCellBox = 0x101F21;
inline constexpr std::uint32_t tagCellStep = 0x101F22;
inline constexpr std::uint32_t tagCellImage = 0x101F31;
inline constexpr std::uint32_t tagCellOrientation = 0x101F32;
inline constexpr std::uint32_t tagCellTile = 0x101F33;
inline constexpr std::uint32_t roleCellCutContour = 0x101F34;
inline constexpr std::uint32_t tagCellHint = 0x101F36;
inline constexpr std::uint32_t roleGroupSubCells = 0x101F41;

// The snap kind of the points a tile cell offers (its centre, and its corners and edge middles on
// the joints): ranked below the points of objects' boxes.
inline constexpr std::uint8_t snapTileCellPoint = 3;

// At most this many rows in one add-row command.
inline constexpr int MaxRowsPerCommand = 300;
// Beyond these a band is not filled (a damaged file asking for millions of cells): the cells of a
// row, the rows of a band and the cells of a band.
inline constexpr double MaxCellsPerRow = 10000;
inline constexpr double MaxRowsPerBand = 20000;
inline constexpr double MaxCellsPerBand = 250000;

// Far more rows or cells than any surface holds: a damaged file cannot make a pass of the rows or
// cells run away.
inline constexpr int MaxPassSteps = 100000;

// The row offset as stored: a value, a kind byte (0 metres, else percent of the cell pitch) and
// seven reserved bytes.
struct TRowOffsetRecord {
    double Value = 0.0;
    std::uint8_t Kind = 0;
    std::uint8_t Reserved[7] = {0, 0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(TRowOffsetRecord) == 16);

// The drop hint of a cell, stored as it lies.
struct TCellHintBlock {
    std::uint8_t Marked = 0;
    std::uint8_t ShowHint = 0;
    std::uint8_t Reserved[2] = {0, 0};
    std::int32_t Zone = 0;
    TVec3d LineStart{0, 0, 0};
    TVec3d LineEnd{0, 0, 0};
    TVec3d Tip{0, 0, 0};
    TVec3d Points[8] = {}; // the four corners of the hint polygon, then four arrow-head points
    TBox3d Outer{};
    TBox3d Inner{};
};
static_assert(sizeof(TCellHintBlock) == 368);

// The points and boxes of a drop hint: the part of the stored block after its flags and zone.
struct TCellHintShape {
    TVec3d LineStart{0, 0, 0};
    TVec3d LineEnd{0, 0, 0};
    TVec3d Tip{0, 0, 0};
    TVec3d Points[8] = {};
    TBox3d Outer{};
    TBox3d Inner{};
};

// The drop hint a cell keeps. Its flags and zone lie in the cell; its points and boxes in a block of
// their own, made when a hint is first built or read with any and kept from then on (the cells that
// never were under a dragged tile, nearly all of them, keep none and read as zeros). It converts to
// and from the stored block.
class TCellHint {
public:
    std::uint8_t Marked = 0;
    std::uint8_t ShowHint = 0;
    std::uint8_t Reserved[2] = {0, 0};
    std::int32_t Zone = 0;

    TCellHint() = default;
    TCellHint(const TCellHint& other) { *this = other; }
    TCellHint& operator=(const TCellHint& other);
    TCellHint& operator=(const TCellHintBlock& block);
    operator TCellHintBlock() const;

    // The points and boxes (zeros when the cell keeps none).
    const TCellHintShape& Shape() const;
    // The points and boxes to change (made on first use).
    TCellHintShape& EditShape();

private:
    std::unique_ptr<TCellHintShape> shape_;
};

// The trim report of a surface scheme: the visible width or height of the cut tiles at a side
// (0 left, 1 right, 2 bottom, 3 top). Print elements implement it.
// {60D379D8-8972-4969-8E7E-B9AAFDEE8827}
inline constexpr foundation::TGuid IID_ITrimReport{
    0x60D379D8, 0x8972, 0x4969, {0x8E, 0x7E, 0xB9, 0xAA, 0xFD, 0xEE, 0x88, 0x27}};
class ITrimReport {
public:
    virtual std::int32_t ElementKind() = 0;
    virtual foundation::TElementLink Element() = 0;
    virtual void ReportTrim(std::int32_t side, double distance) = 0;

protected:
    ~ITrimReport() = default;
};
// The receiver of a trim query's parameters, or nil.
ITrimReport* QueryTrimReport(foundation::TObject* target);

// --- small helpers shared by the rows and the bands

// The cell's or row's position moved by v (journalled through the vector).
void MoveSceneObject(scene::TBaseSceneObject* obj, const TVec3d& v);
// A row's or cell's light position: its tile surface's, so that every tile of a surface is lit
// from one point (nothing once valid, or outside a surface).
void TakeSurfaceLight(scene::TBaseSceneObject* obj, TTileArea* band, const scene::TLightSource& light);
// Every item's own geometry and its children's into the batch.
void CollectListBatches(scene::TChildList* list, scene::TBatchContext& batch);
// A box with nothing in it in x or y (such as the empty box, min 1e9 and max -1e9).
inline bool IsEmptyBox(const TBox3d& b) {
    return b.min.x > b.max.x || b.min.y > b.max.y;
}
// The box under a matrix.
TBox3d BoxUnderMatrix(const TBox3d& box, const TMat4d& m);
// The inverse of a rotation with a translation (the transposed rotation, the translation undone).
TMat4d RigidInverse(const TMat4d& m);
// The identity with row 0 = d and row 1 = d turned 90 degrees counter-clockwise in the plane.
TMat4d DirectionFrame(const TVec3d& d);

// ---------------------------------------------------------------------------------------------
// Cells

class TCellList : public scene::TChildList {
public:
    TRowCell* Cell(int index) const;
    // A cell is marked.
    bool AnySelectedFor(bool flag);
    // Whether a cell is hit; the first hit on a border sets onBorder and ends the search.
    bool HitTestLine(const TVec3d& point, const TVec3d& direction, bool& onBorder);
};

// An object that holds cells besides its children (a row, a group of cells): the cells draw,
// reset their caches and light positions, join the selection and release their device resources
// before the object's own children do.
template <class Base>
class TCellHolder : public Base {
public:
    void RenderChildren(render::TRenderPass& pass) override {
        HeldCells()->RenderItems(pass);
        Base::RenderChildren(pass);
    }
    void RenderChildrenPlain(render::TRenderPass& pass) override {
        HeldCells()->RenderItemsPlain(pass);
        Base::RenderChildrenPlain(pass);
    }
    void ResetChildCaches() override {
        HeldCells()->ResetItemCaches();
        Base::ResetChildCaches();
    }
    void InvalidateChildLightPositions() override {
        HeldCells()->InvalidateItemLightPositions();
        Base::InvalidateChildLightPositions();
    }
    void CollectSelected(foundation::TBaseList* list) override {
        HeldCells()->CollectSelectedItems(list);
        Base::CollectSelected(list);
    }
    void ReleaseRenderResources() override {
        HeldCells()->ReleaseItemResources();
        Base::ReleaseRenderResources();
    }

protected:
    virtual TCellList* HeldCells() const = 0;
};

class TRowCell : public scene::TBaseSceneObject {
public:
    TBox3d Box{{0, 0, 0}, {0, 0, 0}};
    TVec3d StepVector{0, 0, 0};

    void Assign(foundation::TBaseObject* source) override;
    void UpdateLightPosition(const scene::TLightSource& light) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;

    // --- slots added
    virtual bool TrimByLine(const TVec3d& point, const TVec3d& direction) = 0;
    virtual bool IsMarked(bool flag) = 0;
    virtual bool HitTestLine(const TVec3d& point, const TVec3d& direction, bool& onBorder);

    TRowCell* CloneAt(int index);
    // A copy at the index, moved by a vector and not selected (how rows grow by their cells).
    TRowCell* CopyMovedAt(int index, const TVec3d& by);
    TTileRow* RowOf();
    TTileAreaRows* RowSystemOf();
    TTileArea* BandOf();
    void SetBox(const TBox3d& box);
    void SetStepVector(const TVec3d& v);
    TBox3d BoxUnder(const TMat4d& m);
    TBox3d RotatedBox();
    void MoveBy(const TVec3d& v) { MoveSceneObject(this, v); }
    int IndexInList();
};

class TPatternRowCell : public TRowCell {
public:
    std::int32_t ImageIndex = -1;
    std::int32_t Orientation = 0;
    catalogue::TTilePattern* Tile = nullptr;
    foundation::TObject* Source = nullptr;
    foundation::ITilePattern* TileSource = nullptr;
    TCellHint Hint;
    render::TMeshData* CutMesh = nullptr;
    TCellContours* CutContour = nullptr;
    std::uint8_t CutMeshValid = 0;
    render::TTexture* CutRelief = nullptr; // shared through the texture cache
    // A sub-tile of a pattern cell (set when the cell is made in a pattern's sub-cell list).
    std::uint8_t PatternSubTile = 0;
    // The filled triangles of the drop hint (made when a hint is first drawn; not stored).
    render::TMeshData* HintMesh = nullptr;
    render::TColorMaterial* HintMaterial = nullptr;
    // The links to Tile and Source are the cell's own (no row system held it when it took them).
    std::uint8_t LinkedDirectly = 0;

    void AfterCreate() override;
    void Destroy() override;
    void Unlink(foundation::TBaseObject* other) override;
    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void SetSelected(bool value) override;
    void DrawSelf(render::TRenderPass& pass) override;
    void DrawSelfPlain(render::TRenderPass& pass) override;
    void CollectBatchGeometry(scene::TBatchContext& batch) override;
    // The same with the cell's band when the caller knows it (nil: looked up).
    void CollectBatchGeometryIn(scene::TBatchContext& batch, TTileArea* bandOfCell);
    void EnumSnapPoints(scene::TSnapInfoList* list, scene::TSnapPointCallback callback, void* data) override;
    void ReleaseRenderResources() override;
    void FreeSubObject(foundation::TBaseObject*& ref) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;

    bool TrimByLine(const TVec3d& point, const TVec3d& direction) override;
    bool IsMarked(bool flag) override;

    virtual void DrawTile(render::TRenderPass& pass);
    // The mesh the tile draws with in the cell's frame (the cut piece's or the tile's own), made
    // when it is missing; nil without a tile.
    render::TMeshData* TileMesh();
    // The drop hint (in the cell's frame): the outlines, the hint line and the two filled
    // triangles. Drawn by the band after all its tiles (DrawCellHints), since the hint reaches
    // over the neighbouring cells.
    void DrawHint(render::TRenderPass& pass);

    void SetTile(foundation::TObject* source);
    // The same source, tile and picture as the other cell (no new pick).
    void TakeTileOf(TPatternRowCell* other);
    void SetOrientation(std::int32_t code);
    void SetOrientation45(std::int32_t code);
    void SetCutEnabled(bool on);
    bool Replace(foundation::TInsertTileParams* params);
    void SplitByLine(foundation::TSliceTileParams* params);
    void DropOnCell(foundation::TDragRowParams* params);
    void InsertVerticalRowAtCell(foundation::TDragRowParams* params, bool right);
    void InsertRowAtCell(foundation::TDragRowParams* params, bool above);
    // Every marked cell of the bands takes the selected flag and loses its mark and hint.
    static void RestoreMarked(TTileAreas* list, std::uint8_t selected);
    // cmCompute: the visible part of the full tile (also for a cut cell) within the band's visible
    // outline goes to the calculation row of the tile.
    void CollectVisiblePieces(TCommandParamsBase* params);
    // The outline to cut: the cut contour, or the tile's rectangle (the caller owns it).
    geometry::TContours* OutlineCopy();
    // The zone of a point in the row frame (0 centre, 1 left, 2 right, 3 bottom, 4 top).
    static std::int32_t ZoneOf(const TBox3d& outer, const TBox3d& inner, const TVec3d& point);

private:
    void SetTileFromLoad(foundation::TObject*& obj);
    void LinkTile(catalogue::TTilePattern* tile);
    void DropLinks();
    void MakeLinks();
    static void CutContourChanged(void* data, foundation::TBaseObject* sender);
    // The cut contour := piece (re-centred); the new box and the position follow.
    void TakePiece(geometry::TContours* piece);
    void RebuildCutMesh();
    // Both insertions at the cell: a vertical row (left or right) or a row (below or above).
    void InsertAtCell(foundation::TDragRowParams* params, bool vertical, bool side);
    // One triangle (cell frame) filled with an ARGB colour, blended by its alpha.
    void FillHintTriangle(render::TRenderPass& pass, const TVec3d& a, const TVec3d& b, const TVec3d& c,
                          std::uint32_t argb);
};

class TGroupRowCell : public TCellHolder<TRowCell> {
public:
    TCellList* SubCells = nullptr;

    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void CollectBatchGeometry(scene::TBatchContext& batch) override;
    void AccumulateBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;

    bool TrimByLine(const TVec3d&, const TVec3d&) override { return false; }
    bool IsMarked(bool flag) override;
    bool HitTestLine(const TVec3d& point, const TVec3d& direction, bool& onBorder) override;

    // Whether the group is a pattern cell: its sub-cells are then pattern sub-tiles.
    virtual bool IsPattern() const { return false; }
    // A sub-cell lost its tile (the tile was freed).
    virtual void SubTileChanged() {}

protected:
    TCellList* HeldCells() const override { return SubCells; }
};

// ---------------------------------------------------------------------------------------------
// Rows

class TRowCellList : public TCellList {
public:
    TTileRow* Row();
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    bool DeleteMarkedCells(bool flag);
    bool InsertTiles(foundation::TInsertTileParams* params);
    bool InsertTileAt(foundation::TInsertTileParams* params, int index, bool after);
};

class TTileRow : public TCellHolder<scene::TBaseSceneObject> {
public:
    TRowCellList* Cells = nullptr;
    TVec3d HeightVector{0, 0, 0};
    double Shift = 0.0;

    void Create(foundation::TObject* owner) override;
    void AfterCreate() override;
    void Destroy() override;
    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void UpdateLightPosition(const scene::TLightSource& light) override;
    void CollectChildBatches(scene::TBatchContext& batch) override;
    void AccumulateBounds(TBox3d& box, foundation::TDMatrixStack& stack, bool recurse) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    foundation::TChildAnswer SubObjectForTag(foundation::TClusterReadContext& context,
                                             std::uint32_t tag) override;
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override;

    TTileAreaRows* RowSystem();
    TTileArea* Band();
    bool AnySelectedFor(bool flag);
    TTileRow* CloneAt(int index);
    void SetHeightVector(const TVec3d& v);
    void SetShift(double value);
    void ApplyRunningOffset(bool up);
    // The union of the first and last cells' boxes under (cell local x row local x m).
    TBox3d BoxIn(const TMat4d& m);
    TRowCell* FirstMarkedCell(bool group);
    TRowCell* Cell(int index) const { return Cells->Cell(index); }
    int CellCount() const { return Cells->Count; }

    void Start(foundation::TAddRowParams* params, TTileRow* reference, bool cut);
    void Fill();
    void AlignToRow(TTileRow* reference, bool cut);

    // The cells draw a few draws at a time (RowTileBatches.h); the merged meshes are kept here.
    void RenderChildren(render::TRenderPass& pass) override;
    void ReleaseRenderResources() override;

protected:
    TCellList* HeldCells() const override { return Cells; }

private:
    TRowTileBatches* tileBatches_ = nullptr; // owned; made when the cells are first drawn
    void MoveCommand(std::uint8_t code, foundation::TMoveParams* params);
};

// ---------------------------------------------------------------------------------------------
// The row system

// One future row of a rebuild: its columns of cells and their boxes in the group frame.
struct TCellColumn {
    std::vector<TRowCell*> Cells;
    TBox3d Box, Grown;
};
struct TRowGroup {
    std::vector<TCellColumn> Columns;
    TBox3d Box, Grown;
};
struct TRowGroups {
    TMat4d Frame = foundation::IdentityMat4d;
    std::vector<TRowGroup> Rows;
};

class TTileAreaRows : public scene::TChildList {
public:
    double Gap = 0.0;
    double CellPitch = 0.0;
    TRowOffsetRecord Offset;
    TVec3d Direction{1, 0, 0};
    TVec3d Perpendicular{0, 1, 0};
    TVec3d StepVector{0, 0, 0};
    TMat4d Frame = foundation::IdentityMat4d;
    TMat4d InverseFrame = foundation::IdentityMat4d;
    std::uint8_t AxisAligned = 1;

    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    void WriteClusters(foundation::TClusterWriteContext& context) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    // A tile or source that dies leaves every cell of the rows that showed it without it.
    void Unlink(foundation::TBaseObject* other) override;

    TTileArea* Band();
    // The row system holds the link to a tile its cells show (one link per tile, not per cell).
    void LinkTile(foundation::TBaseObject* tile);
    TTileRow* Row(int index) const { return static_cast<TTileRow*>(Items[index]); }
    bool AnySelectedFor(bool flag);
    bool UpdateMatrices();
    double RowOffsetValue(const TRowOffsetRecord& offset) const;
    double RowOffsetValue() const { return RowOffsetValue(Offset); }
    bool IsVertical() const;
    bool IsCompatibleSource(foundation::ITilePattern* source);
    bool EdgeRowBox(const TBox3d& bandBox, TBox3d& box, bool fromTop);
    void RefillRows();

    bool AddRows(foundation::TAddRowParams* params, int index, bool cut, TTileRow* reference, bool filling,
                 bool arrange, bool upwards);
    bool AddRow(foundation::TAddRowParams* params, int index, bool cut, TTileRow* reference, bool arrange,
                bool upwards);
    void PositionNewRow(int index, bool upwards);
    void FillArea();
    void DeleteRows(TCommandParamsBase* params);
    void InsertRows(std::uint8_t code, foundation::TInsertRowParams* params);
    void Slice(foundation::TSliceRowParams* params);
    TRowGroups GroupRowsByBounds(const TVec3d& direction);
    // The box of a row in the rows' frame (band child frame turned by the inverse frame).
    TBox3d RowBox(TTileRow* row);
};

// The offset record of command parameters.
TRowOffsetRecord OffsetRecordOf(const foundation::TOffsetValue& value);

// The drop hints of the rows' cells, over every tile of the rows (main pass, not in mirrors).
void DrawCellHints(TTileAreaRows* rows, render::TRenderPass& pass);

// Installs the cell factory of the catalogue's tile patterns.
void InstallCellFactory();

} // namespace tiling
