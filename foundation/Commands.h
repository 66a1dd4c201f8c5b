#pragma once
// Command codes (CommandCodes.h) and their parameter records (the print element records in
// PrintCommandParams.h).
//
// Work on the model is driven by numbered commands: a one-byte code and a parameters object. The
// sender makes the parameters with CreateCommandParams (or, for a few codes, a class of its own
// choice directly), fills them, calls ExecuteCommand(code, params) on a target, reads the results
// and frees the parameters. An object that acts on a command sets Handled; query parameters
// collect the answers of many objects.
//
// Ownership: every sub-object a parameters class "owns" is made by its constructor and freed by its
// destructor; handlers add to the owned lists but never free the parameters. Fields documented as
// references are neither made nor freed. Parameters cannot be copied by value (they own
// sub-objects); the classes that need copies have Assign.
#include "foundation/BaseClass.h"
#include "foundation/BaseLists.h"
#include "foundation/CommandCodes.h"
#include "foundation/ElementLink.h"
#include "foundation/VectorTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace geometry {
class TContours; // the outlines of the contour geometry subsystem
} // namespace geometry

namespace ui {
class TPropertyList; // the property list of the property panel
} // namespace ui

namespace catalogue {
// The parameters of cmCompute (catalogue/Compute.h): a TCommandParamsBase descendant carrying the
// TComputeList of calculation rows that the laid tile cells fill. The calculation makes them
// itself and owns them; the factory gives plain parameters for that code.
class TComputeList;
class TComputeParams;
} // namespace catalogue

namespace foundation {

class TAffineVectorList;
class TDMatrixStack;
class TListOfWeakRefs;
class TSettings;
// The tile source interface of catalogue tiles and pattern cells (the tiling subsystems define it).
class ITilePattern;
// The material tree of the property panel (foundation/MaterialTree.h).
class IMaterialTree;

// ---------------------------------------------------------------------------------------------
// The base of every parameters class

class TCommandParamsBase {
public:
    TCommandParamsBase() = default;
    TCommandParamsBase(const TCommandParamsBase&) = delete;
    TCommandParamsBase& operator=(const TCommandParamsBase&) = delete;
    virtual ~TCommandParamsBase() = default;

    // Set by an object that acted on the command (for queries: a first answer arrived).
    bool Handled = false;
    // Whether a selected group counts as a whole in the group selection tests of surfaces.
    bool GroupWide = false;

    // Copies Handled and GroupWide (every copy of parameters does).
    void AssignFlags(const TCommandParamsBase& source) {
        Handled = source.Handled;
        GroupWide = source.GroupWide;
    }
};

using TCommandParamsPtr = std::unique_ptr<TCommandParamsBase>;

// The parameters object of a code: the class of the code's table row for 1 to 138, a plain
// TCommandParamsBase for every other code. The caller owns it.
TCommandParamsPtr CreateCommandParams(int code);

// ---------------------------------------------------------------------------------------------
// Small value types shared by several parameters classes

// An anchor: a cell of a 3 x 3 grid, column in the low byte, row in the high byte; 255 in a byte
// leaves that axis unchanged.
inline constexpr std::uint8_t AlignmentUnchanged = 255;
constexpr std::uint16_t PackAlignment(std::uint8_t column, std::uint8_t row) {
    return static_cast<std::uint16_t>(column | (row << 8));
}
constexpr std::uint8_t AlignmentX(std::uint16_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}
constexpr std::uint8_t AlignmentY(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}
// The anchor of grid index i (0 to 8): column i mod 3, row i div 3.
constexpr std::uint16_t AlignmentOfGridIndex(int index) {
    return PackAlignment(static_cast<std::uint8_t>(index % 3), static_cast<std::uint8_t>(index / 3));
}

// An offset: a value and its kind (absolute or percent, as the design module's controls give it).
struct TOffsetValue {
    double Value = 0.0;
    std::uint8_t Kind = 0;
};
// Equal when both members are equal.
constexpr bool SameValueAndFlag(const TOffsetValue& a, const TOffsetValue& b) {
    return a.Value == b.Value && a.Kind == b.Kind;
}

// The code that finds a tile source's ITilePattern (installed by the tiling subsystem; nil gives
// no interface).
using TTilePatternQuery = ITilePattern* (*)(TObject* obj);
void SetTilePatternQuery(TTilePatternQuery query);
ITilePattern* QueryTilePattern(TObject* obj);
// Source caching of the row and tile parameters: nothing when obj is the current source;
// otherwise the cached interface is released, source := obj, and the interface of obj is cached
// (nil when it has none).
void SetTileSource(TObject*& source, ITilePattern*& cache, TObject* obj);

// ---------------------------------------------------------------------------------------------
// Parameters classes, in the order of their codes

class TCacheParams : public TCommandParamsBase {
public:
    std::int32_t Kind = 0;
    std::int32_t Value = 0;
};

class TMoveParams : public TCommandParamsBase {
public:
    std::int32_t Value = 0; // set by the sender
    // Filled by the controller's picking for the cursor position.
    TVec3d RayOrigin{};
    TVec3d RayDirection{};
    TVec3d HitPoint{};
    TVec3d HitNormal{};
    std::int32_t PickX = 0;       // the pointer's travel since the last pick of the same object (pixels)
    std::int32_t PickY = 0;       // the pointer's travel since the press (pixels)
    TObject* HitObject = nullptr; // the object under the pointer (reference)
    TObject* Camera = nullptr;    // the module's camera (reference)
    std::uint8_t Shift = 0;
    TBaseList* Objects = nullptr; // the moved or picked objects (reference; the sender's list)

