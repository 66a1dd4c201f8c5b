/*
 * Builds, fills, copies and releases the records that carry a command's arguments and answers.
 * CreateCommandParams picks an empty record by code; the sender fills it, and query records gather
 * values through AddValue. Records that name a tile source resolve its pattern once, through
 * function pointers registered by other code, and keep the result beside the object. Lists, matrix
 * stacks and raw value blocks made here belong to their record and go with it, so copying works on
 * contents and not on the owning pointers. Keyboard steps and material renaming rules are worked
 * out here as well.
 */
#include "foundation/Commands.h"

#include "foundation/CommandsInternal.h"
#include "foundation/Cp1251.h"
#include "foundation/MatrixStack.h"
#include "foundation/StrUtils.h"
#include "foundation/TilePattern.h"
#include "foundation/WeakRefs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace foundation {

using commands_internal::NewParamsList;

namespace {

// Null until SetTilePatternQuery is called, and until then no object resolves to a pattern.
// Register it before sources are set: SetTileSource does not ask again for an object it already
// holds.
TTilePatternQuery tilePatternQuery = nullptr;
TPannoPatternQuery pannoPatternQuery = nullptr;

} // namespace

// ---------------------------------------------------------------------------------------------
// The factory

TCommandParamsPtr CreateCommandParams(int code) {
    // The two range tests run ahead of the switch, so a case label inside 2 to 20 or 116 to 118
    // would never be reached.
    if (code >= 2 && code <= 20) return std::make_unique<TMoveParams>();
    if (code >= 116 && code <= 118) return std::make_unique<TDragRowParams>();
    switch (code) {
    case cmCache: return std::make_unique<TCacheParams>();
    case cmAddRow: return std::make_unique<TAddRowParams>();
    case cmAlign:
    case cmAlignTiles: return std::make_unique<TAlignParams>();
    case cmSetTileAngle: return std::make_unique<TSetTileAngleParams>();
    case cmGetTiles: return std::make_unique<TGetTilesParams>();
    case cmGetPatterns: return std::make_unique<TGetPatternsParams>();
    case cmGetProperties: return std::make_unique<TGetPropertiesParams>();
    case 35:
    case 38:
    case 39: return std::make_unique<TVectorParams>();
    case cmBoxDimensions:
    case cmGetBoxShape:
    case cmSetBoxShape:
    case cmBoxHeight: return std::make_unique<TBoxShapeParams>();
    case cmAddMeshData: return std::make_unique<TAddMeshDataParams>();
    case cmGetAABB:
    case cmGetMeshAABB: return std::make_unique<TGetAABBParams>();
    case cmEnumTextures:
    case cmEnumMaterials:
    case cmEnumTileTextures: return std::make_unique<TEnumTexturesParams>();
    case cmGetCurrentTile:
    case cmSetCurrentTile:
    case cmSyncCurrentTile: return std::make_unique<TCurrentTileParams>();
    case cmTileOrientation: return std::make_unique<TTileOrientationParams>();
    case cmIsTileUsed: return std::make_unique<TIsTileUsedParams>();
    case cmFlatView: return std::make_unique<TFlatViewParams>();
    case cmSwitchModule: return std::make_unique<TSwitchModuleParams>();
    case cmAddMesh: return std::make_unique<TAddMeshParams>();
    case cmSetView: return std::make_unique<TSetViewParams>();
    // The record is not told which code it was made for: Vertical keeps its default for both
    // commands, and the caller has to set it.
    case cmInsertRow:
    case cmInsertVerticalRow: return std::make_unique<TInsertRowParams>();
    case cmInsertTile:
    case cmReplaceTile: return std::make_unique<TInsertTileParams>();
    case cmReplaceAllTiles: return std::make_unique<TChangeAllTilesParams>();
    case cmKeyboardMove: return std::make_unique<TKeyboardMoveParams>();
    case cmPasteSurfaceContent: return std::make_unique<TCopySurfaceContentParams>();
    case cmGetTileSurfaces: return std::make_unique<TGetTileSurfacesParams>();
    case cmApplyRowOffset: return std::make_unique<TApplyRowOffsetParams>();
    case cmGetAffectingObjects: return std::make_unique<TGetAffectingObjectsParams>();
    case cmTileQuery: return std::make_unique<TTileQuery>();
    case cmDeleteSheet:
    case cmSelectSheet: return std::make_unique<TSetCurrentSheetParams>();
    case cmGetPrintItems:
    case cmGetPrintPlacements: return std::make_unique<TPrintItemsParams>();
    case cmModifyPrintObject: return std::make_unique<TModifyPrintObjectParams>();
    case cmInitPrintObject: return std::make_unique<TInitPrintObjectParams>();
    case cmCameraFly: return std::make_unique<TCameraFlyParams>();
    case cmCameraTurn: return std::make_unique<TCameraTurnParams>();
    case cmModifyZOffset: return std::make_unique<TModifyZOffsetParams>();
    case cmPaper: return std::make_unique<TPaperParams>();
    case cmNewSnapshot: return std::make_unique<TNewSnapshotParams>();
    case cmModifySnapshot: return std::make_unique<TModifySnapshotParams>();
    case cmZoomTo: return std::make_unique<TZoomToParams>();
    case cmTilePattern: return std::make_unique<TTilePatternParams>();
    case cmTileTrim: return std::make_unique<TTileTrimParams>();
    case cmAppendNiches: return std::make_unique<TAppendNichesParams>();
    case cmAddAABB: return std::make_unique<TAddAABBParams>();
    case cmDragRowPreview: return std::make_unique<TDragRowParams>();
    case cmCreateBoxFromTiles: return std::make_unique<TCreateBoxFromTilesParams>();
    case cmExtRenderImageReady: return std::make_unique<TExtRenderImageReadyParams>();
    case cmCheckHidden: return std::make_unique<TCheckHiddenParams>();
    case cmAddInset: return std::make_unique<TAddInsetParams>();
    case cmGetInsets: return std::make_unique<TGetInsetsParams>();
    case cmPasteInsets: return std::make_unique<TPasteInsetsParams>();
    // Unknown numbers, negative ones included, and commands without arguments end here, so a
    // caller gets a usable record for any int and need not test for null.
    default: return std::make_unique<TCommandParamsBase>();
    }
}

