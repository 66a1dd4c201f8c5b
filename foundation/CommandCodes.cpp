/*
 * Turns a numeric command code into its text name. The pairs below are spread at compile time into
 * a table indexed by code, so a lookup at run time is a range check and one array read. A code
 * with no pair keeps an empty slot, which gives the same answer as a number outside the table. The
 * names are views of string literals, so a caller may keep the result as long as it likes.
 */
#include "foundation/CommandCodes.h"

#include <array>
#include <cstddef>

namespace foundation {

namespace {

struct TCodeName {
    int Code;
    std::string_view Name;
};

// The order of the pairs is free, because each one is stored by its code; if two shared a code,
// the later would replace the earlier. A new constant has no name until it gets a pair here.
constexpr TCodeName codeNames[] = {
    {cmCache, "cmCache"},
    {cmMoveStart, "cmMoveStart"},
    {cmMove, "cmMove"},
    {cmMoveEnd, "cmMoveEnd"},
    {cmRowMoveStart, "cmRowMoveStart"},
    {cmRowMove, "cmRowMove"},
    {cmRowMoveEnd, "cmRowMoveEnd"},
    {cmAreaMoveStart, "cmAreaMoveStart"},
    {cmAreaMove, "cmAreaMove"},
    {cmAreaMoveEnd, "cmAreaMoveEnd"},
    {cmAddRow, "cmAddRow"},
    {cmAlign, "cmAlign"},
    {cmAlignTiles, "cmAlignTiles"},
    {cmSetTileAngle, "cmSetTileAngle"},
    {cmDelete, "cmDelete"},
    {cmFillEmptySpace, "cmFillEmptySpace"},
    {cmGetTiles, "cmGetTiles"},
    {cmGetPatterns, "cmGetPatterns"},
    {cmSwitchRowDirection, "cmSwitchRowDirection"},
    {cmGetProperties, "cmGetProperties"},
    {cmBoxDimensions, "cmBoxDimensions"},
    {cmAddMeshData, "cmAddMeshData"},
    {cmGetAABB, "cmGetAABB"},
    {cmGetMeshAABB, "cmGetMeshAABB"},
    {cmEnumTextures, "cmEnumTextures"},
    {cmEnumMaterials, "cmEnumMaterials"},
    {cmEnumTileTextures, "cmEnumTileTextures"},
    {cmGetBoxShape, "cmGetBoxShape"},
    {cmSetBoxShape, "cmSetBoxShape"},
    {cmGetCurrentTile, "cmGetCurrentTile"},
    {cmSetCurrentTile, "cmSetCurrentTile"},
    {cmTileOrientation, "cmTileOrientation"},
    {cmIsTileUsed, "cmIsTileUsed"},
    {cmFlatView, "cmFlatView"},
    {cmTimedCommand, "cmTimedCommand"},
    {cmSwitchModule, "cmSwitchModule"},
    {cmBoxHeight, "cmBoxHeight"},
    {cmAddMesh, "cmAddMesh"},
    {cmSetView, "cmSetView"},
    {cmSelectAllPlanes, "cmSelectAllPlanes"},
    {cmInsertRow, "cmInsertRow"},
    {cmInsertVerticalRow, "cmInsertVerticalRow"},
    {cmInsertTile, "cmInsertTile"},
    {cmDeleteTileFromRow, "cmDeleteTileFromRow"},
    {cmReplaceTile, "cmReplaceTile"},
    {cmReplaceAllTiles, "cmReplaceAllTiles"},
    {cmMaterials, "cmMaterials"},
    {cmGetMaterials, "cmGetMaterials"},
    {cmSyncCurrentTile, "cmSyncCurrentTile"},
    {cmKeyboardMove, "cmKeyboardMove"},
    {cmPasteSurfaceContent, "cmPasteSurfaceContent"},
    {cmGetTileSurfaces, "cmGetTileSurfaces"},
    {cmApplyRowOffset, "cmApplyRowOffset"},
    {cmCompute, "cmCompute"},
    {cmGetAffectingObjects, "cmGetAffectingObjects"},
    {cmRefresh, "cmRefresh"},
    {cmSyncTileLibrary, "cmSyncTileLibrary"},
    {cmTileQuery, "cmTileQuery"},
    {cmNewSheet, "cmNewSheet"},
    {cmDeleteSheet, "cmDeleteSheet"},
    {cmSelectSheet, "cmSelectSheet"},
    {cmGetPrintItems, "cmGetPrintItems"},
    {cmGetPrintPlacements, "cmGetPrintPlacements"},
    {cmModifyPrintObject, "cmModifyPrintObject"},
    {cmInitPrintObject, "cmInitPrintObject"},
    {cmCameraFly, "cmCameraFly"},
    {cmCameraTurn, "cmCameraTurn"},
    {cmModifyZOffset, "cmModifyZOffset"},
    {cmPaper, "cmPaper"},
    {cmPrintToFile, "cmPrintToFile"},
    {cmPrint, "cmPrint"},
    {cmPrinterSetup, "cmPrinterSetup"},
    {cmNewSnapshot, "cmNewSnapshot"},
    {cmModifySnapshot, "cmModifySnapshot"},
    {cmZoomTo, "cmZoomTo"},
    {cmTilePattern, "cmTilePattern"},
    {cmTileTrim, "cmTileTrim"},
    {cmAppendNiches, "cmAppendNiches"},
    {cmAddAABB, "cmAddAABB"},
    {cmDragRowPreview, "cmDragRowPreview"},
    {cmDragRowCancel, "cmDragRowCancel"},
    {cmSliceTile, "cmSliceTile"},
    {cmSliceRow, "cmSliceRow"},
    {cmPickCells, "cmPickCells"},
    {cmPickRowEdgeCells, "cmPickRowEdgeCells"},
    {cmSetSnapshotFocus, "cmSetSnapshotFocus"},
    {cmCreateBoxFromTiles, "cmCreateBoxFromTiles"},
    {cmSettingsState, "cmSettingsState"},
    {cmUpdateBoxShape, "cmUpdateBoxShape"},
    {cmExtRenderImageReady, "cmExtRenderImageReady"},
    {cmCheckHidden, "cmCheckHidden"},
    {cmAddInset, "cmAddInset"},
    {cmReplaceMaterials, "cmReplaceMaterials"},
    {cmGetInsets, "cmGetInsets"},
    {cmPasteInsets, "cmPasteInsets"},
};

// The lambda runs during compilation, so a Code outside 0 to 255 in the list stops the build
// instead of writing past the array.
constexpr auto nameTable = [] {
    // 256 slots cover every value TCommandCode can hold, and the braces start each slot as an
    // empty view.
    std::array<std::string_view, 256> t{};
    for (const auto& e : codeNames)
        t[static_cast<std::size_t>(e.Code)] = e.Name;
    return t;
}();

} // namespace

// Takes an int rather than TCommandCode so that a wrong number is noticed and not wrapped: 257
// narrowed to a byte would become 1 and answer "cmCache". Here 3 gives "cmMove", while 11 and 257
// give the empty text.
std::string_view CommandName(int code) {
    // Must come before the cast below, which would turn -1 into a huge index.
    if (code < 0 || code > 255) return {};
    return nameTable[static_cast<std::size_t>(code)];
}

} // namespace foundation
