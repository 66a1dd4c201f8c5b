// Command codes, the parameters factory, queries, copy rules, print element bookkeeping and the
// material renaming rules.
#include "foundation/Commands.h"

#include "foundation/BaseLists.h"
#include "foundation/Cp1251.h"
#include "foundation/MatrixStack.h"
#include "foundation/WeakRefs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <typeindex>
#include <vector>

using namespace foundation;

namespace {

// Pins down the parameter objects that go with numeric command codes: which class the factory
// makes for a code, what a fresh object holds, how it gathers answers and how one is copied into
// another. Many of the tests run a table of cases through the same calls and compare each outcome
// with the expected one. The copy tests share a fixture that installs a fake tile pattern query,
// which counts its calls, and removes it afterwards. Other tests check who frees a list, how print
// items and placements are looked up, and how material names are mapped. The empty class below
// exists to be a distinct type that the fake query and the class lookups can recognise.
class TTestTile : public TBaseObject {};

// Which class the factory must make for each code (every code not listed: the base class).
std::map<int, std::type_index> ExpectedFactoryClasses() {
    std::map<int, std::type_index> m;
    // std::type_index has no default constructor, so operator[] on this map would not compile;
    // insert_or_assign avoids that. If a code is listed twice, the later class wins.
    auto set = [&m](std::initializer_list<int> codes, std::type_index t) {
        for (int c : codes)
            m.insert_or_assign(c, t);
    };
    set({1}, typeid(TCacheParams));
    // Both ends belong to the range, so 19 consecutive codes share the move class.
    for (int c = 2; c <= 20; ++c)
        set({c}, typeid(TMoveParams));
    set({21}, typeid(TAddRowParams));
    set({22, 23}, typeid(TAlignParams));
    set({24}, typeid(TSetTileAngleParams));
    set({28}, typeid(TGetTilesParams));
    set({29}, typeid(TGetPatternsParams));
    set({31}, typeid(TGetPropertiesParams));
    set({35, 38, 39}, typeid(TVectorParams));
    set({37, 46, 47, 56}, typeid(TBoxShapeParams));
    set({40}, typeid(TAddMeshDataParams));
    set({41, 42}, typeid(TGetAABBParams));
    set({43, 44, 45}, typeid(TEnumTexturesParams));
    set({48, 49, 73}, typeid(TCurrentTileParams));
    set({50}, typeid(TTileOrientationParams));
    set({52}, typeid(TIsTileUsedParams));
    set({53}, typeid(TFlatViewParams));
    set({55}, typeid(TSwitchModuleParams));
    set({57}, typeid(TAddMeshParams));
    set({58}, typeid(TSetViewParams));
    set({61, 62}, typeid(TInsertRowParams));
    set({63, 65}, typeid(TInsertTileParams));
    set({66}, typeid(TChangeAllTilesParams));
    set({74}, typeid(TKeyboardMoveParams));
    set({76}, typeid(TCopySurfaceContentParams));
    set({77}, typeid(TGetTileSurfacesParams));
    set({78}, typeid(TApplyRowOffsetParams));
    set({81}, typeid(TGetAffectingObjectsParams));
    set({84}, typeid(TTileQuery));
    set({86, 87}, typeid(TSetCurrentSheetParams));
    set({88, 89}, typeid(TPrintItemsParams));
    set({90}, typeid(TModifyPrintObjectParams));
    set({91}, typeid(TInitPrintObjectParams));
    set({93}, typeid(TCameraFlyParams));
    set({94}, typeid(TCameraTurnParams));
    set({95}, typeid(TModifyZOffsetParams));
    set({96}, typeid(TPaperParams));
    set({100}, typeid(TNewSnapshotParams));
    set({101}, typeid(TModifySnapshotParams));
    set({102}, typeid(TZoomToParams));
    set({105}, typeid(TTilePatternParams));
    set({107}, typeid(TTileTrimParams));
    set({108}, typeid(TAppendNichesParams));
    set({110}, typeid(TAddAABBParams));
    set({111, 116, 117, 118}, typeid(TDragRowParams));
    set({122}, typeid(TCreateBoxFromTilesParams));
    set({127}, typeid(TExtRenderImageReadyParams));
    set({128}, typeid(TCheckHiddenParams));
    set({129}, typeid(TAddInsetParams));
    set({137}, typeid(TGetInsetsParams));
    set({138}, typeid(TPasteInsetsParams));
    return m;
}

} // namespace