// ---------------------------------------------------------------------------------------------
// Tile sources

void SetTilePatternQuery(TTilePatternQuery query) {
    tilePatternQuery = query;
}

// Answers null for a null object as well as when no query is registered, so the caller cannot tell
// the two apart.
ITilePattern* QueryTilePattern(TObject* obj) {
    return obj && tilePatternQuery ? tilePatternQuery(obj) : nullptr;
}

void SetPannoPatternQuery(TPannoPatternQuery query) {
    pannoPatternQuery = query;
}

// An object that implements the interface itself wins over the registered query and is found even
// when none is registered; the query is only asked about the others.
IPannoPattern* QueryPannoPattern(TObject* obj) {
    if (!obj) return nullptr;
    if (auto* panel = dynamic_cast<IPannoPattern*>(obj)) return panel;
    return pannoPatternQuery ? pannoPatternQuery(obj) : nullptr;
}

// Works directly on a record's two fields, which must change together: cache is the pattern of
// source, or null.
void SetTileSource(TObject*& source, ITilePattern*& cache, TObject* obj) {
    // The same object keeps its cached pattern, which spares a query and makes assigning a record
    // to itself harmless here.
    if (obj == source) return;
    // Cleared before the source changes, so the old object's pattern is never paired with the new
    // one, and a null object ends with both fields null.
    cache = nullptr;
    source = obj;
    if (obj) cache = QueryTilePattern(obj);
}

// ---------------------------------------------------------------------------------------------
// Moves, rows and tiles

void TMoveParams::AssignMove(const TMoveParams& source) {
    Value = source.Value;
    RayOrigin = source.RayOrigin;
    RayDirection = source.RayDirection;
    HitPoint = source.HitPoint;
    HitNormal = source.HitNormal;
    Camera = source.Camera;
    Shift = source.Shift;
    PickX = source.PickX;
    PickY = source.PickY;
    HitObject = source.HitObject;
    // The entries are copied only when both records have a list; otherwise the target keeps what
    // it had. The inequality test matters when two records share one list: Clear would empty the
    // source before the loop read it.
    if (source.Objects && Objects && Objects != source.Objects) {
        Objects->Clear();
        for (int i = 0; i < source.Objects->Count; ++i)
            Objects->Add(source.Objects->GetItem(i));
    }
}

