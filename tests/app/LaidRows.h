#pragma once
// The rows laid on a tile surface, counted over its areas and their bands, and visited in turn; the
// walls of a room layout.
#include "app/rooms/RoomLayout.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"
#include "tiling/TileSurface.h"

#include <vector>

namespace apptest {

inline int LaidRows(tiling::TTileSurface* surface) {
    int count = 0;
    for (int a = 0; surface && surface->Areas && a < surface->Areas->Count; ++a) {
        tiling::TTileAreas* bands = surface->Areas->Area(a)->TileAreas;
        for (int b = 0; bands && b < bands->Count; ++b)
            if (tiling::TTileAreaRows* rows = bands->Band(b)->Rows) count += rows->Count;
    }
    return count;
}

// Every row laid on a surface, band by band.
template <class F>
void ForEachRow(tiling::TTileSurface* s, F&& f) {
    for (int a = 0; s && a < s->Areas->Count; ++a) {
        tiling::TTileAreas* bands = s->Areas->Area(a)->TileAreas;
        for (int b = 0; bands && b < bands->Count; ++b)
            if (tiling::TTileAreaRows* rows = bands->Band(b)->Rows)
                for (int r = 0; r < rows->Count; ++r)
                    f(rows->Row(r));
    }
}

// The walls of every room of the layout, in order.
inline std::vector<tiling::TSimpleBoxProxyCap*> LayoutWalls(app::TLayout* layout) {
    std::vector<tiling::TSimpleBoxProxyCap*> walls;
    for (int i = 0; layout && i < layout->Children()->Count; ++i)
        if (auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(i)))
            for (int k = 0; room->ProxyCaps && k < room->ProxyCaps->Count; ++k)
                if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, k);
                    cap && cap->Kind == tiling::pkWall)
                    walls.push_back(cap);
    return walls;
}

} // namespace apptest
