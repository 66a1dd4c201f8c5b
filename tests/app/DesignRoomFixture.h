#pragma once
// A new project with its real rectangular room (walls, floor and ceiling) and one 300 x 600 tile
// in its tile set, for the design panel's tests: the walls, rows dropped on them as the design
// module drops them (one journal step 111), and the cells laid.
#include "RealProjectFixture.h"

#include "foundation/Commands.h"

#include <vector>

namespace designtest {

using foundation::TBaseObject;
using foundation::TOwned;

class DesignRoomTest : public apptest::RealProjectTest {
protected:
    catalogue::TTilePattern* pattern = nullptr;

    void SetUp() override {
        SetUpProject({});
        pattern = AddTile("Wall tile", "WT-3060", 300, 600);
        // The panel's controls and the menu work while the design module is active: it decides what
        // the scene lets select (a room's surfaces, not the room).
        ActivateDesign();
        Journal()->CommitStep(1);
    }

    tiling::TRoom* Room() const { return FirstRoom(); }
    std::vector<tiling::TSimpleBoxProxyCap*> Caps(std::uint8_t kind) const {
        return apptest::Caps(Room(), kind);
    }
    tiling::TSimpleBoxProxyCap* Wall(int n = 0) const {
        auto walls = Caps(tiling::pkWall);
        return n < static_cast<int>(walls.size()) ? walls[static_cast<std::size_t>(n)] : nullptr;
    }

    // The drop parameters of the tile with the row count, as a drop of the design module makes them.
    void MakeDrop(foundation::TDragRowParams& p, int rows) const {
        p.Drop = 1;
        p.Inner->SetSource(pattern);
        p.Inner->Gap = 0.002;
        p.Inner->Alignment = foundation::PackAlignment(0, 0);
        p.Inner->RowCount = rows;
    }
    // The drop on the surface, closed as one journal step 111 when handled.
    bool Drop(foundation::TBaseObject* surface, foundation::TDragRowParams& p) const {
        surface->ExecuteCommand(foundation::cmDragRowPreview, &p);
        if (p.Handled) Journal()->CommitStep(foundation::cmDragRowPreview);
        return p.Handled;
    }

    // The rows and cells laid on a surface.
    static int Rows(tiling::TTileSurface* s, int* cells = nullptr) {
        int rows = 0, count = 0;
        apptest::ForEachRow(s, [&](tiling::TTileRow* row) {
            ++rows;
            count += row->CellCount();
        });
        if (cells) *cells = count;
        return rows;
    }
};

} // namespace designtest