    // Copies the move part (the list's items into this object's list, emptied first; without a
    // list of its own this object keeps none).
    void AssignMove(const TMoveParams& source);
};

class TAddRowParams : public TCommandParamsBase {
public:
    TObject* Source = nullptr;             // the tile or pattern the row is made of
    ITilePattern* TileSource = nullptr;    // its cached tile pattern interface
    std::int32_t Orientation = 0;          // as the orientation panel gives it
    double Gap = 0.0;                      // between tiles
    std::uint16_t Alignment = 0;           // the anchor of the row (PackAlignment)
    TOffsetValue Offset;                   // the row offset
    std::uint8_t NewArea = 0;              // lay the row into a new area
    std::int32_t RowCount = 0;             // 1 to 9 for the digit keys 1 to 9, 10 for 0, 1 for none
    std::uint8_t ShiftDown = 0;            // Shift was held down
    std::uint8_t AsInset = 0;              // the row goes in as an inset
    std::uint8_t DigitDown = 0;            // a digit key was held down
    std::uint8_t FromOrientationPanel = 0; // dragged from the tile orientation panel

    void SetSource(TObject* obj);
    // Copies source, orientation, gap, alignment, offset, new-area byte, row count, Shift byte,
    // AsInset and the base flags; the digit and orientation-panel bytes are not copied.
    void Assign(const TAddRowParams& source);
};

class TAddInsetParams : public TAddRowParams {
public:
    TAddInsetParams() { AsInset = 1; }
};

class TInsertRowParams : public TAddRowParams {
public:
    std::uint8_t Side = 0;      // the side of the insertion (code 62: left or right)
    std::uint8_t NoCutting = 0; // drag options
    std::uint8_t Vertical = 0;

    // The three option bytes, then the add-row part.
    void Assign(const TInsertRowParams& source);
};

class TSliceRowParams : public TInsertRowParams {
public:
    TSliceRowParams() = default;
    // Made from insert-row parameters: the first option byte, source, orientation, gap, alignment,
    // offset, new-area byte, row count and GroupWide; the rest stays clear.
    explicit TSliceRowParams(const TInsertRowParams& params);

    std::uint8_t Direction = 0; // set: the cut runs along the second axis
};

class TDragRowParams : public TMoveParams {
public:
    TDragRowParams();
    ~TDragRowParams() override;

    std::uint8_t Drop = 0;             // clear while previewing
    std::uint8_t CtrlDown = 0;         // the Ctrl key state
    std::uint8_t Reapply = 0;          // the third byte
    TInsertRowParams* Inner = nullptr; // the inner insert-row parameters (owned)
    std::int32_t GroupKind = 0;        // the group kind of the surface that took the drop

    // Copies the drop, Ctrl and third bytes, the inner parameters, the result, the move part and
    // finally the base flags.
    void Assign(const TDragRowParams& source);
};

class TInsertTileParams : public TCommandParamsBase {
public:
    TObject* Source = nullptr; // the tile to insert
    std::uint8_t Direction = 0;
    ITilePattern* TileSource = nullptr;
    std::int32_t Orientation = 0;

