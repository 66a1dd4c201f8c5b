#pragma once
// The tiles the calculation window counts: the sum over its rows, the total row left out.
#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"

namespace apptest {

inline int CountedTiles(catalogue::TComputeForm& form) {
    int tiles = 0;
    catalogue::TComputeList* rows = form.Viewer()->List();
    for (int i = 0; i < rows->Count; ++i) {
        catalogue::TComputeInfo* row = rows->Item(i);
        if (dynamic_cast<catalogue::TTotalInfo*>(row)) continue;
        row->EnsureTexts();
        tiles += row->TileCount;
    }
    return tiles;
}

} // namespace apptest