void TAddRowParams::SetSource(TObject* obj) {
    SetTileSource(Source, TileSource, obj);
}

void TAddRowParams::Assign(const TAddRowParams& source) {
    // Goes through SetSource instead of copying the pointer, so TileSource is resolved for this
    // record too.
    SetSource(source.Source);
    Orientation = source.Orientation;
    Gap = source.Gap;
    Alignment = source.Alignment;
    Offset = source.Offset;
    NewArea = source.NewArea;
    RowCount = source.RowCount;
    ShiftDown = source.ShiftDown;
    AsInset = source.AsInset;
    AssignFlags(source);
}

void TInsertRowParams::Assign(const TInsertRowParams& source) {
    Side = source.Side;
    NoCutting = source.NoCutting;
    Vertical = source.Vertical;
    TAddRowParams::Assign(source);
}

// Takes over the placement fields of an insert record. NoCutting, Vertical, ShiftDown and AsInset
// are not taken from it, and neither are the flags that AssignFlags handles.
TSliceRowParams::TSliceRowParams(const TInsertRowParams& params) {
    Side = params.Side;
    SetSource(params.Source);
    Orientation = params.Orientation;
    Gap = params.Gap;
    Alignment = params.Alignment;
    Offset = params.Offset;
    NewArea = params.NewArea;
    RowCount = params.RowCount;
    GroupWide = params.GroupWide;
}

// Inner exists from construction to destruction, which is why Assign uses it without a null test.
TDragRowParams::TDragRowParams() : Inner(new TInsertRowParams()) {}

TDragRowParams::~TDragRowParams() {
    delete Inner;
}

void TDragRowParams::Assign(const TDragRowParams& source) {
    if (&source == this) return;
    Drop = source.Drop;
    CtrlDown = source.CtrlDown;
    Reapply = source.Reapply;
    // Copies into the existing Inner. Copying the pointer would make both destructors delete the
    // same object.
    Inner->Assign(*source.Inner);
    GroupKind = source.GroupKind;
    AssignMove(source);
    AssignFlags(source);
}

void TInsertTileParams::SetSource(TObject* obj) {
    SetTileSource(Source, TileSource, obj);
}

// Turns the row's Direction value into a unit vector: non-zero gives the second axis (0, 1, 0),
// zero the first (1, 0, 0). Nothing else is read from params.
void TSliceTileParams::SetDirectionFrom(const TSliceRowParams& params) {
    Direction = params.Direction ? TVec3d{0, 1, 0} : TVec3d{1, 0, 0};
}

// ---------------------------------------------------------------------------------------------
// Property edits

void TValuesList::InitTracking(TObject* owner) {
    TBaseList::InitTracking(owner);
    // Set after the base call so that false is the final value, whatever the base did with it.
    Tracked = false;
}

// Ignores its argument; calling this version stores nothing.
void TValuesList::AddValue(void*) {}

// The two members need different release calls: NewValue comes from malloc in SetNewValue, Values
// is an object.
TSetPropertyParams::~TSetPropertyParams() {
    std::free(NewValue);
    FreeObject(Values);
}

// Keeps a private byte copy, so the caller's buffer may go away afterwards. The bytes are copied
// blindly, so only plain data without owned pointers fits. Null data or size 0 just drops the old
// value. The data must not lie inside the current NewValue, which is freed before the copy.
void TSetPropertyParams::SetNewValue(const void* data, std::size_t size) {
    std::free(NewValue);
    // Without this the early return would leave a freed address for the destructor to free again.
    NewValue = nullptr;
    if (!data || size == 0) return;
    NewValue = std::malloc(size);
    std::memcpy(NewValue, data, size);
}

// ---------------------------------------------------------------------------------------------
// Owned sub-objects