    void SetSource(TObject* obj);
};

class TChangeAllTilesParams : public TInsertTileParams {
public:
    // The patterns in use: collected by the sender with code 29 before the command (reference).
    std::vector<ITilePattern*>* Patterns = nullptr;
};

class TAlignParams : public TCommandParamsBase {
public:
    std::uint16_t Alignment = 0xFFFF; // both axes unchanged
};

class TSetTileAngleParams : public TCommandParamsBase {
public:
    double Angle = 0.0;
    std::int32_t Value = 0; // passed on from the command the design module received
};

class TGetTilesParams : public TCommandParamsBase {
public:
    TBaseList* Tiles = nullptr; // receives the tiles (reference; the sender's list)
    std::uint8_t SingleTiles = 0;
    std::uint8_t SelectedOnly = 0; // limits the collection to selected cells
};

class TGetPatternsParams : public TCommandParamsBase {
public:
    std::vector<ITilePattern*>* Patterns = nullptr; // receives the patterns (reference)
};

class TGetPropertiesParams : public TCommandParamsBase {
public:
    ui::TPropertyList* PropertyList = nullptr; // the property list to fill
};

// The resulting values of a property edit: each item's data is the address of one object's value.
// Never tracked. AddValue does nothing here; the property kinds' lists compare the values.
class TValuesList : public TBaseList {
public:
    bool Differ = false;
    void InitTracking(TObject* owner) override;
    virtual void AddValue(void* address);
};

class TSetPropertyParams;
// The class reference of a set-property parameters class: its virtual constructor.
using TSetPropertyParamsClass = TSetPropertyParams* (*)();
template <class T>
TSetPropertyParams* NewSetPropertyParams() {
    return new T();
}

class TSetPropertyParams : public TCommandParamsBase {
public:
    ~TSetPropertyParams() override;

    ui::TPropertyList* PropertyList = nullptr;
    std::int32_t Index = 0;
    std::uint8_t Relative = 0;
    void* NewValue = nullptr;      // owned memory block (8 bytes for a number, 24 for a vector)
    std::uint8_t Status = 0;       // 0 cancelled, 1 changing, 2 finished
    TValuesList* Values = nullptr; // owned

