/*
 * Gives each command a fixed number and declares the lookup from number to name. The constants are
 * compile-time values, so they can serve as case labels in CreateCommandParams, which picks the
 * parameter record for a code, and as indexes when CommandName's table is built. A new command
 * therefore touches up to three places: its constant here, its pair in the name list, and a case
 * in the factory if it needs more than the base record.
 */
#pragma once
// The command codes and their names (the parameter records are in Commands.h).
#include <cstdint>
#include <string_view>

namespace foundation {

using TCommandCode = std::uint8_t;

inline constexpr TCommandCode cmCache = 1;
// The factory treats 2 to 20 as one block and answers TMoveParams for the whole of it. A constant
// added in the free numbers 11 to 20 would get that record too, whatever its case label says.
inline constexpr TCommandCode cmMoveStart = 2;
inline constexpr TCommandCode cmMove = 3;
inline constexpr TCommandCode cmMoveEnd = 4;
inline constexpr TCommandCode cmRowMoveStart = 5;
inline constexpr TCommandCode cmRowMove = 6;
inline constexpr TCommandCode cmRowMoveEnd = 7;
inline constexpr TCommandCode cmAreaMoveStart = 8;
inline constexpr TCommandCode cmAreaMove = 9;
inline constexpr TCommandCode cmAreaMoveEnd = 10;
// First number after the move block; from here the factory mostly chooses the record code by code.
inline constexpr TCommandCode cmAddRow = 21;
inline constexpr TCommandCode cmAlign = 22;
inline constexpr TCommandCode cmAlignTiles = 23;
inline constexpr TCommandCode cmSetTileAngle = 24;
// Has no case in the factory, so it travels with the plain base record, as do cmFillEmptySpace and
// cmSwitchRowDirection.
inline constexpr TCommandCode cmDelete = 25;
inline constexpr TCommandCode cmFillEmptySpace = 27;
inline constexpr TCommandCode cmGetTiles = 28;
inline constexpr TCommandCode cmGetPatterns = 29;
inline constexpr TCommandCode cmSwitchRowDirection = 30;
inline constexpr TCommandCode cmGetProperties = 31;
// Shares TBoxShapeParams with cmGetBoxShape, cmSetBoxShape and cmBoxHeight, so the record type
// alone does not tell these commands apart. The nearby numbers 35, 38 and 39 have no constant but
// are taken: the factory answers TVectorParams for them.
inline constexpr TCommandCode cmBoxDimensions = 37;
inline constexpr TCommandCode cmAddMeshData = 40;
inline constexpr TCommandCode cmGetAABB = 41;
inline constexpr TCommandCode cmGetMeshAABB = 42;
inline constexpr TCommandCode cmEnumTextures = 43;
inline constexpr TCommandCode cmEnumMaterials = 44;
inline constexpr TCommandCode cmEnumTileTextures = 45;
inline constexpr TCommandCode cmGetBoxShape = 46;
inline constexpr TCommandCode cmSetBoxShape = 47;
// Reading, setting and syncing the current tile (48, 49 and 73) use the same record class,
// TCurrentTileParams.
inline constexpr TCommandCode cmGetCurrentTile = 48;
inline constexpr TCommandCode cmSetCurrentTile = 49;
inline constexpr TCommandCode cmTileOrientation = 50;
inline constexpr TCommandCode cmIsTileUsed = 52;
inline constexpr TCommandCode cmFlatView = 53;
inline constexpr TCommandCode cmTimedCommand = 54;
inline constexpr TCommandCode cmSwitchModule = 55;
inline constexpr TCommandCode cmBoxHeight = 56;
inline constexpr TCommandCode cmAddMesh = 57;
inline constexpr TCommandCode cmSetView = 58;
inline constexpr TCommandCode cmSelectAllPlanes = 59;
inline constexpr TCommandCode cmInsertRow = 61;
inline constexpr TCommandCode cmInsertVerticalRow = 62;
inline constexpr TCommandCode cmInsertTile = 63;
inline constexpr TCommandCode cmDeleteTileFromRow = 64;
inline constexpr TCommandCode cmReplaceTile = 65;
inline constexpr TCommandCode cmReplaceAllTiles = 66;
inline constexpr TCommandCode cmMaterials = 67;
inline constexpr TCommandCode cmGetMaterials = 68;
inline constexpr TCommandCode cmSyncCurrentTile = 73;
inline constexpr TCommandCode cmKeyboardMove = 74;
inline constexpr TCommandCode cmPasteSurfaceContent = 76;
inline constexpr TCommandCode cmGetTileSurfaces = 77;
inline constexpr TCommandCode cmApplyRowOffset = 78;
inline constexpr TCommandCode cmCompute = 80;
inline constexpr TCommandCode cmGetAffectingObjects = 81;
inline constexpr TCommandCode cmRefresh = 82;
inline constexpr TCommandCode cmSyncTileLibrary = 83;
inline constexpr TCommandCode cmTileQuery = 84;
// Gets only the base record, while deleting and selecting a sheet share TSetCurrentSheetParams.
inline constexpr TCommandCode cmNewSheet = 85;
inline constexpr TCommandCode cmDeleteSheet = 86;
inline constexpr TCommandCode cmSelectSheet = 87;
inline constexpr TCommandCode cmGetPrintItems = 88;
inline constexpr TCommandCode cmGetPrintPlacements = 89;
inline constexpr TCommandCode cmModifyPrintObject = 90;
inline constexpr TCommandCode cmInitPrintObject = 91;
// The print module's refresh of its sheets' elements (no name of its own in the table of names).
inline constexpr TCommandCode cmRefreshPrintItems = 92;
inline constexpr TCommandCode cmCameraFly = 93;
inline constexpr TCommandCode cmCameraTurn = 94;
inline constexpr TCommandCode cmModifyZOffset = 95;
inline constexpr TCommandCode cmPaper = 96;
inline constexpr TCommandCode cmPrintToFile = 97;
inline constexpr TCommandCode cmPrint = 98;
inline constexpr TCommandCode cmPrinterSetup = 99;
inline constexpr TCommandCode cmNewSnapshot = 100;
inline constexpr TCommandCode cmModifySnapshot = 101;
inline constexpr TCommandCode cmZoomTo = 102;
inline constexpr TCommandCode cmTilePattern = 105;
inline constexpr TCommandCode cmTileTrim = 107;
inline constexpr TCommandCode cmAppendNiches = 108;
inline constexpr TCommandCode cmAddAABB = 110;
// Uses the same record as the unnamed codes 116 to 118, which the factory handles as a range; do
// not give those numbers to an unrelated command.
inline constexpr TCommandCode cmDragRowPreview = 111;
inline constexpr TCommandCode cmDragRowCancel = 112;
// The factory has no case for 113, 114, 115 and 119 and answers the base record, so the slice and
// pick records cannot be obtained through it.
inline constexpr TCommandCode cmSliceTile = 113;
inline constexpr TCommandCode cmSliceRow = 114;
inline constexpr TCommandCode cmPickCells = 115;
inline constexpr TCommandCode cmPickRowEdgeCells = 119;
inline constexpr TCommandCode cmSetSnapshotFocus = 120;
// Code 121 has no name among the commands (CommandName answers the empty text): the project sends
// it to its tile set with the frame's render flag word (TRenderFlagsParams, made by the sender).
inline constexpr TCommandCode cmRenderFlags = 121;
inline constexpr TCommandCode cmCreateBoxFromTiles = 122;
inline constexpr TCommandCode cmSettingsState = 123;
inline constexpr TCommandCode cmUpdateBoxShape = 126;
inline constexpr TCommandCode cmExtRenderImageReady = 127;
// From 128 on, a code no longer fits a signed byte. Held in one it would turn negative, and
// CommandName would answer the empty text.
inline constexpr TCommandCode cmCheckHidden = 128;
inline constexpr TCommandCode cmAddInset = 129;
inline constexpr TCommandCode cmReplaceMaterials = 134;
inline constexpr TCommandCode cmGetInsets = 137;
// Equals cmLastCode, which has to rise with it if a higher code gets a parameters class.
inline constexpr TCommandCode cmPasteInsets = 138;

// The highest code with a parameters class of its own.
inline constexpr TCommandCode cmLastCode = 138;

// The name of a code ("cmCache"); the empty text for a code without a name.
std::string_view CommandName(int code);

} // namespace foundation
