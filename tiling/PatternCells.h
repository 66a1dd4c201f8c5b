#pragma once
// Pattern cells and the pattern library.
//
// A pattern is a group cell (TGroupRowCell) whose sub-cells, its sub-tiles, are tile cells placed
// relative to one another; a row repeats it like one large tile. TDynamicCell is the base of every
// pattern: each pattern class fixes its number of sub-tiles, their first boxes and turns, which
// sub-tiles carry the same tile (its slots), how the sub-tiles are laid out for a joint width, its
// bounds, its two repeat steps and its code. A pattern is also a tile source (ITilePattern): a row
// asks it for new cells and gets a copy of it, laid out at the row's joint.
//
// The project's pattern library holds one instance of each built-in pattern; the design module
// shows them with a live preview (drawn with QPainter into a cached QImage), into which catalogue
// tiles are dropped and whose sub-tiles are turned. The library is not part of project files and
// lives beside the project's object tree: its edits neither mark the project modified nor enter its
// undo steps.
//
// A pattern has no records of its own: it is written and read as a group cell under its class name
// (tiling/TileRows.h), so a read pattern keeps the sub-cells the file holds.
//
// Geometry: metres in the surface's plane, x along the row's first axis, y up; the gap handed to the
// layout operations is the joint width. A sub-tile's rotated size is its box under its rotation
// alone; its position is the centre of its box. UI thread only.
#include "tiling/TileRows.h"

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QPainter;

namespace tiling {

// The joint width of the library's layouts.
inline constexpr double LibraryLayoutGap = 0.01;

// The colours of a pattern preview: the background (the colour of the drawing widget's background
// role) and the highlight of marked sub-tiles (the palette's highlight colour, drawn at alpha 0x7F).
struct TPreviewColours {
    QColor Background{Qt::white};
    QColor Highlight{Qt::darkBlue};
    bool operator==(const TPreviewColours&) const = default;
};
TPreviewColours PreviewColoursOf(const QPalette& palette, QPalette::ColorRole background = QPalette::Window);

class TDynamicCell : public TGroupRowCell, public foundation::ITilePattern {
public:
    // The sub-tiles' positions match their current sizes (cleared by every change of a sub-tile).
    bool LayoutValid = false;
    // An insertion line cuts the cell: it reports its single tiles to cmGetTiles (never stored).
    bool CutMark = false;
    // The preview of the last drawn size, nil when none.
    std::unique_ptr<QImage> PreviewCache;

    // A pattern of the class under the library (not added to it), its first sub-tiles made.
    template <class T>
    static T* CreateForLibrary(foundation::TObject* library) {
        T* pattern = TBaseObject::New<T>(library);
        pattern->InitSubTiles();
        return pattern;
    }

    void Assign(foundation::TBaseObject* source) override;
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override;
    int ReadCluster(foundation::TClusterReadContext& context) override;
    bool TrimByLine(const TVec3d& point, const TVec3d& direction) override;
    // The sub-tiles' batches, the band looked up once for all of them.
    void CollectBatchGeometry(scene::TBatchContext& batch) override;
    bool IsPattern() const override { return true; }
    void SubTileChanged() override { FreePreviewCache(); }

    // --- slots added, in order
    // The two repeat vectors for the joint width: the step along the row and the height vector to
    // the next row (the orientation is not used).
    virtual void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                           const TVec3d& direction, const TVec3d& perpendicular);
    virtual TBox3d GetPatternBounds(double gap);
    virtual void ArrangeSubTiles(double) {}
    virtual void InitSubTiles();
    virtual void DrawEmptySubTile(QPainter& canvas, int index, const QRectF& screenBox);
    virtual void PutTileInSlot(int slot, catalogue::TTilePattern* tile);
    virtual int SlotOfSubTile(int) { return 0; }
    virtual void RestartRotation(int) {}
    virtual std::int32_t InitialOrientation(int) { return 0; }
    virtual TBox3d InitialSubTileBox(int index);
    virtual void PrepareSubTile(int) {}
    virtual int SubTileCount() { return 0; }
    // Button 0 a left press (nothing), 1 a right press: turns the hit slot, or with Shift the hit
    // sub-tile, by a quarter.
    virtual void PreviewClick(int button, double x, const QRectF& previewRect, double y);
    // A catalogue tile over the preview (put false: marks the slot under the point, or with Shift
    // the sub-tile) or dropped on it (put true: fills the slot and restarts its rotation, or with
    // Shift fills the sub-tile); false when the point hits no sub-tile.
    virtual bool PreviewDropTile(catalogue::TTilePattern* tile, double x, const QRectF& previewRect, bool put,
                                 bool mark, double y);
    virtual bool IsComplete();
    virtual std::string GetCode() { return {}; }

