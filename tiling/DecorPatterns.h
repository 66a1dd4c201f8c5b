#pragma once
// Decor patterns: shaped or relief pieces whose visible parts interlock or overlap, so that a piece
// steps on by less than its size. vcd and vcd90 (a notched piece overlapping its neighbour by the
// decor cut, lying or standing), vbe (a brick-effect pair, the second turned by a half and
// overlapping by a twelfth of the width), and the single pieces v_shevron, v_plinth (rising along
// the row), v_bricks and v_mix.
//
// The outlines their empty sub-tiles show in the preview are plain functions of the sub-tile's
// screen box (pixels, y down) and, for vcd, its code.
#include "tiling/PatternCells.h"

#include <QPointF>

#include <vector>

namespace tiling {

// vcd: 13 points (the first repeated last) in the box shrunk by 2 pixels, rounded to whole pixels,
// then turned about their centroid by the piece's turn as the screen shows it (code x 45 degrees)
// and scaled about it by (0.9, 0.9), or by (1.3, 0.3) for the codes 2 and 6.
std::vector<QPointF> CuttedDecorOutline(const QRectF& screenBox, std::int32_t code);
// vbe: a rectangle 4 pixels in from the left and 5 from the right, 2 from the top and bottom, whose
// left and right sides are zig-zags of six teeth a twelfth of the box's width deep (both sides of
// the same shape, so that neighbours interlock); mirrored top to bottom for sub-tile 1.
std::vector<QPointF> BrickEffectOutline(const QRectF& screenBox, bool mirrored);
// v_shevron, v_plinth, v_bricks: the tabled points about the centre of the box shrunk by 2 pixels,
// rounded to whole pixels.
std::vector<QPointF> ShevronOutline(const QRectF& screenBox);
std::vector<QPointF> PlinthOutline(const QRectF& screenBox);
std::vector<QPointF> BricksOutline(const QRectF& screenBox);
// v_mix: a square 6 pixels inside the box whose four sides are zig-zags of six teeth, from the
// top-left corner down the left side, along the bottom, up the right side and back along the top.
std::vector<QPointF> MixOutline(const QRectF& screenBox);

class TXCuttedDecorPattern : public TDynamicCell {
public:
    double DecorCut = 0.114;
    TVec3d DecorSize{0, 0, 0};
    bool DecorHorizontal = true;

    int SubTileCount() override { return 1; }
    std::string GetCode() override { return "vcd"; }
    void InitSubTiles() override;
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void ArrangeSubTiles(double gap) override;
    // A quarter turn by the eighth-turn setter; then horizontal again from the new code.
    void PreviewClick(int button, double x, const QRectF& previewRect, double y) override;
    void DrawEmptySubTile(QPainter& canvas, int index, const QRectF& screenBox) override;

    // The cut, the size and the lie refreshed from sub-tile 0 (before every use).
    void RefreshDecor();
};

class TXCuttedDecorPattern90 : public TXCuttedDecorPattern {
public:
    std::string GetCode() override { return "vcd90"; }
    void InitSubTiles() override;
};

class TBrickEffectPattern : public TDynamicCell {
public:
    int SubTileCount() override { return 2; }
    std::string GetCode() override { return "vbe"; }
    std::int32_t InitialOrientation(int index) override { return index == 1 ? 4 : 0; }
    TBox3d InitialSubTileBox(int) override { return {{-0.2, -0.2, 0}, {0.2, 0.2, 0}}; }
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void ArrangeSubTiles(double gap) override;
    // A drag over the preview marks the sub-tile under the point and fills its slot already; the
    // drop fills the sub-tile. Shift plays no part.
    bool PreviewDropTile(catalogue::TTilePattern* tile, double x, const QRectF& previewRect, bool put,
                         bool mark, double y) override;
    void DrawEmptySubTile(QPainter& canvas, int index, const QRectF& screenBox) override;
};

// The single-piece decor patterns: one sub-tile of the first size, the bounds stored as the box.
class TSinglePieceDecor : public TDynamicCell {
public:
    int SubTileCount() override { return 1; }
    void ArrangeSubTiles(double gap) override;

protected:
    // Sub-tile 0's box under its placement and its rotated size.
    TBox3d PieceBox();
};

class TVShevronPattern : public TSinglePieceDecor {
public:
    double ChevronOverlapX = 0.035;
    double ChevronShiftX = 0.0355;
    double ChevronOverlapY = 0.066;

    std::string GetCode() override { return "v_shevron"; }
    TBox3d InitialSubTileBox(int) override { return {{-0.1575, -0.14, 0}, {0.1575, 0.14, 0}}; }
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void DrawEmptySubTile(QPainter& canvas, int index, const QRectF& screenBox) override;
};

class TVPlinthPattern : public TSinglePieceDecor {
public:
    std::string GetCode() override { return "v_plinth"; }
    TBox3d InitialSubTileBox(int) override { return {{-0.245, -0.02, 0}, {0.245, 0.02, 0}}; }
    TBox3d GetPatternBounds(double gap) override;
    // Every next piece along the row rises by half its height and half a joint.
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void DrawEmptySubTile(QPainter& canvas, int index, const QRectF& screenBox) override;
};

class TVBrickPattern : public TSinglePieceDecor {
public:
    std::string GetCode() override { return "v_bricks"; }
    TBox3d InitialSubTileBox(int) override { return {{-0.15, -0.15, 0}, {0.15, 0.15, 0}}; }
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void DrawEmptySubTile(QPainter& canvas, int index, const QRectF& screenBox) override;
};

class TVMixPattern : public TSinglePieceDecor {
public:
    std::string GetCode() override { return "v_mix"; }
    TBox3d InitialSubTileBox(int) override { return {{-0.15, -0.15, 0}, {0.15, 0.15, 0}}; }
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void DrawEmptySubTile(QPainter& canvas, int index, const QRectF& screenBox) override;
};

} // namespace tiling