TEST(CommandParams, FactoryMakesTheClassOfEveryCode) {
    const auto expected = ExpectedFactoryClasses();
    std::vector<int> codes;
    // Walks the whole range without gaps, so a code absent from the table is still checked,
    // against the base class.
    for (int c = 0; c <= 139; ++c)
        codes.push_back(c);
    // Two samples well past the contiguous range: the factory must still return a base object for
    // them, not null.
    codes.push_back(200);
    codes.push_back(255);
    for (int code : codes) {
        TCommandParamsPtr p = CreateCommandParams(code);
        // Must stop the test here, because typeid(*p) below dereferences the pointer.
        ASSERT_NE(p, nullptr) << code;
        auto it = expected.find(code);
        const std::type_index want =
            it == expected.end() ? std::type_index(typeid(TCommandParamsBase)) : it->second;
        // typeid compares the exact dynamic type. A class derived from the wanted one would pass a
        // dynamic_cast but fails here.
        EXPECT_EQ(std::type_index(typeid(*p)), want) << "code " << code;
        // Fresh parameters start unanswered and not group-wide, whatever their class; the query
        // and copy tests rely on that starting state.
        EXPECT_FALSE(p->Handled) << code;
        EXPECT_FALSE(p->GroupWide) << code;
    }
    // The codes whose senders make their own class get plain parameters from the factory.
    for (int code : {68, 80, 113, 114, 115, 119, 120, 121, 123, 126, 132, 134})
        EXPECT_EQ(std::type_index(typeid(*CreateCommandParams(code))),
                  std::type_index(typeid(TCommandParamsBase)));
}

// CommandName gives an empty string, not an error, for a code without a name.
TEST(CommandParams, NamesOfCodes) {
    EXPECT_EQ(CommandName(cmCache), "cmCache");
    EXPECT_EQ(CommandName(80), "cmCompute");
    EXPECT_EQ(CommandName(138), "cmPasteInsets");
    EXPECT_EQ(CommandName(119), "cmPickRowEdgeCells");
    // The render flags code has a constant but no name of its own.
    EXPECT_EQ(cmRenderFlags, 121);
    EXPECT_EQ(CommandName(cmRenderFlags), "");
    EXPECT_EQ(TRenderFlagsParams(0x30).Flags, 0x30u);
    for (int code : {0,  11,  20,  26,  32,  36,  51,  60,  69,  72,  75, 79,
                     92, 103, 106, 109, 116, 121, 124, 133, 135, 139, 255})
        EXPECT_EQ(CommandName(code), "") << code;
    // Counts the names over the full byte range. Naming a new code therefore means raising the
    // total below and, if the code is in the list above, taking it out there.
    int named = 0;
    for (int code = 0; code <= 255; ++code)
        named += CommandName(code).empty() ? 0 : 1;
    EXPECT_EQ(named, 95);
}