    // Replaces NewValue by a copy of the bytes (nil / 0 frees it).
    void SetNewValue(const void* data, std::size_t size);
    void AddValue(void* address) {
        if (Values) Values->AddValue(address);
    }
};

class TSetSizePropertyParams : public TSetPropertyParams {
public:
    std::int32_t LockMask = 0;
};

class TSetDoubleAlignedPropertyParams : public TSetPropertyParams {
public:
    bool AlignedFlag = false;
    std::uint8_t AlignedState = 0;
    std::uint8_t SideState = 0;
    std::int32_t Side = 0;
};

class TSetDoubleLockedPropertyParams : public TSetPropertyParams {
public:
    bool Locked = false;
    std::uint8_t LockedState = 0;
};

class TSetStringListPropertyParams : public TSetPropertyParams {
public:
    std::vector<std::string> Strings;
};

// The record of the room shape commands (its fields are the room model's).
class TBoxShapeParams : public TSetPropertyParams {
public:
    std::int32_t ParamIndex = 0;
    std::uint8_t EditKind = 0; // 2: the final edit
    const TBaseClass* ShapeClass = nullptr;
    TSettings* Settings = nullptr;
};

class TVectorParams : public TCommandParamsBase {
public:
    TVec3d Vector{};
};

class TAddMeshDataParams : public TCommandParamsBase {
public:
    TAddMeshDataParams();
    ~TAddMeshDataParams() override;
    TObject* MaterialMeshes = nullptr;    // of the asking mesh object (reference)
    TDMatrixStack* MatrixStack = nullptr; // owned
};

class TGetAABBParams : public TCommandParamsBase {
public:
    TGetAABBParams();
    ~TGetAABBParams() override;
    TBox3d Box = EmptyBox3d;
    TDMatrixStack* MatrixStack = nullptr; // owned
};

class TWriteCommandBase : public TCommandParamsBase {
public:
    std::int32_t Value = 0;
};

class TEnumTexturesParams : public TWriteCommandBase {
public:
    TEnumTexturesParams();
    ~TEnumTexturesParams() override;
    TObjectsList* Items = nullptr; // owned: collects the textures or materials
    std::uint8_t SelectedOnly = 0;
    // Set: an object that answered goes on to its base (and so to its children) as well.
    std::uint8_t AskBase = 0;
};

class TCurrentTileParams : public TCommandParamsBase {
public:
    TObject* Tile = nullptr;
};
class TTileOrientationParams : public TCommandParamsBase {
public:
    std::int32_t Orientation = 0;
};
class TIsTileUsedParams : public TCommandParamsBase {
public:
    TObject* Tile = nullptr; // the tile to look for; Handled answers whether it is used
};
class TSwitchModuleParams : public TCommandParamsBase {
public:
    std::int32_t Module = 0;
    // The class of the module to switch to (the project makes the module when it is missing).
    const TBaseClass* ModuleClass = nullptr;
};
class TAddMeshParams : public TCommandParamsBase {
public:
    TObject* Source = nullptr; // the source of the mesh to add
};
class TSetViewParams : public TCommandParamsBase {
public:
    std::int32_t View = 0; // the number of the view preset
};
class TZoomToParams : public TCommandParamsBase {
public:
    TObject* Target = nullptr; // the print element to zoom to
};
class TTileTrimParams : public TCommandParamsBase {
public:
    TObject* Target = nullptr; // the object the trimming works with
};
class TSetCurrentSheetParams : public TCommandParamsBase {
public:
    std::int32_t Sheet = 0;
};

class TFlatViewParams : public TCommandParamsBase {
public:
    std::uint8_t Flag = 0;
    std::int32_t Value = 0;
};

class TGetMaterialsParams : public TCommandParamsBase {
public:
    QWidget* TreeControl = nullptr; // the material tree control to fill
    std::int32_t Value = 0;
    TNotifyEvent Callback;
    TObject* Materials = nullptr; // the materials object that asks
    // The same tree as the model sees it (foundation/MaterialTree.h), and the handler the nodes an
    // object adds take for their picks.
    IMaterialTree* Tree = nullptr;
    std::function<void(IMaterialTree* subtree)> OnMaterialChanged;
};

class TSetMaterialsParams : public TCommandParamsBase {
public:
    TSetMaterialsParams();
    ~TSetMaterialsParams() override;
    TObjectsList* Items = nullptr; // owned list: the objects that take the material (not owned)
    std::int32_t Value = 0;
    std::string MaterialName; // the material they take
};

// Windows virtual-key codes of the keys the keyboard move knows.
inline constexpr int vkPrior = 0x21; // Page Up
inline constexpr int vkNext = 0x22;  // Page Down
inline constexpr int vkLeft = 0x25;
inline constexpr int vkUp = 0x26;
inline constexpr int vkRight = 0x27;
inline constexpr int vkDown = 0x28;
// Shift state bits of the keyboard move.
inline constexpr std::uint8_t ssShift = 1;
inline constexpr std::uint8_t ssCtrl = 4;

class TKeyboardMoveParams : public TCommandParamsBase {
public:
    std::uint8_t MoveCode = 0;   // the move command the keys drive
    std::uint8_t ShiftState = 0; // ssShift, ssCtrl
    double Direction[4] = {0, 0, 0, 0};
    double Step = 0.0;
    TObject* Camera = nullptr;