TAddMeshDataParams::TAddMeshDataParams() : MatrixStack(new TDMatrixStack()) {}
// A matrix stack comes from plain new and goes by delete; the lists below come from NewParamsList
// and go through FreeObject. Keep each pair together when adding a member.
TAddMeshDataParams::~TAddMeshDataParams() {
    delete MatrixStack;
}

TGetAABBParams::TGetAABBParams() : MatrixStack(new TDMatrixStack()) {}
TGetAABBParams::~TGetAABBParams() {
    delete MatrixStack;
}

TEnumTexturesParams::TEnumTexturesParams() : Items(NewParamsList<TObjectsList>()) {}
TEnumTexturesParams::~TEnumTexturesParams() {
    FreeObject(Items);
}

TSetMaterialsParams::TSetMaterialsParams() : Items(NewParamsList<TObjectsList>()) {}
TSetMaterialsParams::~TSetMaterialsParams() {
    FreeObject(Items);
}

TCopySurfaceContentParams::TCopySurfaceContentParams() : Items(NewParamsList<TObjectsList>()) {}
TCopySurfaceContentParams::~TCopySurfaceContentParams() {
    FreeObject(Items);
}

TGetTileSurfacesParams::TGetTileSurfacesParams() : Items(NewParamsList<TObjectsList>()) {}
TGetTileSurfacesParams::~TGetTileSurfacesParams() {
    FreeObject(Items);
}

TGetInsetsParams::TGetInsetsParams() : Insets(new TListOfWeakRefs()) {}
TGetInsetsParams::~TGetInsetsParams() {
    delete Insets;
}

// The three queries are made up front, so a receiver can call AddValue on any of them without
// creating it first.
TTileQuery::TTileQuery() : Angle(new TDoubleQuery()), Gap(new TIntegerQuery()), Offset(new TOffsetQuery()) {}
TTileQuery::~TTileQuery() {
    delete Angle;
    delete Gap;
    delete Offset;
}

TPickCellsParams::TPickCellsParams() : Items(NewParamsList<TBaseList>()) {}
TPickCellsParams::~TPickCellsParams() {
    FreeObject(Items);
}

// The blocks were allocated by AddCell and are freed here while Items can still be walked. Cells
// added without data have a null block, which free accepts.
TPickRowEdgeCells::~TPickRowEdgeCells() {
    for (int i = 0; i < Items->Count; ++i) {
        std::free(Items->GetData(i));
        // Leaves no freed address in the list for its own teardown to meet.
        Items->SetData(i, nullptr);
    }
}

// Stores the cell with a malloc copy of the data, so the caller may reuse its buffer for the next
// cell. The copy is released by the destructor above, hence malloc and not new.
int TPickRowEdgeCells::AddCell(TObject* cell, const void* data, std::size_t size) {
    void* block = nullptr;
    if (data && size > 0) {
        block = std::malloc(size);
        std::memcpy(block, data, size);
    }
    return Items->AddWithData(cell, block);
}

TCreateBoxFromTilesParams::TCreateBoxFromTilesParams() : Boxes(NewParamsList<TBoxesList>()) {}
TCreateBoxFromTilesParams::~TCreateBoxFromTilesParams() {
    FreeObject(Boxes);
}

// Whatever Image still points to goes with the record, so it must not be used after the record is
// gone.
TExtRenderImageReadyParams::~TExtRenderImageReadyParams() {
    FreeObject(Image);
}

// ---------------------------------------------------------------------------------------------
// Keyboard moves

void TKeyboardMoveParams::SetKey(int key, std::uint8_t shiftState) {
    ShiftState = shiftState;
    // Matches no index in the loop below, so a key that is not listed gives an all-zero Direction
    // and, with sign 0, a zero Step.
    int axis = -1;
    double sign = 0.0;
    switch (key) {
    case vkLeft: axis = 0, sign = -1.0; break;
    case vkRight: axis = 0, sign = 1.0; break;
    case vkDown: axis = 1, sign = -1.0; break;
    case vkUp: axis = 1, sign = 1.0; break;
    // Page Up goes down the third axis and Page Down goes up it.
    case vkPrior: axis = 2, sign = -1.0; break;
    case vkNext: axis = 2, sign = 1.0; break;
    default: break;
    }
    // Direction holds only the axis and stays positive; the sign goes into Step. The fourth
    // component is always 0, since axis is at most 2.
    for (int i = 0; i < 4; ++i)
        Direction[i] = i == axis ? 1.0 : 0.0;
    const bool shift = (shiftState & ssShift) != 0;
    const bool ctrl = (shiftState & ssCtrl) != 0;
    // Plain keys step 0.01, Shift 0.1, Ctrl 0.001 and both together 1. Left with Shift gives
    // Direction (1, 0, 0, 0) and Step -0.1.
    const double factor = shift && ctrl ? 1.0 : shift ? 0.1 : ctrl ? 0.001 : 0.01;
    Step = sign * factor;
}