TEST(CommandParams, ConstructorDefaultsAndOwnedParts) {
    // Both bytes are 0xFF, so the X and the Y part each read as 255, the "unchanged" value that
    // the Alignment test checks.
    EXPECT_EQ(TAlignParams().Alignment, 0xFFFF);
    // An inset starts with the flag set and a plain row with it clear, so the two classes must not
    // share one default.
    EXPECT_EQ(TAddInsetParams().AsInset, 1);
    EXPECT_EQ(TAddRowParams().AsInset, 0);

    TGetAABBParams aabb;
    // The box starts inside out, min at 1e9 and max at -1e9, so that the first point taken in by
    // min and max replaces both. A point at x = 5 would give min 5 and max 5.
    EXPECT_EQ(aabb.Box.min.x, 1e9);
    EXPECT_EQ(aabb.Box.max.z, -1e9);
    ASSERT_NE(aabb.MatrixStack, nullptr);
    // The stack is created by the constructor and already has one level, so a caller need not push
    // before using it.
    EXPECT_EQ(aabb.MatrixStack->Depth(), 1);
    TAddMeshDataParams mesh;
    ASSERT_NE(mesh.MatrixStack, nullptr);
    TAddAABBParams add;
    EXPECT_EQ(add.Box.min.y, 1e9);
    // The two sampled elements, 1 on the diagonal and 0 off it, are what an identity matrix holds
    // there.
    EXPECT_EQ(add.Matrix[0][0], 1.0);
    EXPECT_EQ(add.Matrix[3][0], 0.0);

    // Owned lists are never tracked: adding to them reports nothing and they draw no ID.
    TEnumTexturesParams textures;
    ASSERT_NE(textures.Items, nullptr);
    EXPECT_FALSE(textures.Items->Tracked);
    EXPECT_EQ(textures.Items->ID, 0u);
    EXPECT_EQ(textures.SelectedOnly, 0);
    EXPECT_EQ(textures.AskBase, 0); // an answering object stops unless asked to go on
    TCreateBoxFromTilesParams boxes;
    // The list is named as owner here and receives the box through Add on the next line; the two
    // steps together must leave one entry, not two.
    auto* box = TBaseObject::New<TTestTile>(boxes.Boxes);
    boxes.Boxes->Add(box);
    EXPECT_EQ(boxes.Boxes->Count, 1);
    EXPECT_EQ(box->Owner, boxes.Boxes); // freed with the parameters (LeakSanitizer checks)

    TTileQuery query;
    // The three nested queries are made by the constructor, so a sender can use them without
    // creating them.
    ASSERT_TRUE(query.Angle && query.Gap && query.Offset);
    EXPECT_FALSE(query.Angle->Handled);

    // The image of a render-ready notice and the edge-cell data blocks are freed with them.
    auto* image = new TExtRenderImageReadyParams();
    // Made without an owner, so the parameters are the only thing left to free it.
    image->Image = TBaseObject::New<TTestTile>(nullptr);
    delete image;
    TPickRowEdgeCells edges;
    const double data[3] = {1, 2, 3};
    TTestTile cell;
    // data is an array here, not a pointer, so sizeof covers all three doubles.
    edges.AddCell(&cell, data, sizeof data);
    EXPECT_EQ(std::memcmp(edges.Items->GetData(0), data, sizeof data), 0);

    TSetPropertyParams set;
    const double v = 2.5;
    // The value goes in as an untyped pointer with a byte count, so whoever reads NewValue must
    // cast it to the type that was written, here double.
    set.SetNewValue(&v, sizeof v);
    EXPECT_EQ(*static_cast<double*>(set.NewValue), 2.5);
    set.Values = TBaseObject::New<TValuesList>(nullptr);
    EXPECT_FALSE(set.Values->Tracked);
    // The "class" is a pointer to a maker function, one instance of the template per parameter
    // type. Calling it returns a new heap object that the caller owns, hence the unique_ptr.
    TSetPropertyParamsClass cls = &NewSetPropertyParams<TSetSizePropertyParams>;
    std::unique_ptr<TSetPropertyParams> made(cls());
    EXPECT_NE(dynamic_cast<TSetSizePropertyParams*>(made.get()), nullptr);
}

TEST(CommandParams, InsetsListIsTakenOver) {
    TTestTile* inset = TBaseObject::New<TTestTile>(nullptr);
    TListOfWeakRefs* kept = nullptr;
    {
        // The inner scope destroys p before the list is used again, which proves that the list
        // outlives the parameters it came from.
        TGetInsetsParams p;
        p.Insets->AddWeakRef(inset);
        // Hands the list to the caller and clears the field, so the destructor of p has nothing
        // left to free.
        kept = p.TakeInsets();
        EXPECT_EQ(p.Insets, nullptr);
    }
    ASSERT_EQ(kept->Count(), 1);
    EXPECT_EQ(kept->GetRef(0)->Get(), inset);
    TPasteInsetsParams paste;
    paste.Insets = kept;
    // Freeing the object clears the weak reference but leaves its slot, so index 0 stays valid and
    // Get returns null.
    FreeObject(inset);
    EXPECT_EQ(paste.Insets->GetRef(0)->Get(), nullptr);
    // The paste parameters only borrow the list: it is deleted here while they are still alive,
    // and a second delete in their destructor would be a double free.
    delete kept;
}

