#pragma once
// The kit of the row tests: the tiling test scene with its catalogue tiles kept inside the scene (so
// that undo, redo and loads find the tiles the cells refer to), a fixed random source, and a text of
// everything the bands, rows and cells of a surface keep.
#include "TilingTestSupport.h"

#include "catalogue/TilePatterns.h"
#include "foundation/Matrices.h"
#include "foundation/UserMessages.h"
#include "foundation/VectorMath.h"
#include "tiling/TileAreas.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace tilingtest {

// The message boxes a test raised (a load's failure report among them).
inline std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}

struct TRowsScene : TProjectScene {
    TRowsScene() {
        catalogue::SetTileRandomSource([] { return 0.0; });
        Messages().clear();
        SetLoggedMessageBoxRoutine([](const std::string& text, const std::string&, unsigned) {
            Messages().push_back(text);
            return 1;
        });
    }
    ~TRowsScene() {
        catalogue::SetTileRandomSource(nullptr);
        SetLoggedMessageBoxRoutine(nullptr);
    }

    // A catalogue tile of w x h millimetres held by the scene.
    catalogue::TTilePattern* SceneTile(double w, double h, const std::string& name = "Tile") {
        TOwned<catalogue::TTileInfo> tile(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        tile->TileName = name;
        tile->Width = w;
        tile->Height = h;
        auto* pattern = Root()->AddNew<catalogue::TTilePattern>();
        pattern->Tile->Assign(tile.get());
        return pattern;
    }
};

// Add-row parameters for a tile.
inline void RowParams(TInsertRowParams& p, TObject* tile, double gap, std::uint16_t alignment, bool fill,
                      int count = 1) {
    p.SetSource(tile);
    p.Gap = gap;
    p.Alignment = alignment;
    p.ShiftDown = fill ? 1 : 0;
    p.RowCount = count;
}

inline TTileAreas* Bands(TTileSurface* s, int area = 0) {
    return s && s->Areas->Count > area ? s->Areas->Area(area)->TileAreas : nullptr;
}

// A cell's centre in the surface's frame.
inline TVec3d CellCentre(TTileSurface* s, TRowCell* c) {
    const TVec3d centre{(c->Box.min.x + c->Box.max.x) / 2, (c->Box.min.y + c->Box.max.y) / 2, 0};
    return Vec3dTransformPoint(centre, Mat4dMultiply(c->AbsoluteMatrix(), s->InverseAbsoluteMatrix()));
}

// A cell's line, and its sub-cells' lines below it.
inline void DumpCell(std::ostringstream& out, TRowCell* cell, const std::string& indent) {
    out << indent << cell->ClassName() << " pos=" << Vec(cell->Position->GetValue())
        << " rot=" << Num(cell->Rotation->GetValue().z) << " box=" << Vec(cell->Box.min) << Vec(cell->Box.max)
        << " step=" << Vec(cell->StepVector);
    if (auto* t = dynamic_cast<TPatternRowCell*>(cell))
        out << " o=" << t->Orientation << " img=" << t->ImageIndex
            << " tile=" << (t->Tile ? t->Tile->TileKey() : "-") << " cut=" << (t->CutContour ? 1 : 0)
            << " hint=" << int(t->Hint.ShowHint);
    out << "\n";
    if (auto* g = dynamic_cast<TGroupRowCell*>(cell))
        for (int i = 0; i < g->SubCells->Count; ++i)
            DumpCell(out, g->SubCells->Cell(i), indent + " ");
}

// The surface's own line without the debug surface's size (files do not keep it).
inline std::string DumpRows(TTileSurface* s, bool withSize = true) {
    std::ostringstream out;
    std::string head = Dump(s);
    if (!withSize) {
        const auto at = head.find(" size=");
        if (at != std::string::npos) head.erase(at, head.find('\n', at) - at + 1);
    }
    out << head;
    for (int a = 0; s && a < s->Areas->Count; ++a) {
        TTileAreas* bands = s->Areas->Area(a)->TileAreas;
        out << " bands align=" << bands->Alignment << "\n";
        for (int b = 0; b < bands->Count; ++b) {
            TTileArea* band = bands->Band(b);
            out << "  band pos=" << Vec(band->Position->GetValue()) << " bounds=" << Vec(band->Bounds.min)
                << Vec(band->Bounds.max) << " angle=" << Num(band->Angle) << "\n";
            TTileAreaRows* rows = band->Rows;
            if (!rows) continue;
            out << "   rows gap=" << Num(rows->Gap) << " pitch=" << Num(rows->CellPitch)
                << " offset=" << Num(rows->Offset.Value) << "/" << int(rows->Offset.Kind)
                << " dir=" << Vec(rows->Direction) << " perp=" << Vec(rows->Perpendicular)
                << " step=" << Vec(rows->StepVector) << " aligned=" << int(rows->AxisAligned) << "\n";
            for (int r = 0; r < rows->Count; ++r) {
                TTileRow* row = rows->Row(r);
                out << "    row pos=" << Vec(row->Position->GetValue()) << " h=" << Vec(row->HeightVector)
                    << " shift=" << Num(row->Shift) << " cells=" << row->CellCount() << "\n";
                for (int c = 0; c < row->CellCount(); ++c)
                    DumpCell(out, row->Cell(c), "     ");
            }
        }
    }
    return out.str();
}

// The expected layout of a surface area w x h (centred on its origin) filled with square tiles of
// size t and joint g, computed from the layout rules themselves.
struct TExpectedLayout {
    int Rows = 0;
    std::vector<double> ColumnCentres; // x of each cell centre, surface-area frame
    std::vector<double> RowCentres;    // y of each row's cells
};

inline TExpectedLayout Expect(double w, double h, double t, double g, int hAlign, int vAlign) {
    TExpectedLayout e;
    const double p = t + g;
    // The band centred on the area: n whole cells, a cell centred on the area's centre (x = 0).
    const double n = std::ceil(static_cast<float>(w / p));
    double bandL, bandR;
    if (std::fmod(n, 2.0) != 0) {
        bandL = -n * p / 2;
        bandR = n * p / 2;
    } else {
        bandL = (1 - n) * p / 2;
        bandR = (1 + n) * p / 2;
    }
    // The cells of a row: from the cell at 0, whole cells crossing the band.
    int first = 0, last = 0;
    while (last * p - t / 2 < bandR)
        ++last;
    while (last > first && last * p - t / 2 > bandR)
        --last;
    while (first * p + t / 2 > bandL)
        --first;
    while (last > first && first * p + t / 2 < bandL)
        ++first;
    // Horizontal alignment of the band in the area.
    const double left = -w / 2, right = w / 2;
    double bandX = 0;
    if (hAlign == 0) bandX = left - bandL;
    if (hAlign == 1) bandX = (left + right - bandL - bandR) / 2;
    if (hAlign == 2) bandX = right - bandR;
    for (int j = first; j <= last; ++j)
        e.ColumnCentres.push_back(bandX + j * p);
    // Rows are added until the band's top plus half a joint reaches the area's top: after k rows
    // the stack (rows shrunk to their tiles, grown by half a joint) is k pitches high.
    int k = 0;
    for (;;) {
        const double stack = k * p;
        double childShift = 0; // where the stack's bottom lies in the area
        if (vAlign == 0) childShift = -h / 2;
        if (vAlign == 1) childShift = -stack / 2;
        if (vAlign == 2) childShift = h / 2 - stack;
        const bool full = k > 0 && childShift + stack + 1e-6 >= h / 2;
        if (full) {
            e.Rows = k;
            for (int i = 0; i < k; ++i)
                e.RowCentres.push_back(childShift + i * p + p / 2);
            break;
        }
        ++k;
    }
    return e;
}

} // namespace tilingtest