    // Sets ShiftState, Direction and Step for a key (a virtual-key code): (1,0,0,0) for left and
    // right, (0,1,0,0) for up and down, (0,0,1,0) for Page Up and Page Down, zero for other keys;
    // the step is -1 for left, down and Page Up, +1 for right, up and Page Down (0 for other keys),
    // times 0.01, 0.001 with Ctrl, 0.1 with Shift, 1.0 with both.
    void SetKey(int key, std::uint8_t shiftState);
};

class TCopySurfaceContentParams : public TCommandParamsBase {
public:
    TCopySurfaceContentParams();
    ~TCopySurfaceContentParams() override;
    TObject* Surface = nullptr;    // the surface whose set of rows is pasted (reference)
    TObjectsList* Items = nullptr; // owned
};

class TGetTileSurfacesParams : public TCommandParamsBase {
public:
    TGetTileSurfacesParams();
    ~TGetTileSurfacesParams() override;
    TObjectsList* Items = nullptr; // owned: receives the surfaces
};

class TGetInsetsParams : public TCommandParamsBase {
public:
    TGetInsetsParams();
    ~TGetInsetsParams() override;
    // Owned until taken over: the copy command keeps the list and clears the field (TakeInsets).
    TListOfWeakRefs* Insets = nullptr;
    TListOfWeakRefs* TakeInsets() { return std::exchange(Insets, nullptr); }
};

class TPasteInsetsParams : public TCommandParamsBase {
public:
    TListOfWeakRefs* Insets = nullptr; // the list the copy command kept (reference)
};

class TApplyRowOffsetParams : public TCommandParamsBase {
public:
    TOffsetValue Offset;
};

class TTilePatternParams : public TCommandParamsBase {
public:
    std::int32_t Value1 = 0;
    std::int32_t Value2 = 0;
};

class TAppendNichesParams : public TCommandParamsBase {
public:
    TObject* Box = nullptr;                // the box whose niches answer (reference)
    TAffineVectorList* Vertices = nullptr; // receives the niches' vertices (reference)
};

class TCameraTurnParams : public TCommandParamsBase {
public:
    float DX = 0.0f;
    float DY = 0.0f;
    std::uint8_t Shift = 0;
};

class TPaperParams : public TCommandParamsBase {
public:
    std::int32_t Mask = 0;      // bit 0: the orientation
    std::int32_t Direction = 0; // 1: the sheet takes the orientation; 0: it reports it
    std::int32_t Orientation = 0;
};

class TNewSnapshotParams : public TCommandParamsBase {
public:
    std::int32_t Kind = 0;   // result: the print element kind (10 for a snapshot)
    std::int32_t Number = 0; // result: the number in the scene's snapshot list
    TObject* Camera = nullptr;
};

class TModifySnapshotParams : public TCommandParamsBase {
public:
    std::int32_t Ratio = 0;  // 0 equal sides, 1 two thirds, 2 three quarters; -1 answered: other
    std::int32_t Action = 0; // 1 sets the ratio, 3 copies Snapshot into the numbered one, 4 deletes
    double Frame[6] = {0, 0, 0, 0, 0, 0};
    TObject* Snapshot = nullptr;
    std::int32_t Number = 0;
    std::uint8_t Zoom = 0;
    double Focus = 0.0;
};

class TModifyZOffsetParams : public TCommandParamsBase {
public:
    std::int32_t Direction = 0; // 1 sets, 0 queries
    std::int32_t CameraValue1 = 0;
    std::int32_t CameraValue2 = 0;
    std::int32_t Answer1 = 0;
    std::int32_t Answer2 = 0;
    double CameraValue = 0.0; // the near distance to set; in an answer the current one
    // The zoom form's picture, a render::TBitmap of the form's size, into which the answering
    // scheme image draws its side view; nil for none.
    void* Bitmap = nullptr;
    double Frame[6] = {0, 0, 0, 0, 0, 0}; // the answering image's screen rectangle
    double Lower = 0.0, Upper = 0.0;      // in an answer: the range of the near distance
};

class TModifyPrintObjectParams : public TCommandParamsBase {
public:
    const TBaseClass* ElementClass = nullptr;
    TElementLink Element;
    std::int32_t Operation = 0; // 0 check box set, 1 cleared, 2 recount the sheet's totals
    std::string Description;
};

class TGetAffectingObjectsParams : public TCommandParamsBase {
public:
    TObject* Box = nullptr;                  // the box of the asking surface
    TObject* Surface = nullptr;              // the asking surface
    geometry::TContours* Contours = nullptr; // reference: each affecting object merges into it
    TBox3d Bounds{};                         // in the surface's coordinates
    std::uint8_t Option1 = 0;
    std::uint8_t Option2 = 0;
};

class TAddAABBParams : public TCommandParamsBase {
public:
    TBox3d Box = EmptyBox3d;       // receives the union of the answering objects' boxes
    TMat4d Matrix = IdentityMat4d; // identity when the sender has none
    std::uint8_t Which = 0;        // which of the two box queries answers
};

class TSliceTileParams : public TCommandParamsBase {
public:
    TVec3d Point{};
    TVec3d Direction{};
    double Spacing = 0.0;
    // Direction (0, 1, 0) when the slice-row parameters' direction byte is set, (1, 0, 0) otherwise.
    void SetDirectionFrom(const TSliceRowParams& params);
};

class TReplaceTileParams : public TCommandParamsBase {
public:
    std::int32_t Row = 0;
    std::int32_t Cell = 0;
    ITilePattern* Tile = nullptr;
};

inline constexpr int CameraFlyShift = 0x100;
inline constexpr int CameraFlyCtrl = 0x200;
class TCameraFlyParams : public TCommandParamsBase {
public:
    std::int32_t Key = 0; // with 0x100 added for Shift and 0x200 for Ctrl
};

// ---------------------------------------------------------------------------------------------
// Queries: the first answer is kept; a later one that differs sets Mixed.

class TQuery : public TCommandParamsBase {
public:
    bool Mixed = false;
};

class TDoubleQuery : public TQuery {
public:
    double Value = 0.0;
    void AddValue(double x);
};

class TIntegerQuery : public TQuery {
public:
    std::int32_t Value = 0;
    void AddValue(std::int32_t n);
};

class TOffsetQuery : public TQuery {
public:
    TOffsetValue Value;
    void AddValue(const TOffsetValue& offset);
};

class TTileQuery : public TCommandParamsBase {
public:
    TTileQuery();
    ~TTileQuery() override;
    TDoubleQuery* Angle = nullptr;  // owned
    TIntegerQuery* Gap = nullptr;   // owned
    TOffsetQuery* Offset = nullptr; // owned
};

// ---------------------------------------------------------------------------------------------
// Cells, boxes, settings and the remaining records

class TPickCellsParams : public TCommandParamsBase {
public:
    TPickCellsParams();
    ~TPickCellsParams() override;
    TBaseList* Items = nullptr; // owned: receives the cells
};

class TPickRowEdgeCells : public TPickCellsParams {
public:
    ~TPickRowEdgeCells() override;
    TBox3d Rect{}; // the edge data of the row
    TMat4d Frame = IdentityMat4d;
    // Adds a cell with a copy of its data block (freed with the parameters).
    int AddCell(TObject* cell, const void* data, std::size_t size);
};

class TSetSnapshotFocusParams : public TCommandParamsBase {
public:
    double Focus = 0.0;  // 50 to 400
    double Factor = 0.0; // a snapshot multiplies its focus by it when it is not 0
};

// An owning, never tracked list of boxes.
class TBoxesList : public TSimpleOwnList {};

// The render flag word of the frame (code 121). The factory gives plain parameters for the code,
// which handlers ignore; the project makes these itself.
class TRenderFlagsParams : public TCommandParamsBase {
public:
    TRenderFlagsParams() = default;
    explicit TRenderFlagsParams(std::uint32_t flags) : Flags(flags) {}
    std::uint32_t Flags = 0;
};

class TCreateBoxFromTilesParams : public TCommandParamsBase {
public:
    TCreateBoxFromTilesParams();
    ~TCreateBoxFromTilesParams() override;
    std::int32_t Value = 0;
    TBoxesList* Boxes = nullptr; // owned: receives the boxes made
    double Height = 0.0;         // metres: the height the user gave the box
};

class TStateParams : public TCommandParamsBase {
public:
    std::int32_t Direction = 0; // 0 read, 1 write
    TSettings* Settings = nullptr;
};

class TUpdateBoxShapeParams : public TCommandParamsBase {
public:
    TObject* Sender = nullptr; // the scene object that asks
};

class TExtRenderImageReadyParams : public TCommandParamsBase {
public:
    ~TExtRenderImageReadyParams() override;
    TObject* Image = nullptr; // owned
    std::int32_t Value = 0;
};

class TCheckHiddenParams : public TCommandParamsBase {
public:
    std::vector<std::uint32_t> IDs; // receives the IDs of the mesh objects that answer
    TVec3d ViewPoint{};
    std::int32_t Value = 0;
};

// ---------------------------------------------------------------------------------------------
// Material renaming rules (code 134)

class TReplaceMaterialsParams : public TCommandParamsBase {
public:
    struct TRule {
        std::string OldName;
        int Replacement; // index into Replacements
    };
    // Sorted by old name without regard to case; one rule per old name.
    std::vector<TRule> Rules;
    std::vector<std::string> Replacements;
    std::uint8_t Flag = 0;
    TObject* ProjectMaterials = nullptr;

    // Texts "old->new" (split at the first "->", blanks kept); the first rule for a name wins;
    // texts without "->" are ignored.
    void AddRules(const std::vector<std::string>& texts);
    // The replacement of a name: Exact compares the whole name; otherwise the last rule in sorted
    // order whose old name occurs inside the name. The name itself when no rule applies.
    std::string MapName(const std::string& name, bool exact) const;
};

} // namespace foundation

// The print element records come last: their header includes this one.
#include "foundation/PrintCommandParams.h"