TEST(CommandParams, Alignment) {
    // X goes in the low byte and Y in the high byte: 1 + 2 * 256 = 0x0201.
    EXPECT_EQ(PackAlignment(1, 2), 0x0201);
    EXPECT_EQ(AlignmentX(0x0201), 1);
    EXPECT_EQ(AlignmentY(0x0201), 2);
    EXPECT_EQ(AlignmentX(0xFFFF), AlignmentUnchanged);
    EXPECT_EQ(AlignmentY(0xFFFF), 255);
    // Grid index i: column i mod 3, row i div 3.
    for (int i = 0; i < 9; ++i) {
        // Index 5, for example, gives column 2 and row 1.
        EXPECT_EQ(AlignmentX(AlignmentOfGridIndex(i)), i % 3);
        EXPECT_EQ(AlignmentY(AlignmentOfGridIndex(i)), i / 3);
    }
}

// The first answer sets Value and Handled. A later answer that differs sets Mixed and leaves Value
// as it was.
TEST(CommandParams, QueriesKeepTheFirstAnswerAndMarkMixed) {
    struct TCase {
        std::vector<double> answers;
        bool handled, mixed;
        double value;
    };
    // The last case shows that Mixed is sticky: after 3, 2, 3 the final answer equals the first,
    // yet the query stays mixed.
    const TCase cases[] = {
        {{}, false, false, 0.0},
        {{2.0}, true, false, 2.0},
        {{2.0, 2.0}, true, false, 2.0},
        {{2.0, 2.0, 3.0}, true, true, 2.0},
        {{3.0, 2.0, 3.0}, true, true, 3.0},
    };
    for (const TCase& c : cases) {
        // New queries for each case, since Handled, Mixed and Value would otherwise carry over
        // from the one before.
        TDoubleQuery d;
        TIntegerQuery n;
        for (double a : c.answers) {
            d.AddValue(a);
            // The answers are whole numbers, so the cast loses nothing and both query types must
            // agree.
            n.AddValue(static_cast<std::int32_t>(a));
        }
        EXPECT_EQ(d.Handled, c.handled);
        EXPECT_EQ(d.Mixed, c.mixed);
        EXPECT_EQ(d.Value, c.value);
        EXPECT_EQ(n.Handled, c.handled);
        EXPECT_EQ(n.Mixed, c.mixed);
        EXPECT_EQ(n.Value, static_cast<std::int32_t>(c.value));
    }
    // Offsets differ by value or by kind.
    TOffsetQuery o;
    o.AddValue({0.5, 1});
    o.AddValue({0.5, 1});
    EXPECT_TRUE(o.Handled);
    EXPECT_FALSE(o.Mixed);
    // Same value but another kind: this alone makes the query mixed, and the kept answer still has
    // kind 1.
    o.AddValue({0.5, 0});
    EXPECT_TRUE(o.Mixed);
    EXPECT_EQ(o.Value.Kind, 1);
    EXPECT_TRUE(SameValueAndFlag({1.0, 2}, {1.0, 2}));
    EXPECT_FALSE(SameValueAndFlag({1.0, 2}, {1.0, 3}));
    EXPECT_FALSE(SameValueAndFlag({1.0, 2}, {1.5, 2}));
}

namespace {

// A tile pattern stand-in: the query answers for TTestTile objects only.
class TFakePatterns {
public:
    static inline int queries = 0;
    // Only the address of this byte matters. It stands in for a non-null interface pointer, so
    // tests may compare the result with null but must not call through it.
    static inline char pattern = 0;
    static ITilePattern* Query(TObject* obj) {
        // Counted before the type check, so lookups that end in null count too.
        ++queries;
        return dynamic_cast<TTestTile*>(obj) ? reinterpret_cast<ITilePattern*>(&pattern) : nullptr;
    }
};

class CommandCopies : public ::testing::Test {
protected:
    void SetUp() override {
        SetTilePatternQuery(&TFakePatterns::Query);
        // The counter is static and survives from test to test; without the reset the exact counts
        // in SourceCaching would depend on which tests ran before.
        TFakePatterns::queries = 0;
    }
    // Takes the fake out again so that tests outside this fixture do not run with it.
    void TearDown() override { SetTilePatternQuery(nullptr); }

    // Gives the fields values that can be told from those of an untouched object, so a field
    // skipped by a copy shows up. A new field needs a line here and a row in the table of
    // RowParametersCopyRules.
    static void Fill(TInsertRowParams& p, TObject* source) {
        // Goes through the setter, not the field, because the setter also fills TileSource from
        // the pattern query.
        p.SetSource(source);
        p.Orientation = 3;
        p.Gap = 0.002;
        p.Alignment = PackAlignment(2, 0);
        p.Offset = {0.25, 1};
        p.NewArea = 1;
        p.RowCount = 7;
        p.ShiftDown = 1;
        p.AsInset = 1;
        p.DigitDown = 1;
        p.FromOrientationPanel = 1;
        p.Side = 1;
        p.NoCutting = 1;
        p.Vertical = 1;
        p.Handled = true;
        p.GroupWide = true;
    }