    // --- operations
    // Sub-tile index, made with those before it when missing; nil at or beyond SubTileCount.
    TPatternRowCell* SubTile(int index, bool keepLayout);
    void EnsureLayout();
    TBox3d SubTileBounds();
    bool AllSubTilesHaveTiles();
    void SetSlotTile(int slot, catalogue::TTilePattern* tile);
    void ClearSubTileSelection();
    void FreePreviewCache();

    // The preview into the rectangle: the background, every sub-tile's picture (or its cut outline,
    // or its empty drawing with the canvas's pen and brush) and, with highlight, the marked ones.
    void DrawPatternPreview(QPainter& canvas, const QRectF& rect, bool highlight,
                            const TPreviewColours& colours);
    // The same through the cached picture (remade when its size, highlight or colours differ).
    void DrawCachedPatternPreview(QPainter& canvas, const QRect& rect, bool highlight,
                                  const TPreviewColours& colours);
    // The preview's transform for a rectangle (the pattern's sub-tile bounds fitted into the
    // rectangle shrunk by one pixel, y up), and a sub-tile's box on the screen under it.
    TMat4d PreviewTransform(const QRectF& rect);
    QRectF SubTileScreenBox(int index, const TMat4d& transform);
    // The first sub-tile whose screen box holds the point (edges included), -1 for none.
    int SubTileAt(double x, double y, const QRectF& previewRect);

    // A copy of the pattern under the owner (a cell list) laid out for the gap: with axis-aligned
    // rows its step is its own and it moves by half the height vector, else it takes the step.
    TDynamicCell* ClonePatternCell(foundation::TObject* owner, std::int32_t orientation,
                                   const TVec3d& perpendicular, const TVec3d& direction,
                                   const TVec3d& heightVector, const TVec3d& stepVector, bool axisAligned,
                                   double gap);

    // --- ITilePattern
    foundation::TObject* NewCell(foundation::TObject* owner, std::int32_t orientation,
                                 const TVec3d& perpendicular, const TVec3d& direction,
                                 const TVec3d& heightVector, const TVec3d& stepVector, bool axisAligned,
                                 double gap) override;
    void GetRowVectors(std::int32_t orientation, TVec3d& heightVector, const TVec3d& perpendicular,
                       const TVec3d& direction, TVec3d& stepVector, double gap) override;
    // The first sub-tile's tile width (millimetres, as a catalogue tile answers), whatever the
    // orientation; 0 without a tile there.
    double GetCellPitch(std::int32_t orientation) override;
    bool IsWide() override;
    bool IsSingleTile() override { return false; }
    bool GetBounds(TBox3d& box, double gap) override;
    foundation::TObject* GetSourceObject() override { return this; }
    bool IsSamePattern(foundation::ITilePattern* other) override;

    // --- for the pattern classes
    // Sub-cell i, nil when missing (nothing is made).
    TPatternRowCell* Sub(int index) const;
    // The rotated width (x) and height (y) of sub-tile i; 0 when it is missing.
    TVec3d SubSize(int index);
    bool SubHasTile(int index);
    void PlaceSubTile(int index, double x, double y);
    // Sub-tile i made with the box and the code (quarter or eighth turns).
    void InitSubTile(int index, const TBox3d& box, std::int32_t code, bool eighth = false);

protected:
    using TGroupOf = std::function<int(int)>;
    // The preview operations over a grouping of the sub-tiles (their slots by default); turns use
    // the quarter-turn or the eighth-turn setter.
    void TurnInPreview(int button, double x, const QRectF& previewRect, double y, const TGroupOf& groupOf,
                       bool eighth);
    bool DropInPreview(catalogue::TTilePattern* tile, double x, const QRectF& previewRect, bool put,
                       bool mark, double y, const TGroupOf& groupOf);
    // Puts the tile into the sub-tile and drops its cut outline.
    void PutTile(int index, catalogue::TTilePattern* tile);
    // The union of the sub-tiles' boxes under their placements, the empty box without any.
    TBox3d PlacedSubTileBounds();

private:
    bool cacheHighlight_ = false;
    TPreviewColours cacheColours_;
};

// The project's pattern library: one instance of each built-in pattern, in the order x2, x4, x16,
// x16b, x12a, x8b, x6a, x8a, x36, vcd, vcd90, vbe, each laid out with 1 cm joints.
class TPatternLibrary : public scene::TChildList {
public:
    void Create(foundation::TObject* owner) override;
    TDynamicCell* Pattern(int index) const { return dynamic_cast<TDynamicCell*>(Items[index]); }
};

// The project's library (the project makes it with its fixed ID).
class TProjectPatternLibrary : public TPatternLibrary {};

// Registers the pattern classes (in their order, after the group cell's).
void RegisterPatternClasses();

// Whether Shift is held (the system's key state, through the usage log).
bool PreviewShiftHeld();

} // namespace tiling