// ---------------------------------------------------------------------------------------------
// Queries

void TDoubleQuery::AddValue(double x) {
    // Merges the answers of several objects. The first value is kept, and a different one later
    // only raises Mixed, which no later call lowers: 5, 5, 7 ends with Value 5 and Mixed set. Read
    // Value only when Handled is set.
    if (!Handled) {
        Value = x;
        Handled = true;
    } else if (x != Value) {
        // The comparison is exact, so values that differ by a rounding error count as mixed.
        Mixed = true;
    }
}

void TIntegerQuery::AddValue(std::int32_t n) {
    if (!Handled) {
        Value = n;
        Handled = true;
    } else if (n != Value) {
        Mixed = true;
    }
}

void TOffsetQuery::AddValue(const TOffsetValue& offset) {
    if (!Handled) {
        Value = offset;
        Handled = true;
    } else if (!SameValueAndFlag(offset, Value)) {
        // Whether two offsets agree is decided by SameValueAndFlag; as above, the first offset
        // stays in Value.
        Mixed = true;
    }
}

// ---------------------------------------------------------------------------------------------
// Material renaming rules

void TReplaceMaterialsParams::AddRules(const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        // Splits at the first arrow, so "a->b->c" maps "a" to "b->c". Spaces are not trimmed: "a
        // -> b" has the old name "a " with its trailing space. A text without an arrow is skipped.
        const std::size_t arrow = text.find("->");
        if (arrow == std::string::npos) continue;
        std::string oldName = text.substr(0, arrow);
        // Finds the place that keeps Rules sorted without regard to case; the exact search in
        // MapName relies on this order and on the same comparison.
        auto at =
            std::lower_bound(Rules.begin(), Rules.end(), oldName, [](const TRule& r, const std::string& n) {
                return CompareTextCI(r.OldName, n) < 0;
            });
        if (at != Rules.end() && CompareTextCI(at->OldName, oldName) == 0) continue; // the first rule wins
        // Added only after the duplicate test, so skipped rules leave no unused entry. "a->" is
        // valid and gives an empty replacement.
        Replacements.push_back(text.substr(arrow + 2));
        // The rule stores the index of the text just added, which stays right when Replacements
        // grows and moves its strings.
        Rules.insert(at, TRule{std::move(oldName), static_cast<int>(Replacements.size()) - 1});
    }
}

// Answers the replacement for the entire name, not just for the part that matched, and the name
// unchanged when no rule fits. Exact mode is a binary search for the full name; otherwise a rule
// fits when its old name occurs anywhere in the name. That scan does not stop at the first hit, so
// the last fitting rule in sorted order wins: with rules for "oak" and "red", the name "Red Oak"
// takes the one for "red".
std::string TReplaceMaterialsParams::MapName(const std::string& name, bool exact) const {
    if (Rules.empty()) return name;
    const TRule* found = nullptr;
    if (exact) {
        auto at =
            std::lower_bound(Rules.begin(), Rules.end(), name, [](const TRule& r, const std::string& n) {
                return CompareTextCI(r.OldName, n) < 0;
            });
        if (at != Rules.end() && CompareTextCI(at->OldName, name) == 0) found = &*at;
    } else {
        // An empty old name occurs nowhere.
        for (const TRule& rule : Rules)
            if (!rule.OldName.empty() && PosNoCase(rule.OldName, name) > 0) found = &rule;
    }
    return found ? Replacements[static_cast<std::size_t>(found->Replacement)] : name;
}

} // namespace foundation