    TTestTile tile;
};

} // namespace

// SetSource runs the query when the source changes and keeps the result in TileSource. The call
// counter tells a kept result from a repeated lookup.
TEST_F(CommandCopies, SourceCaching) {
    TAddRowParams p;
    p.SetSource(&tile);
    EXPECT_EQ(p.Source, &tile);
    EXPECT_NE(p.TileSource, nullptr);
    EXPECT_EQ(TFakePatterns::queries, 1);
    p.SetSource(&tile); // the current source: nothing
    EXPECT_EQ(TFakePatterns::queries, 1);
    // Not a TTestTile, so the fake answers null; TileSource must then be cleared and not keep the
    // interface of the previous source.
    TBaseObject other;
    p.SetSource(&other); // no pattern interface
    EXPECT_EQ(p.Source, &other);
    EXPECT_EQ(p.TileSource, nullptr);
    // Puts a real source back first, so that setting null has something to clear.
    p.SetSource(&tile);
    p.SetSource(nullptr);
    EXPECT_EQ(p.Source, nullptr);
    EXPECT_EQ(p.TileSource, nullptr);

    TInsertTileParams t;
    t.SetSource(&tile);
    EXPECT_NE(t.TileSource, nullptr);
    t.SetSource(nullptr);
    EXPECT_EQ(t.TileSource, nullptr);
}

// One source goes through Assign and through the slice-row constructor, and the table says for
// each field which of the two carries it over.
TEST_F(CommandCopies, RowParametersCopyRules) {
    TInsertRowParams src;
    Fill(src, &tile);

    // Field by field: copied by InsertRow.Assign, by AddRow.Assign, by the slice-row constructor.
    struct TField {
        const char* name;
        // Tells whether the object holds the value that Fill gave the field.
        std::function<bool(const TInsertRowParams&)> isSet;
        bool insertRowAssign, sliceRow;
    };
    const TField fields[] = {
        {"Source", [&](const TInsertRowParams& p) { return p.Source == &tile && p.TileSource; }, true, true},
        {"Orientation", [](const TInsertRowParams& p) { return p.Orientation == 3; }, true, true},
        {"Gap", [](const TInsertRowParams& p) { return p.Gap == 0.002; }, true, true},
        {"Alignment", [](const TInsertRowParams& p) { return p.Alignment == 0x0002; }, true, true},
        {"Offset",
         [](const TInsertRowParams& p) {
             return SameValueAndFlag(p.Offset, {0.25, 1});
         },
         true, true},
        {"NewArea", [](const TInsertRowParams& p) { return p.NewArea == 1; }, true, true},
        {"RowCount", [](const TInsertRowParams& p) { return p.RowCount == 7; }, true, true},
        {"ShiftDown", [](const TInsertRowParams& p) { return p.ShiftDown == 1; }, true, false},
        {"AsInset", [](const TInsertRowParams& p) { return p.AsInset == 1; }, true, false},
        {"DigitDown", [](const TInsertRowParams& p) { return p.DigitDown == 1; }, false, false},
        {"FromOrientationPanel", [](const TInsertRowParams& p) { return p.FromOrientationPanel == 1; }, false,
         false},
        {"Side", [](const TInsertRowParams& p) { return p.Side == 1; }, true, true},
        {"NoCutting", [](const TInsertRowParams& p) { return p.NoCutting == 1; }, true, false},
        {"Vertical", [](const TInsertRowParams& p) { return p.Vertical == 1; }, true, false},
        {"Handled", [](const TInsertRowParams& p) { return p.Handled; }, true, false},
        {"GroupWide", [](const TInsertRowParams& p) { return p.GroupWide; }, true, true},
    };
    TInsertRowParams copy;
    copy.Assign(src);
    // The slice row takes over fewer fields than Assign. Handled, for instance, stays behind, so
    // the new command starts unanswered even though the source was answered, while GroupWide goes
    // along.
    TSliceRowParams slice(src);
    for (const TField& f : fields) {
        // Compares in both directions: copying a field marked false is as much a failure as
        // missing one marked true. DigitDown, for example, must stay unset in both copies.
        EXPECT_EQ(f.isSet(copy), f.insertRowAssign) << "InsertRow.Assign " << f.name;
        EXPECT_EQ(f.isSet(slice), f.sliceRow) << "slice row " << f.name;
    }
    EXPECT_EQ(slice.Direction, 0);

    // The add-row part alone leaves the insert-row bytes alone.
    TInsertRowParams partial;
    // The qualified call runs the add-row version alone. RowCount belongs to that part and becomes
    // 7, while Side is an insert-row field and stays 0.
    partial.TAddRowParams::Assign(src);
    EXPECT_EQ(partial.Side, 0);
    EXPECT_EQ(partial.RowCount, 7);

    TSliceTileParams cut;
    slice.Direction = 1;
    // Direction 1 becomes the Y axis and 0 the X axis. The same object is used for both, so the
    // second round also shows that the earlier Y is reset to 0.
    cut.SetDirectionFrom(slice);
    EXPECT_EQ(cut.Direction.y, 1.0);
    slice.Direction = 0;
    cut.SetDirectionFrom(slice);
    EXPECT_EQ(cut.Direction.x, 1.0);
    EXPECT_EQ(cut.Direction.y, 0.0);
}

