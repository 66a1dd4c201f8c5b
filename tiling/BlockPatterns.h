#pragma once
// Block patterns: sub-tiles that are no plain grid, each class sizing its columns and rows from the
// rotated sizes of its sub-tiles. x2 (a herringbone pair) and x2a (a pair with one tile), x12 (a
// framed block, whose preview works on groups of four), x6a and x8a (squares with diamonds, turned
// by eighth turns), x8b (a plank frame around two tiles) and dbg (one sub-tile per entry of the
// project's tile set).
//
// Notation: g the gap, wi and hi the rotated width and height of sub-tile i.
#include "tiling/PatternCells.h"

namespace tiling {

// Both laid out by the same pair of boxes: (w0, h0, w1, h1) and which sub-tiles carry tiles.
class TX2Pattern : public TDynamicCell {
public:
    int SubTileCount() override { return 2; }
    std::string GetCode() override { return "x2"; }
    int SlotOfSubTile(int index) override { return index; }
    std::int32_t InitialOrientation(int index) override { return index == 0 ? 2 : 0; }
    TBox3d InitialSubTileBox(int) override { return {{-0.2, -0.05, 0}, {0.2, 0.05, 0}}; }
    // A drop on sub-tile 1 gives it code 2, on sub-tile 0 code 0.
    void RestartRotation(int index) override;
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void ArrangeSubTiles(double gap) override;

protected:
    // The steps with one tile or none.
    bool SingleTileSteps(TVec3d& heightVector, double gap, TVec3d& stepVector, const TVec3d& direction,
                         const TVec3d& perpendicular);
};

class TX2PatternA : public TX2Pattern {
public:
    std::string GetCode() override { return "x2a"; }
    int SlotOfSubTile(int) override { return 0; }
    void RestartRotation(int) override {}
    // The union of the placed boxes (their tops aligned at g/2 + h1, or at g/2 + h0/2 when
    // g/2 + h0 <= h1).
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void ArrangeSubTiles(double gap) override;

private:
    void Place(double gap);
};

class TX12Pattern : public TDynamicCell {
public:
    int SubTileCount() override { return 12; }
    std::string GetCode() override { return "x12"; }
    void InitSubTiles() override;
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void ArrangeSubTiles(double gap) override;
    // The preview works on the groups 0-3, 4-7 and 8-11.
    void PreviewClick(int button, double x, const QRectF& previewRect, double y) override;
    bool PreviewDropTile(catalogue::TTilePattern* tile, double x, const QRectF& previewRect, bool put,
                         bool mark, double y) override;

private:
    struct TSizes {
        double c0, c1, c2, cl, cr, rb, rt, r0, r1, r2;
    };
    TSizes Sizes(double gap);
};

// Four large squares in two columns and two rows, and diamonds on the joint crossings.
class TSquaresWithDiamonds : public TDynamicCell {
public:
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void PreviewClick(int button, double x, const QRectF& previewRect, double y) override;

protected:
    struct TSizes {
        double c0, c1, r0, r1, X, Y;
    };
    TSizes Sizes(double gap);
    // The four large squares placed and the bounds stored as the cell's box.
    TSizes PlaceSquares(double gap);
};

class TX6aPattern : public TSquaresWithDiamonds {
public:
    int SubTileCount() override { return 6; }
    std::string GetCode() override { return "x6a"; }
    int SlotOfSubTile(int index) override;
    void InitSubTiles() override;
    void ArrangeSubTiles(double gap) override;
};

class TX8aPattern : public TSquaresWithDiamonds {
public:
    int SubTileCount() override { return 8; }
    std::string GetCode() override { return "x8a"; }
    int SlotOfSubTile(int index) override;
    void InitSubTiles() override;
    void ArrangeSubTiles(double gap) override;
};

class TX8bPattern : public TDynamicCell {
public:
    int SubTileCount() override { return 8; }
    std::string GetCode() override { return "x8b"; }
    int SlotOfSubTile(int index) override;
    void InitSubTiles() override;
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void ArrangeSubTiles(double gap) override;

private:
    struct TSizes {
        double c0, c1, r0, r1, r2;
    };
    TSizes Sizes(double gap);
};

// One 0.1 m sub-tile per entry of the project's tile set, eight to a row.
class TDebugPattern : public TDynamicCell {
public:
    int SubTileCount() override;
    std::string GetCode() override { return "dbg"; }
    // Made from the tile set.
    void InitSubTiles() override { Rebuild(); }
    // Rebuilt from the tile set when the number of its entries changed (then true).
    bool IsComplete() override;
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    void ArrangeSubTiles(double gap) override;

private:
    // Sub-tile i for every entry i of the tile set, a 0.1 m square showing that entry.
    void Rebuild();
};

} // namespace tiling
