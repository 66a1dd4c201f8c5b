/*
 * Fills the class registry for the tiling model. The tiling entry point brings in the catalogue
 * classes first, then the tile surface, pattern and room model classes in a fixed order, with the
 * cell factory and the lock row property installed in between and after.
 */
#include "tiling/Registration.h"

#include "catalogue/Registration.h"
#include "foundation/ClassRegistry.h"
#include "tiling/BoxShape.h"
#include "tiling/LockRow.h"
#include "tiling/PatternCells.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/RowArrow.h"
#include "tiling/SimpleBox.h"
#include "tiling/TileAreas.h"
#include "tiling/TileSurface.h"

namespace tiling {

void RegisterTilingClasses() {
    // The lambda initialises a function-local static, so its body runs once even if threads race.
    // If a step throws, the next call starts again from the first step.
    static const bool done = [] {
        catalogue::RegisterCatalogueClasses();
        foundation::RegisterBaseClasses<TBooleanOperands, TSurfaceOffsets, TSurfaceInsets,
                                        TTileSurfaceComputeInfo, TSurfaceArea, TSurfaceAreas, TTileAreas,
                                        TCellContours, TDebugSurface>();
        foundation::RegisterBaseClasses<TTileArea, TTileAreaRows, TTileRow, TRowCellList, TCellList,
                                        TPatternRowCell, TSurfaceInset, TGroupRowCell>();
        RegisterPatternClasses();
        foundation::RegisterBaseClasses<TTileAreaComputeInfo>();
        InstallCellFactory();
        RegisterRoomModelClasses();
        RegisterLockRowProperty();
        return true;
    }();
    (void)done;
}

void RegisterRoomModelClasses() {
    // Has its own guard, so a direct call cannot register these classes twice.
    static const bool done = [] {
        // TDebugSurface (registered with the tile surfaces) keeps its place before the plane values.
        foundation::RegisterBaseClasses<TRoom, TWall, TSimpleBox, TSimpleBoxCap, TSimpleBoxPlane>();
        RegisterBoxShapeClasses();
        foundation::RegisterBaseClasses<TPlaneSlice, TPlaneHeight, TSimpleBoxProxyCap, TNiche>();
        return true;
    }();
    (void)done;
}

} // namespace tiling