TEST_F(CommandCopies, DragRowCopy) {
    TDragRowParams src;
    // Inner is a full set of insert-row parameters that the constructor has already created, so it
    // is filled in place.
    Fill(*src.Inner, &tile);
    src.Drop = 1;
    src.CtrlDown = 1;
    src.Reapply = 1;
    src.GroupKind = 5;
    src.Value = 9;
    src.HitPoint = {1, 2, 3};
    src.RayDirection = {0, 0, -1};
    src.PickX = 10;
    src.PickY = 20;
    src.Shift = 4;
    src.Camera = &tile;
    src.Handled = true;
    src.GroupWide = true;
    TOwned<TObjectsList> srcObjects(TBaseObject::New<TObjectsList>(nullptr));
    TBaseObject a, b;
    srcObjects->Add(&a);
    srcObjects->Add(&b);
    // Objects is a plain pointer to a list that srcObjects owns.
    src.Objects = srcObjects.get();

    // A copy with a list of its own gets the items (its list emptied first).
    TDragRowParams copy;
    TOwned<TObjectsList> copyObjects(TBaseObject::New<TObjectsList>(nullptr));
    // An item from before the copy: if Assign appended instead of emptying the list first, the
    // count below would be 3, not 2.
    copyObjects->Add(&tile);
    copy.Objects = copyObjects.get();
    copy.Assign(src);
    EXPECT_EQ(copy.Drop, 1);
    EXPECT_EQ(copy.CtrlDown, 1);
    EXPECT_EQ(copy.Reapply, 1);
    EXPECT_EQ(copy.GroupKind, 5);
    EXPECT_EQ(copy.Value, 9);
    EXPECT_EQ(copy.HitPoint.z, 3.0);
    EXPECT_EQ(copy.RayDirection.z, -1.0);
    EXPECT_EQ(copy.PickY, 20);
    EXPECT_EQ(copy.Shift, 4);
    EXPECT_EQ(copy.Camera, &tile);
    EXPECT_TRUE(copy.Handled);
    EXPECT_TRUE(copy.GroupWide);
    // The inner parameters are copied by value into the copy's own object; a shared pointer would
    // let a change in one drag alter the other.
    ASSERT_NE(copy.Inner, src.Inner);
    EXPECT_EQ(copy.Inner->RowCount, 7);
    EXPECT_EQ(copy.Inner->Side, 1);
    // Fill set this to 1 in the source, but the inner copy follows the insert-row rules, which
    // leave DigitDown out.
    EXPECT_EQ(copy.Inner->DigitDown, 0);
    ASSERT_EQ(copyObjects->Count, 2);
    EXPECT_EQ(copyObjects->GetItem(0), &a);
    // The copy still points to its own list: the items were transferred, not the pointer.
    EXPECT_EQ(copy.Objects, copyObjects.get());

    // Without a list of its own a copy keeps none.
    TDragRowParams bare;
    bare.Assign(src);
    EXPECT_EQ(bare.Objects, nullptr);
    bare.Assign(bare); // a copy onto itself changes nothing
    EXPECT_EQ(bare.GroupKind, 5);
}

