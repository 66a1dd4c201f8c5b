#pragma once
// The item table: the tiles of a panel arranged in rows and cells, laid out in metres (x to the
// right, y downwards, origin top left) and drawn into a picture. The quantity calculation draws
// the picture of a panel with it; the panel pattern of the tiling model lays its pieces with it.
//
// A cell holds a tile (not owned) or nothing, its extent and an angle in degrees. The angle only
// decides the cell's size: the picture is drawn unturned.
#include "foundation/BaseLists.h"

#include <string_view>
#include <vector>

class QImage;

namespace catalogue {

class TTileInfo;

class TItemInfoTableCell : public foundation::TBaseObject {
public:
    TTileInfo* Tile = nullptr;                     // not owned
    double X0 = 0.0, X1 = 0.0, Y0 = 0.0, Y1 = 0.0; // metres
    double Angle = 0.0;                            // degrees

    // The extent the cell needs (metres): nothing without a tile; width and height of the tile
    // (swapped at a quarter turn, the bounds of the turned rectangle at any other angle).
    void NeededSize(double& width, double& height) const;
};

class TItemInfoTableRow : public foundation::TBaseOwnList {
public:
    TItemInfoTableCell* CellAt(int index) const { return static_cast<TItemInfoTableCell*>(Items[index]); }
    // The cell of that index, making empty cells up to it.
    TItemInfoTableCell* Cell(int index);
};

class TItemInfoTable : public foundation::TBaseOwnList {
public:
    double Width = 0.0, Height = 0.0; // metres, after Relayout
    std::vector<double> ColumnWidths; // metres, after Relayout
    double Gap = 0.0;                 // between cells, metres

    TItemInfoTableRow* RowAt(int index) const { return static_cast<TItemInfoTableRow*>(Items[index]); }
    // The row of that index, making empty rows up to it.
    TItemInfoTableRow* Row(int index);

    // Puts the tile into the cells of a ";"-separated list of "row,column" or "row,column,angle"
    // (further parts ignored); a piece that does not read, or names a row or column beyond 255,
    // is skipped.
    void PlaceTile(TTileInfo* tile, std::string_view positions);
    // Rows as high as their highest cell, columns as wide as their widest, every row filled up to
    // the number of columns; half a gap on each side of every cell.
    void Relayout();
    // Lays the table out again when the gap changes.
    void SetGap(double gap);
    // The picture becomes width x height (white), the table scaled to fit and centred, the first
    // picture of each cell's tile drawn into its cell.
    void Draw(int width, int height, QImage& bitmap);
    // The scale and offset of the last Draw (pixels per metre; pixels).
    double DrawScale = 0.0, DrawOffsetX = 0.0, DrawOffsetY = 0.0;
};

} // namespace catalogue
