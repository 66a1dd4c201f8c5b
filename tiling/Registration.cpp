#include "tiling/Registration.h"

#include "catalogue/Registration.h"
#include "foundation/ClassRegistry.h"
#include "tiling/RowArrow.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"

namespace tiling {

void RegisterTilingClasses() {
    static const bool done = [] {
        catalogue::RegisterCatalogueClasses();
        foundation::RegisterBaseClasses<TBooleanOperands, TSurfaceOffsets, TSurfaceInsets,
                                        TTileSurfaceComputeInfo, TSurfaceArea, TSurfaceAreas, TTileAreas,
                                        TCellContours, TDebugSurface>();
        foundation::RegisterBaseClasses<TTileArea, TTileAreaRows, TTileRow, TRowCellList, TCellList,
                                        TPatternRowCell, TGroupRowCell, TTileAreaComputeInfo>();
        InstallCellFactory();
        return true;
    }();
    (void)done;
}

} // namespace tiling