TEST(CommandParams, KeyboardMoveSteps) {
    struct TCase {
        int key;
        std::uint8_t shift;
        double dir[4];
        double step;
    };
    const TCase cases[] = {
        {vkLeft, 0, {1, 0, 0, 0}, -0.01},
        {vkRight, 0, {1, 0, 0, 0}, 0.01},
        {vkUp, ssCtrl, {0, 1, 0, 0}, 0.001},
        {vkDown, ssShift, {0, 1, 0, 0}, -0.1},
        {vkPrior, ssShift | ssCtrl, {0, 0, 1, 0}, -1.0},
        {vkNext, 0, {0, 0, 1, 0}, 0.01},
        {'A', 0, {0, 0, 0, 0}, 0.0},
    };
    for (const TCase& c : cases) {
        TKeyboardMoveParams p;
        p.SetKey(c.key, c.shift);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p.Direction[i], c.dir[i]) << c.key;
        // Allows a few units of rounding, unlike the direction check above, which demands exact
        // equality.
        EXPECT_DOUBLE_EQ(p.Step, c.step) << c.key;
        EXPECT_EQ(p.ShiftState, c.shift);
    }
}

TEST(CommandParams, PrintItemsAreKeyedByKindAndLink) {
    TTestTile wall, door;
    const TElementLink w = TElementLink::Object(&wall), d = TElementLink::Object(&door);
    TPrintItemsParams p;
    p.AddItem(1, w, 3, "Walls", "Wall plan");
    p.AddItem(1, w, 5, "Other", "Other name"); // the same pair: kept once, first entries stay
    p.AddItem(2, w, 0, "", "Wall tiles");      // another kind of the same object
    p.AddItem(1, d, 0, "", "Door");
    p.AddItem(2, TElementLink::Key(0), 1, "", "Floor"); // key 0 is the floor, not nothing
    p.AddItem(2, TElementLink(), 1, "", "Nothing");     // an empty link is not offered
    // Six calls leave four items: the repeated pair and the empty link are dropped. The order of
    // adding is kept, which the index checks below rely on.
    ASSERT_EQ(p.ItemCount(), 4);
    EXPECT_EQ(p.ItemKind(1), 2);
    EXPECT_EQ(p.ItemLink(2).Target(), &door);
    EXPECT_TRUE(p.ItemLink(3).IsKey());
    EXPECT_EQ(p.GetItemName(1, w), "Wall plan");
    EXPECT_EQ(p.GetItemName(2, w), "Wall tiles");
    EXPECT_EQ(p.GetItemName(2, TElementLink::Key(0)), "Floor");
    EXPECT_EQ(p.GetItemText(1, w), "Walls");
    EXPECT_EQ(p.GetItemText(2, w), "");
    // The count comes back as text, and it is the 3 of the first call, not the 5 of the repeated
    // one.
    EXPECT_EQ(p.GetItemCount(1, w), "3");
    // A count of 0 is shown as an empty string, not as "0".
    EXPECT_EQ(p.GetItemCount(1, d), "");
    // Asking for a pair that was not added gives an empty string.
    EXPECT_EQ(p.GetItemName(3, d), "");
    EXPECT_EQ(p.Names.size(), 4u);
    // Kinds above 255 keep their own keys.
    p.AddItem(0x1000, d, 0, "", "Big kind");
    EXPECT_EQ(p.GetItemName(0x1000, d), "Big kind");
    // 0x1000 cut down to a byte is 0, so a key that kept only the low byte would find the entry
    // here as well.
    EXPECT_EQ(p.GetItemName(0x1000 & 0xFF, d), "");
}

