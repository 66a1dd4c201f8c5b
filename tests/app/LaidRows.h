#pragma once
// The rows laid on a tile surface, counted over its areas and their bands, and visited in turn.
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"
#include "tiling/TileSurface.h"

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

} // namespace apptest
