#pragma once
// Contour patterns: sheets of shaped mosaic and stone pieces. Each sub-tile carries a cut contour,
// one sheet of pieces from the program's contour text resource named by the pattern's code in
// capitals (RT_RCDATA "A_PV", "A_MST", "A_MOT", "A_MZ", "C_TM"), and the sheets are stepped so
// that they nest (hexagons, stones, triangles, lozenges). A sub-tile is drawn and counted as the
// part of its tile inside its contour. None of them is in the pattern library: they come into a
// project from its files, whose cells keep the contours stored with them.
//
// A tile put into a sub-tile keeps the sub-tile's contour and its box (the contour's bounds): the
// sheet stays a sheet of pieces, and the steps, made from the box, keep nesting.
//
// Notation: g the gap, w and h the rotated width and height of sub-tile 0, box its rotated box.
#include "tiling/PatternCells.h"

namespace tiling {

class TPatternWithContours : public TDynamicCell {
public:
    int SubTileCount() override { return 1; }
    // Sub-tile i's cut contour (made on first use) := the resource of the code in capitals.
    void PrepareSubTile(int index) override;
    // The bounds of sub-tile i's cut contour.
    TBox3d InitialSubTileBox(int index) override;
    // Only the cell's box := the pattern bounds; the sub-tiles stay where they are.
    void ArrangeSubTiles(double gap) override;
    // The tile goes into the slot's sub-tiles, which keep their contours and boxes.
    void PutTileInSlot(int slot, catalogue::TTilePattern* tile) override;

protected:
    // Sub-tile 0's rotated box (the empty box without it), and its width and height.
    TBox3d FirstBox();
};

// "a_pv": two sheets side by side, the second turned by a half.
class TPelvaroPattern : public TPatternWithContours {
public:
    int SubTileCount() override { return 2; }
    std::string GetCode() override { return "a_pv"; }
    std::int32_t InitialOrientation(int index) override { return index == 1 ? 4 : 0; }
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
    // The bounds, then sub-tile 0 at (-a/2 - b - 0.027, 0) and sub-tile 1 at (a/2 + b - 0.027, 0),
    // a = 0.953w and b = 0.8660254g / 2.
    void ArrangeSubTiles(double gap) override;
};

// "a_mst": stones.
class TMosaicStonePattern : public TPatternWithContours {
public:
    std::string GetCode() override { return "a_mst"; }
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
};

// "a_mot": triangles.
class TMosaicOstranePattern : public TPatternWithContours {
public:
    std::string GetCode() override { return "a_mot"; }
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
};

// "a_mz": lozenges.
class TMosaicPattern : public TPatternWithContours {
public:
    std::string GetCode() override { return "a_mz"; }
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
};

// "c_tm": hexagons stepped down along the row.
class TTremselPattern : public TPatternWithContours {
public:
    std::string GetCode() override { return "c_tm"; }
    TBox3d GetPatternBounds(double gap) override;
    void CellSteps(std::int32_t orientation, TVec3d& heightVector, double gap, TVec3d& stepVector,
                   const TVec3d& direction, const TVec3d& perpendicular) override;
};

} // namespace tiling