TEST(CommandParams, PrintPlacements) {
    TTestTile sheet1, sheet2, plan, snapshot;
    const TBaseClass* planClass = &ClassOf<TTestTile>();
    // Any class other than the tile's would do; it serves as a second, different lookup key.
    const TBaseClass* otherClass = &ClassOf<TObjectsList>();
    const TElementLink planLink = TElementLink::Object(&plan), snapLink = TElementLink::Key(3);
    auto p = CreateCommandParams(cmGetPrintPlacements);
    auto* items = dynamic_cast<TPrintItemsParams*>(p.get());
    ASSERT_NE(items, nullptr);
    items->AddPlacement(&sheet1, planClass, planLink);
    items->AddPlacement(&sheet1, planClass, planLink); // once per sheet
    items->AddPlacement(&sheet2, planClass, planLink);
    items->AddPlacement(&sheet2, otherClass, snapLink);
    EXPECT_TRUE(items->Placements);
    // Four calls leave two distinct items, one per class and link, but three placements, because
    // the plan lies on two sheets and its repeat on the first sheet is dropped.
    ASSERT_EQ(items->Items->Count, 2);
    EXPECT_EQ(items->PlacementList.size(), 3u);

    // Each search returns a new list that the caller must free, hence TOwned. The sheets come in
    // the order in which they were added.
    TOwned<TBaseList> withPlan(items->FindSheetsWith(planClass, planLink));
    ASSERT_EQ(withPlan->Count, 2);
    EXPECT_EQ(withPlan->GetItem(0), &sheet1);
    // The key is built afresh, so links must be compared by content and not by identity.
    TOwned<TBaseList> withSnapshot(items->FindSheetsWith(otherClass, TElementLink::Key(3)));
    ASSERT_EQ(withSnapshot->Count, 1);
    EXPECT_EQ(withSnapshot->GetItem(0), &sheet2);
    // Class and link were both added, but not together. Both must match, and a failed search gives
    // an empty list, not null.
    TOwned<TBaseList> none(items->FindSheetsWith(planClass, snapLink));
    EXPECT_EQ(none->Count, 0);
}

TEST(CommandParams, MaterialRenamingRules) {
    TReplaceMaterialsParams p;
    EXPECT_EQ(p.MapName("Oak", true), "Oak"); // no rules
    p.AddRules({});
    EXPECT_TRUE(p.Rules.empty());
    // Only the first text becomes a rule: "oak" repeats "Oak" when case is ignored, so the earlier
    // one stays, and "Tile" has no arrow.
    p.AddRules({"Oak->Birch", "oak->Pine", "Tile"});
    ASSERT_EQ(p.Rules.size(), 1u);
    EXPECT_EQ(p.Rules[0].OldName, "Oak");
    ASSERT_EQ(p.Replacements.size(), 1u);

    struct TCase {
        const char* name;
        bool exact;
        const char* result;
    };
    // Without exact, a rule applies when its old name occurs anywhere in the name, and the whole
    // name is replaced: "DarkOAK" becomes "Birch", not "DarkBirch". With exact, the names must be
    // equal apart from case.
    const TCase cases[] = {
        {"DarkOAK", false, "Birch"},
        {"DarkOAK", true, "DarkOAK"},
        {"oak", true, "Birch"},
        {"Pine", false, "Pine"},
        {"", false, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(p.MapName(c.name, c.exact), c.result) << c.name << " " << c.exact;

    // Several rules that occur in a name: the last in sorted order wins; blanks are kept; the
    // first "->" splits; Cyrillic names compare without regard to case.
    p.AddRules({"Dark->Black", " Oak->X", "A->B->C", "Дуб->Бук"});
    EXPECT_EQ(p.MapName("DarkOak", false), "Birch"); // "Oak" sorts after "Dark"
    EXPECT_EQ(p.MapName("A", true), "B->C");
    // In exact mode neither "Dark" nor " Oak" equals the full name, so it comes back unchanged.
    EXPECT_EQ(p.MapName("Dark Oak", true), "Dark Oak");
    // The leading blank is part of the old name, so this finds " Oak" and not "Oak", which would
    // have given "Birch".
    EXPECT_EQ(p.MapName(" oak", true), "X");
    EXPECT_EQ(p.MapName("СВЕТЛЫЙ ДУБ", false), "Бук");
    // Sorted without regard to case.
    for (std::size_t i = 1; i < p.Rules.size(); ++i)
        EXPECT_LT(CompareTextCI(p.Rules[i - 1].OldName, p.Rules[i].OldName), 0);
    // An empty old name matches only in exact mode.
    TReplaceMaterialsParams empty;
    // An empty text occurs in every string, so if this rule took part in the search for parts of
    // names it would rename everything to "New".
    empty.AddRules({"->New"});
    EXPECT_EQ(empty.MapName("Anything", false), "Anything");
    EXPECT_EQ(empty.MapName("", true), "New");
}
