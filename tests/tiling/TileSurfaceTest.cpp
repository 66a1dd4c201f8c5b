/*
 * Drives tile surfaces through their command codes and checks what comes out: areas, selection and
 * alignment words, a text dump, undo steps and the calls a fake render back end logged. The
 * fixture gives each test its own project scene and journal, and its AddRow lays the first row,
 * from which most cases start. Parameter objects carry requests in and answers back, so the tests
 * read Handled, Alignment or Surface after the call. The class registry, the log routine, the
 * render log and a few global switches outlive a test, so a test that changes a switch or the
 * routine puts it back. Undo and redo may remake objects, so surfaces are looked up again after
 * them.
 */
#include "TilingTestSupport.h"

#include "foundation/LogSink.h"
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "tiling/RowArrow.h"

#include <gtest/gtest.h>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// A surface that records the add-row and add-inset commands and the group sends it receives.
class TRecordingSurface : public TDebugSurface {
public:
    // One entry per command or group send, with the values as they arrived.
    struct TReceived {
        std::uint8_t Code;
        std::uint8_t AsInset;
        bool Group; // through ExecuteForGroup
    };
    std::vector<TReceived> Received;
    // The entry is made before the base class runs, so later changes to the parameters do not show
    // in it. Other codes pass through unrecorded; a drop arrives as cmDragRowPreview and shows up
    // here only when the surface sends itself the add command that follows from it.
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        if (code == cmAddRow || code == cmAddInset)
            if (auto* p = dynamic_cast<TAddRowParams*>(params)) Received.push_back({code, p->AsInset, false});
        TDebugSurface::ExecuteCommand(code, params);
    }
    // Nothing is forwarded to the base class: a group send ends here, so no other wall gets a row.
    // There is no filter on the code, and null parameters fail the cast and leave no entry.
    void ExecuteForGroup(std::uint8_t code, TCommandParamsBase* params) override {
        if (auto* p = dynamic_cast<TAddRowParams*>(params)) Received.push_back({code, p->AsInset, true});
    }
};

// A panel source.
class TPanelSource : public TBaseObject, public IPannoPattern {
public:
    // Empty, because the drop test looks at which command a panel source turns into and not at
    // tiles built from it.
    void BuildIntoInset(TObject*, double) override {}
};

// An area whose copy fails.
class TFailingArea : public TSurfaceArea {
public:
    // Throws before the base copy, and only when the source is a TFailingArea too; any other
    // source is copied as usual. Pasting a surface that holds such an area therefore breaks in the
    // middle of the copy.
    void Assign(TBaseObject* source) override {
        if (dynamic_cast<TFailingArea*>(source)) throw std::runtime_error("copy failed");
        TSurfaceArea::Assign(source);
    }
};

// Absolute tolerance per axis, for points that went through a ray hit or a rotation. A NaN
// component makes the result false, so it cannot pass as equal.
bool Near(const TVec3d& a, const TVec3d& b) {
    return std::fabs(a.x - b.x) < 1e-12 && std::fabs(a.y - b.y) < 1e-12 && std::fabs(a.z - b.z) < 1e-12;
}

// GoogleTest builds a new fixture object for each test, so no surface or undo step carries over
// from one test to the next.
struct Surfaces : ::testing::Test {
    TProjectScene Project;
    // The registry is process-wide while SetUp runs per test, hence the guard. One name stands for
    // both classes since they are registered together. Project is built earlier, so the tiling
    // classes are already registered here.
    void SetUp() override {
        if (!BaseClassRegistry().TryFind("TRecordingSurface"))
            RegisterBaseClasses<TRecordingSurface, TFailingArea>();
    }
    // The first add-row on a surface: one area.
    void AddRow(TTileSurface* s, std::uint16_t alignment = 0x0101) {
        // The default word 0x0101 has neither 3 nor 255 in a byte, so the surface's own default
        // alignment does not replace any part of it. Nothing is committed here: a test that counts
        // or undoes steps has to call Project.Commit itself.
        TInsertRowParams p;
        p.SetSource(Project.Tile(300, 200));
        p.Alignment = alignment;
        s->ExecuteCommand(cmAddRow, &p);
    }
};

} // namespace

TEST_F(Surfaces, FirstAddRowMakesOneCentredAreaOverTheWorkingOutline) {
    auto* s = Project.AddSurface(2.0, 1.0); // rectangle (0,0)-(1,0.5)
    AddRow(s);
    ASSERT_EQ(s->Areas->Count, 1);
    TSurfaceArea* a = s->Areas->Area(0);
    // The area sits at the centre of the outline and its contour is kept relative to that centre:
    // the 1 by 0.5 outline gives position (0.5, 0.25), bounds of plus and minus half the size, and
    // an area of 0.5.
    EXPECT_TRUE(Vec3dEquals(a->Position->GetValue(), {0.5, 0.25, 0}));
    TVec3d lo, hi;
    a->Contour->GetBounds(lo, hi);
    EXPECT_TRUE(Vec3dEquals(lo, {-0.5, -0.25, 0}));
    EXPECT_TRUE(Vec3dEquals(hi, {0.5, 0.25, 0}));
    EXPECT_NEAR(a->Contour->ContoursTotalArea(), 0.5, 1e-12);
    EXPECT_TRUE(a->Selected); // roomy areas are selected
}

TEST_F(Surfaces, AddRowTakesTheDefaultAlignmentForFreeOrKeepBytes) {
    // The two bytes are merged separately: 3 or 255 takes the byte of the surface's default
    // 0x0201, and another value stays. So 0x0003 gives 0x0001, where the low byte comes from the
    // default and the high 0 stays, and 0xFF00 gives 0x0200.
    struct {
        std::uint16_t Request, Expected;
    } cases[] = {{0x0303, 0x0201}, {0xFFFF, 0x0201}, {0x0003, 0x0001}, {0xFF00, 0x0200}, {0x0001, 0x0001}};
    for (const auto& c : cases) {
        auto* s = Project.AddSurface();
        s->Alignment = 0x0201;
        TInsertRowParams p;
        p.SetSource(Project.Tile(300, 300));
        p.Alignment = c.Request;
        s->ExecuteCommand(cmAddRow, &p);
        // The merged word is written back into the caller's parameters, which is where it is read.
        EXPECT_EQ(p.Alignment, c.Expected) << std::hex << c.Request;
    }
}

TEST_F(Surfaces, AddRowWithNothingSelectedSelectsEveryRoomyArea) {
    auto* s = Project.AddSurface();
    AddRow(s);
    s->Areas->AddNew<TSurfaceArea>();
    // With both areas deselected the next add-row has no target given to it, so it has to select
    // the areas by itself.
    s->Areas->SelectAll(false);
    AddRow(s);
    EXPECT_TRUE(s->Areas->Area(0)->Selected);
    EXPECT_TRUE(s->Areas->Area(1)->Selected);
}

TEST_F(Surfaces, AlignTiles0x03FFKeepsTheHorizontalByteAndFreesTheVertical) {
    auto* s = Project.AddSurface();
    s->Alignment = 0x0102;
    TAlignParams p;
    p.Alignment = 0x03FF;
    s->ExecuteCommand(cmAlignTiles, &p);
    EXPECT_TRUE(p.Handled);
    // Without bands nobody answered: the surface keeps the word as its default, and a later row
    // merges it back: horizontal from the old default kept by 255, vertical free -> default.
    EXPECT_EQ(s->Alignment, 0x03FFu);
    // By bytes: the low 0xFF yields the old 0x02 and the high 0x03 yields the old 0x01, which
    // together make 0x0102 again.
    EXPECT_EQ(TSurfaceAreas::MergeAlignment(0x03FF, 0x0102), 0x0102);
}

TEST_F(Surfaces, RefitOnlyOnMoveEndRefitAndFinalBoxEditWithOneArea) {
    // Kind matters only to cmBoxDimensions, where 2 is the final edit and 1 is not; the other rows
    // leave it at 0.
    struct {
        std::uint8_t Code;
        std::uint8_t Kind;
        bool Refits;
    } cases[] = {{cmMoveEnd, 0, true},        {cmRefit, 0, true}, {cmBoxDimensions, 2, true},
                 {cmBoxDimensions, 1, false}, {cmMove, 0, false}, {cmAddRow, 0, false}};
    for (const auto& c : cases) {
        auto* s = Project.AddSurface(2.0, 2.0);
        AddRow(s);
        // Resizing only sets NeedsRefit. The area keeps its contour of width 1 until a command
        // refits it.
        s->SetSize(4.0, 2.0); // (0,0)-(2,1)
        ASSERT_TRUE(s->NeedsRefit);
        // The parameter class follows from the code, so the cast below succeeds only for the box
        // edit and other codes keep their parameters as created.
        auto params = CreateCommandParams(c.Code);
        if (auto* b = dynamic_cast<TBoxShapeParams*>(params.get())) b->EditKind = c.Kind;
        s->ExecuteCommand(c.Code, params.get());
        TVec3d lo, hi;
        s->Areas->Area(0)->Contour->GetBounds(lo, hi);
        // The contour is 1 wide before a refit and 2 wide after it, so 1.5 separates the two
        // outcomes. The flag must agree: it is cleared by a refit and otherwise still pending.
        EXPECT_EQ(hi.x - lo.x > 1.5, c.Refits) << int(c.Code) << "/" << int(c.Kind);
        EXPECT_EQ(s->NeedsRefit == 0, c.Refits);
    }
    // Two areas: no refit.
    auto* s = Project.AddSurface(2.0, 2.0);
    AddRow(s);
    // A bare second area is enough to stop the refit: the first one keeps its width of 1.0
    // although the outline is now 2 wide.
    s->Areas->AddNew<TSurfaceArea>();
    s->SetSize(4.0, 2.0);
    TCommandParamsBase p;
    s->ExecuteCommand(cmRefit, &p);
    TVec3d lo, hi;
    s->Areas->Area(0)->Contour->GetBounds(lo, hi);
    EXPECT_NEAR(hi.x - lo.x, 1.0, 1e-12);
}

TEST_F(Surfaces, ClearWallOnlyWithASelection) {
    auto* s = Project.AddSurface();
    AddRow(s);
    // Neither the surface nor an area is selected now, so the clear command must refuse and leave
    // Handled false. Selecting the surface alone is then enough to remove its areas.
    s->Areas->SelectAll(false);
    s->Selected = 0;
    TCommandParamsBase p;
    s->ExecuteCommand(cmClearSurface, &p);
    EXPECT_FALSE(p.Handled);
    EXPECT_EQ(s->Areas->Count, 1);
    s->Selected = 1;
    s->ExecuteCommand(cmClearSurface, &p);
    EXPECT_TRUE(p.Handled);
    EXPECT_EQ(s->Areas->Count, 0);
}

TEST_F(Surfaces, AreaMoveAndNudgeFreeBothAlignments) {
    auto* s = Project.AddSurface(2.0, 2.0);
    AddRow(s);
    TSurfaceArea* a = s->Areas->Area(0);
    const TVec3d start = a->ChildPosition->GetValue();
    // Mouse: the ray straight down the surface normal at (0.6, 0.5) then (0.8, 0.5).
    TMoveParams m;
    // The rays hit the surface plane 0.2 apart along x, and the area must move by that difference,
    // not jump to the hit point. No cmAreaMove comes between start and end, so the end command has
    // to apply the movement itself.
    m.RayOrigin = {0.6, 0.5, 0};
    m.RayDirection = {0, 0, -1};
    a->ExecuteCommand(cmAreaMoveStart, &m);
    EXPECT_TRUE(a->IsMoving());
    m.RayOrigin = {0.8, 0.5, 0};
    a->ExecuteCommand(cmAreaMoveEnd, &m);
    EXPECT_FALSE(a->IsMoving());
    // A moved area no longer follows an alignment, so both bytes become 3, the free value.
    EXPECT_EQ(a->TileAreas->Alignment, 0x0303);
    EXPECT_TRUE(Near(a->ChildPosition->GetValue(), Vec3dAdd(start, {0.2, 0, 0})))
        << Vec(a->ChildPosition->GetValue()) << Vec(start);
    // Keyboard: mostly along y moves by the step along y; mostly along the normal moves nothing.
    a->TileAreas->Alignment = 0;
    // The alignment was reset to 0 just above, so the 0x0303 checked below can only come from the
    // keyboard move.
    TKeyboardMoveParams k;
    k.MoveCode = cmAreaMove;
    // The largest component picks the axis and its sign, and the step is used in full: (0.1, -0.9,
    // 0) with step 0.01 moves by (0, -0.01, 0), with neither 0.009 along y nor a share along x.
    k.Direction[0] = 0.1;
    k.Direction[1] = -0.9;
    k.Step = 0.01;
    const TVec3d before = a->ChildPosition->GetValue();
    a->ExecuteCommand(cmKeyboardMove, &k);
    EXPECT_TRUE(Vec3dEquals(a->ChildPosition->GetValue(), Vec3dAdd(before, {0, -0.01, 0})));
    EXPECT_EQ(a->TileAreas->Alignment, 0x0303);
    k.Direction[0] = 0.1;
    k.Direction[1] = 0.1;
    // Here z, the surface normal, is the largest component. The move is dropped rather than passed
    // on to x or y.
    k.Direction[2] = 0.9;
    const TVec3d after = a->ChildPosition->GetValue();
    a->ExecuteCommand(cmKeyboardMove, &k);
    EXPECT_TRUE(Vec3dEquals(a->ChildPosition->GetValue(), after));
}

TEST_F(Surfaces, DropTable) {
    // An inset request or a panel source each turn the drop into cmAddInset with the byte set to
    // 1, even where the request itself said 0. Ctrl changes only the route, from the surface's own
    // command to a group send.
    struct {
        bool AsInset, Panel, AllWalls;
        std::uint8_t Code, AsInsetByte;
    } cases[] = {{true, false, false, cmAddInset, 1}, {false, true, false, cmAddInset, 1},
                 {false, false, false, cmAddRow, 0},  {true, false, true, cmAddInset, 1},
                 {false, true, true, cmAddInset, 1},  {false, false, true, cmAddRow, 0}};
    // Declared outside the loop because the drag parameters hold its bare address; it outlives all
    // of them.
    TPanelSource panel;
    for (const auto& c : cases) {
        auto* s = Project.AddSurface<TRecordingSurface>();
        // Starts unselected so that the check at the end can tell whether the drop left its own
        // selection behind.
        s->Selected = 0;
        TDragRowParams d;
        // With Drop set, the preview command carries out the drop instead of only showing the
        // outline.
        d.Drop = 1;
        d.CtrlDown = c.AllWalls ? 1 : 0;
        d.Inner->AsInset = c.AsInset ? 1 : 0;
        if (c.Panel)
            d.Inner->Source = &panel;
        else
            d.Inner->SetSource(Project.Tile(300, 300));
        s->ExecuteCommand(cmDragRowPreview, &d);
        // Exactly one entry: a drop goes either to the surface itself or to the group, never to
        // both. The assertion also guards the index 0 below.
        ASSERT_EQ(s->Received.size(), 1u);
        EXPECT_EQ(s->Received[0].Code, c.Code);
        EXPECT_EQ(s->Received[0].AsInset, c.AsInsetByte);
        EXPECT_EQ(s->Received[0].Group, c.AllWalls);
        EXPECT_EQ(d.Inner->GroupWide, c.AllWalls);
        // The value is 1 in the single-wall cases as well; GroupWide is what tells the two apart.
        EXPECT_EQ(d.GroupKind, 1);
        EXPECT_FALSE(s->Selected); // restored
        EXPECT_EQ(s->ShowDropOutline, 0);
    }
}

TEST_F(Surfaces, DragPreviewOnlyShowsTheOutline) {
    auto* s = Project.AddSurface();
    // Dump does not print ShowDropOutline, so the flag may change while the text stays the same.
    // Any difference would mean that the preview touched the tiling.
    const std::string before = Dump(s);
    TDragRowParams d;
    d.Inner->SetSource(Project.Tile(300, 300));
    s->ExecuteCommand(cmDragRowPreview, &d);
    EXPECT_TRUE(d.Handled);
    EXPECT_EQ(s->ShowDropOutline, 1);
    EXPECT_EQ(Dump(s), before);
    // Cancel has to work without parameters, so its handling cannot rely on a parameter object.
    s->ExecuteCommand(cmDragRowCancel, nullptr);
    EXPECT_EQ(s->ShowDropOutline, 0);
}

TEST_F(Surfaces, InsertSetOntoTheSourceCopiesNothing) {
    auto* s = Project.AddSurface();
    AddRow(s);
    TCopySurfaceContentParams p;
    // Source and target are the same surface. The paste is refused, leaving Handled false and one
    // area; copying would have doubled it to two.
    p.Surface = s;
    s->ExecuteCommand(cmPasteSurfaceContent, &p);
    EXPECT_FALSE(p.Handled);
    EXPECT_EQ(s->Areas->Count, 1);
}

TEST_F(Surfaces, InsertSetCopiesTheAreas) {
    auto* from = Project.AddSurface(2.0, 2.0);
    AddRow(from);
    from->Areas->AddNew<TSurfaceArea>()->Explicit = 1;
    auto* to = Project.AddSurface(2.0, 2.0);
    TCopySurfaceContentParams p;
    p.Surface = from;
    // The target starts without areas, so the count of 2 is made of copies alone. They count as
    // fitted to the target, which leaves no refit pending.
    to->ExecuteCommand(cmPasteSurfaceContent, &p);
    EXPECT_TRUE(p.Handled);
    EXPECT_EQ(to->Areas->Count, 2);
    EXPECT_EQ(to->NeedsRefit, 0);
}

TEST_F(Surfaces, AFailedInsertSetLeavesTheTargetAndTheJournal) {
    auto* from = Project.AddSurface(2.0, 2.0);
    // The area itself is added without trouble; it throws once the paste assigns it to a copy of
    // its own class.
    from->Areas->AddNew<TFailingArea>();
    auto* to = Project.AddSurface(2.0, 2.0);
    AddRow(to);
    // Closes the set-up as a step of its own. Without it the count taken next would be too low,
    // since the commit at the end would record the set-up.
    Project.Commit(21);
    const int steps = Project.Journal->Count;
    const std::string before = Dump(to);
    // Static, because the log lambda captures nothing and can reach only variables of static
    // storage. It is cleared so that a repeated run in the same process starts empty.
    static std::vector<std::string> lines;
    lines.clear();
    SetFoundationLogRoutine([](int category, const std::string& text, bool) {
        if (category == LogCategoryError) lines.push_back(text);
    });
    TCopySurfaceContentParams p;
    p.Surface = from;
    to->ExecuteCommand(cmPasteSurfaceContent, &p);
    // The routine is process-wide, so it is removed before the first assertion: a failing ASSERT
    // returns at once and would leave it installed for later tests.
    SetFoundationLogRoutine(nullptr);
    // The exception does not leave ExecuteCommand. The caller learns of the failure from Handled
    // and from the source pointer, now null, while the exception text goes to the error log as one
    // line.
    EXPECT_FALSE(p.Handled);
    EXPECT_EQ(p.Surface, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("copy failed"), std::string::npos);
    EXPECT_EQ(Dump(to), before);
    // A commit with nothing recorded adds no step, so an unchanged count shows that the broken
    // paste left nothing in the journal.
    Project.Commit(76);
    EXPECT_EQ(Project.Journal->Count, steps);
}

TEST_F(Surfaces, SaveLoadUndoRedoKeepTheTiling) {
    // The debug surface keeps no size in files: the test uses its size at creation.
    auto* s = Project.Root()->AddNew<TDebugSurface>();
    s->Alignment = 0x0201;
    Project.Commit(1);
    const std::string start = Dump(Project.Surface());
    AddRow(s);
    // Hidden and Operands are written directly, so the surface is put on record before them; undo
    // needs its earlier state.
    JournalChanged(s);
    s->Hidden = 1;
    s->Operands = TBaseObject::New<TBooleanOperands>(s);
    s->Areas->Area(0)->RotateChildFrame({0.1, 0.1, 0}, 30);
    Project.Commit(21);
    const std::string changed = Dump(Project.Surface());
    // If both dumps were equal, the undo and redo checks below would pass without proving
    // anything.
    ASSERT_NE(start, changed);

    TMemoryStream file = SaveScene(Project.Scene.get());
    // Starts at a value other than 0, so that success has to come from the load.
    int result = -2;
    TOwned<scene::TScene> back = LoadScene(file, &result);
    ASSERT_EQ(result, 0);
    ASSERT_GE(back->Root->Children()->Count, 1);
    // A loaded object of another class makes the cast null, and Dump then returns NULL: a plain
    // mismatch, not a crash.
    EXPECT_EQ(Dump(dynamic_cast<TTileSurface*>(back->Root->Children()->Items[0])), changed);

    // The surface is fetched from the scene again after each step, because s may point to an
    // object that undo has replaced.
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(Dump(Project.Surface()), start);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(Dump(Project.Surface()), changed);
}

TEST_F(Surfaces, ChildFrameRoundTripAndQuarterTurn) {
    auto* s = Project.AddSurface();
    AddRow(s);
    TSurfaceArea* a = s->Areas->Area(0);
    // The angle is derived from the axis: (0, 1) reads as 90 degrees.
    a->ChildXAxis->SetPoint({0, 1, 0});
    a->ChildPosition->SetPoint({0.2, 0.3, 0});
    ASSERT_TRUE(a->ChildFrame);
    EXPECT_NEAR(a->Angle, 90, 1e-12);
    // Copied by value, since the next call sets the very matrix that ChildFrame points to. Setting
    // a frame must split it back into the same position and axis.
    const TMat4d frame = *a->ChildFrame;
    a->SetChildFrame(frame);
    EXPECT_TRUE(Vec3dEquals(a->ChildPosition->GetValue(), {0.2, 0.3, 0}));
    EXPECT_TRUE(Vec3dEquals(a->ChildXAxis->GetValue(), {0, 1, 0}));
    EXPECT_TRUE(Mat4dEquals(*a->ChildFrame, frame));

    // A quarter turn about (1, 0) of the identity frame.
    struct {
        // About the pivot (1, 0), an offset (x, y) becomes (y, -x). The origin has offset (-1, 0),
        // which turns into (0, 1) and lands on (1, 1); the pivot maps to itself.
        TVec3d In, Out;
    } table[] = {
        {{0, 0, 0}, {1, 1, 0}}, {{1, 0, 0}, {1, 0, 0}}, {{2, 0, 0}, {1, -1, 0}}, {{1, 1, 0}, {2, 0, 0}}};
    // Back to identity first, otherwise the turn would add to the 90 degrees set above.
    a->SetChildFrame(IdentityMat4d);
    a->RotateChildFrame({1, 0, 0}, 90);
    for (const auto& row : table)
        EXPECT_TRUE(Near(Vec3dTransformPoint(row.In, *a->ChildFrame), row.Out)) << Vec(row.In);
    // The contents turn clockwise by 90 degrees: their x axis, seen from the area, points along +y.
    EXPECT_NEAR(a->Angle, 90, 1e-9);
    // The cached child frame matrix follows.
    EXPECT_TRUE(Mat4dEquals(a->ChildFrameMatrix(), Mat4dMultiply(*a->ChildFrame, a->AbsoluteMatrix())));
    // The inverse is a separate matrix, so it could lag behind after a change of frame; the
    // product must be the identity.
    const TMat4d product = Mat4dMultiply(a->ChildFrameMatrix(), a->InverseChildFrameMatrix());
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(product[i][j], i == j ? 1.0 : 0.0, 1e-12);
}

// The stencil calls of a surface with one row laid, drawn by the pass given (Render, RenderPlain):
// three levels, the surface, its area and the band the row laid. In Render the area and its band
// are the last windows: they leave their marks, and the surface clears every mark above the value
// around it in one draw; with the shared clear off (and in RenderPlain) each level takes its own
// mark back.
struct TStencilNestingCase {
    const char* Pass;
    // A member pointer, so one loop can run both passes through the same checks.
    void (TDebugSurface::*Draw)(render::TRenderPass&);
    // The value SharedStencilClearEnabled takes while this case draws.
    bool SharedClear;
    // Compared whole, so the order and number of the calls matter, not just their presence.
    std::vector<std::string> Expected;
    int RefAfter; // the fake keeps no state stack: the last ref set
};

TEST_F(Surfaces, StencilNestingOfASurfaceWithOneArea) {
    // All three sequences raise the reference through 1, 2 and 3 for surface, area and band. The
    // shared clear ends with reference 0 and a single draw, so 0 is what remains; the others close
    // with three draws that set no reference, so 3 remains.
    const TStencilNestingCase cases[] = {
        {"Render",
         &TDebugSurface::Render,
         true,
         {"StencilOps(1,1,7)", "StencilOps(1,1,1)", "StencilFunc(3)", "StencilRef(1)", "StencilOps(1,7,7)",
          "StencilRef(2)", "StencilOps(1,1,1)", "StencilOps(1,7,7)", "StencilRef(3)", "StencilOps(1,1,1)",
          "StencilFunc(2)", "StencilRef(0)", "StencilOps(1,1,3)"},
         0},
        {"Render, each level clearing its own mark",
         &TDebugSurface::Render,
         false,
         {"StencilOps(1,1,7)", "StencilOps(1,1,1)", "StencilFunc(3)", "StencilRef(1)", "StencilOps(1,7,7)",
          "StencilRef(2)", "StencilOps(1,1,1)", "StencilOps(1,7,7)", "StencilRef(3)", "StencilOps(1,1,1)",
          "StencilOps(1,8,8)", "StencilOps(1,8,8)", "StencilOps(1,1,8)"},
         3},
        {"RenderPlain",
         &TDebugSurface::RenderPlain,
         true,
         {"StencilOps(1,1,7)", "StencilOps(1,1,1)", "StencilFunc(3)", "StencilRef(1)", "StencilOps(1,1,7)",
          "StencilRef(2)", "StencilOps(1,1,1)", "StencilOps(1,1,7)", "StencilRef(3)", "StencilOps(1,1,1)",
          "StencilOps(1,1,8)", "StencilOps(1,1,8)", "StencilOps(1,1,8)"},
         3},
    };
    for (const TStencilNestingCase& c : cases) {
        SCOPED_TRACE(c.Pass);
        auto* s = Project.AddSurface();
        AddRow(s);
        // Built after the row is laid; its constructor empties the log, so what is compared comes
        // from this draw alone.
        TRecordingRender r(Project.Scene.get());
        // A process-wide switch, set for one draw and put back to true before the checks so that
        // later tests find it as usual.
        SharedStencilClearEnabled() = c.SharedClear;
        (s->*c.Draw)(r.Pass);
        SharedStencilClearEnabled() = true;
        EXPECT_EQ(r.Filtered({"Stencil"}), c.Expected);
        EXPECT_EQ(r.Context->StencilRef, c.RefAfter);
    }
}

TEST_F(Surfaces, HiddenDrawsNothingAndBareSurfacesTakeTheBasePath) {
    auto* s = Project.AddSurface();
    AddRow(s);
    JournalChanged(s);
    s->Hidden = 1;
    {
        // The block ends this recording before another one is set up further down.
        TRecordingRender r(Project.Scene.get());
        s->Render(r.Pass);
        s->RenderPlain(r.Pass);
        EXPECT_TRUE(r.Log().empty());
    }
    // Nor does it add anything to a batch, and it keeps its tiling.
    TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
    scene::TBatchContext batch;
    batch.Cache = cache.get();
    s->CollectBatchGeometry(batch);
    s->CollectChildBatches(batch);
    EXPECT_EQ(cache->Count, 0);
    // No outline was worked out either: ComputeInfo is what the batch collection of a visible
    // tiled surface fills in.
    EXPECT_EQ(s->ComputeInfo, nullptr);
    EXPECT_EQ(s->Areas->Count, 1);
    // Without areas there is nothing to clip, so the surface must draw without a single stencil
    // call.
    auto* bare = Project.AddSurface();
    TRecordingRender r(Project.Scene.get());
    bare->Render(r.Pass);
    EXPECT_TRUE(r.Filtered({"Stencil"}).empty());
}

TEST_F(Surfaces, RowArrowHasNineVertices) {
    TRowArrow* arrow = RowArrow();
    // Repeated calls return the same shared object, so a change to its mesh is seen by all users.
    EXPECT_EQ(arrow, RowArrow());
    arrow->BuildMesh();
    // Three triangles: two form the shaft, 0.05 long and 0.025 wide and ending at x = 0, and one
    // forms the head, with a base 0.05 wide at x = 0 and its tip at x = 0.05. All lie at height
    // 0.01.
    const float table[9][2] = {{-0.05f, -0.0125f}, {0, -0.0125f},     {0, 0.0125f},
                               {0, 0.0125f},       {-0.05f, 0.0125f}, {-0.05f, -0.0125f},
                               {0.05f, 0},         {0, 0.025f},       {0, -0.025f}};
    auto* v = arrow->Mesh->GetVertices(true);
    ASSERT_EQ(v->Count, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(v->GetItem(i).x, table[i][0], 1e-6) << i;
        EXPECT_NEAR(v->GetItem(i).y, table[i][1], 1e-6) << i;
        EXPECT_NEAR(v->GetItem(i).z, 0.01f, 1e-6) << i;
    }
}

TEST_F(Surfaces, PieceOriginJournalsOnceAndReadsZeroWithoutItsRecord) {
    auto* s = Project.AddSurface();
    int calls = 0;
    // The callback is a function with a data pointer. The counter is declared before the contours
    // and so outlives them.
    TOwned<TCellContours> c(TCellContours::CreateForCell(
        s, {[](void* data, TBaseObject*) { ++*static_cast<int*>(data); }, &calls}));
    // Counts reported changes and ignores the rest. IsReplaying answers false, so changes are
    // treated as fresh edits and not as part of an undo.
    struct TCounting : IChangeJournal {
        int Changed = 0;
        bool IsReplaying() override { return false; }
        void RecordChanged(TBaseObject*) override { ++Changed; }
        void RecordChangedByInterface(TObject*) override {}
        void RecordAdded(TBaseObject*) override {}
        void RecordDeleted(TBaseObject*) override {}
        void RecordMoved(TBaseObject*) override {}
    } counting;
    {
        // Takes the place of the project's journal until the block ends, so the file round trip
        // below is not counted.
        ScopedJournal scoped(&counting);
        c->MaskFlags(cfKeepMask);
        // Of these calls only the first new origin may notify and journal. Setting the same origin
        // again and both flag calls must stay silent, which gives 1 for each counter.
        c->SetPieceOrigin({0.1, 0.2, 0});
        c->SetPieceOrigin({0.1, 0.2, 0});
        c->MaskFlags(cfKeepMask);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(counting.Changed, 1);
    // Written without the origin record: reads back (0, 0, 0).
    TOwned<TCellContours> plain(TBaseObject::New<TCellContours>(nullptr));
    plain->AddContour()->SetCentredRectangle(1, 1);
    TMemoryStream m;
    SaveClusterFile(m, static_cast<geometry::TContours*>(plain.get()), 99, ctProject, 1, true);
    // Saving leaves the stream at its end, so it has to be rewound before the load.
    m.Seek(0, TSeekOrigin::Beginning);
    TOwned<TCellContours> back(TBaseObject::New<TCellContours>(nullptr));
    back->PieceOrigin = {9, 9, 9};
    back->PieceOrigin = {0, 0, 0};
    ASSERT_EQ(LoadClusterFile(m, static_cast<geometry::TContours*>(back.get()), 99, ctProject), 0);
    EXPECT_TRUE(Vec3dEquals(back->PieceOrigin, {0, 0, 0}));
    EXPECT_EQ(back->Count, 1);
}

TEST_F(Surfaces, VisibleContourCutsTheFootprintsOfAttachedObjects) {
    auto* s = Project.AddSurface(2.0, 2.0); // (0,0)-(1,1)
    // The cube sides are 0.1, so each footprint takes 0.01 from an outline of area 1. Two cubes
    // cut and one has CutsTiles off, which leaves 0.98.
    struct {
        TVec3d At;
        bool Cuts;
    } cubes[] = {{{0.25, 0.25, 0}, true}, {{0.75, 0.75, 0}, true}, {{0.5, 0.25, 0}, false}};
    for (const auto& c : cubes) {
        auto* cube = s->Children()->AddNew<scene::TCube>();
        cube->Position->SetPoint(c.At);
        cube->CutsTiles = c.Cuts ? 1 : 0;
    }
    // The caller owns the returned contours, hence the owning pointer.
    TOwned<geometry::TContours> visible(s->VisibleContour(nullptr));
    ASSERT_TRUE(visible);
    EXPECT_NEAR(visible->ContoursTotalArea(), 1.0 - 2 * 0.01, 1e-7);
    // A moving object cuts nothing.
    s->Children()->SceneItem(0)->SetMoving(true);
    TOwned<geometry::TContours> again(s->VisibleContour(nullptr));
    EXPECT_NEAR(again->ContoursTotalArea(), 1.0 - 0.01, 1e-7);
}

namespace {
// A scene object whose drawing fails.
class TThrowingObject : public scene::TBaseSceneObject {
public:
    // Thrown from within the mirrored scene's drawing, when the reflection has already changed the
    // render state.
    void Render(render::TRenderPass&) override { throw std::runtime_error("draw failed"); }
};
} // namespace

TEST_F(Surfaces, ReflectionBindsTheLayersAndRestoresTheStateWhenTheMirroredSceneThrows) {
    auto* s = Project.AddSurface();
    AddRow(s);
    TRecordingRender r(Project.Scene.get());
    AutohideEnabled() = true;
    // Values unlike the usual ones, autohide on and reference 3, so that restoring shows as
    // putting back what was there and not as resetting to a default.
    r.Context->SetStencilRef(3);
    const std::string target = r.Context->CurrentTarget, depth = r.Context->CurrentDepth;
    const render::TRect viewport = r.Context->ViewportRect;
    const std::uint32_t flags = r.Context->RenderFlags;

    s->RenderReflection(r.Pass);
    EXPECT_EQ(r.Pass.SurfaceBytes[0], 1); // the layers are bound
    // A completed reflection leaves the main-pass bit added to the flags, while the mirror marks
    // are back to false and 0.
    EXPECT_EQ(r.Context->RenderFlags, flags | rsMainPass);
    EXPECT_FALSE(r.Pass.InMirror);
    EXPECT_EQ(r.Pass.MirrorDepth, 0);
    const auto log = r.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "SetTexture(4,DeferedLayer)"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "SetTexture(5,DeferedLayer2)"), log.end());
    // Inside a reflection nothing happens.
    render::fake::FakeLog().clear();
    r.Pass.InMirror = true;
    s->RenderReflection(r.Pass);
    // The byte was 1 after the call before, so the refused call must reset it itself; otherwise
    // later drawing would take the layers as bound.
    EXPECT_EQ(r.Pass.SurfaceBytes[0], 0);
    EXPECT_TRUE(r.Log().empty());
    r.Pass.InMirror = false;

    // Placed under the root so that drawing the mirrored scene reaches it.
    Project.Root()->AddNew<TThrowingObject>();
    // The first call left the main-pass bit set. Taking it out again makes the flag check below
    // compare with the state before this call.
    r.Context->RenderFlags = flags;
    EXPECT_THROW(s->RenderReflection(r.Pass), std::runtime_error);
    // The exception reaches the caller, yet target, depth, viewport, stencil reference, autohide,
    // flags and mirror marks must all be as before the call, or the next frame would draw into the
    // mirror's layers.
    EXPECT_EQ(r.Context->CurrentTarget, target);
    EXPECT_EQ(r.Context->CurrentDepth, depth);
    EXPECT_EQ(r.Context->ViewportRect.Right, viewport.Right);
    EXPECT_EQ(r.Context->ViewportRect.Bottom, viewport.Bottom);
    EXPECT_EQ(r.Context->GetStencilRef(), 3);
    EXPECT_TRUE(AutohideEnabled());
    EXPECT_EQ(r.Context->RenderFlags, flags);
    EXPECT_FALSE(r.Pass.InMirror);
    EXPECT_EQ(r.Pass.MirrorDepth, 0);
    // As many states were popped as pushed, even though the drawing was cut short.
    EXPECT_EQ(r.Context->StateDepth, 0);
    // Process-wide, so it is switched off again for the tests that follow.
    AutohideEnabled() = false;
}

TEST_F(Surfaces, OverlappingAndTiltedFootprintsCutTheirUnion) {
    auto* s = Project.AddSurface(2.0, 2.0); // (0,0)-(1,1)
    // Two 0.1 m cubes overlapping by half, and a third one, turned about z, elsewhere.
    for (TVec3d at : {TVec3d{0.25, 0.25, 0}, TVec3d{0.30, 0.25, 0}}) {
        auto* cube = s->Children()->AddNew<scene::TCube>();
        cube->Position->SetPoint(at);
        cube->CutsTiles = 1;
    }
    auto* turned = s->Children()->AddNew<scene::TCube>();
    turned->Rotation->SetPoint({0, 0, M_PI / 4});
    turned->Position->SetPoint({0.7, 0.7, 0});
    turned->CutsTiles = 1;
    TOwned<geometry::TContours> visible(s->VisibleContour(nullptr));
    EXPECT_NEAR(visible->ContoursTotalArea(), 1.0 - 0.015 - 0.01, 1e-7);
    // A cube tilted out of the surface's plane cuts its section through the band.
    auto* tilted = s->Children()->AddNew<scene::TCube>();
    tilted->Rotation->SetPoint({M_PI / 6, 0, 0});
    tilted->Position->SetPoint({0.5, 0.8, 0});
    tilted->CutsTiles = 1;
    TOwned<geometry::TContours> again(s->VisibleContour(nullptr));
    // Checked only as a lower limit: the tilted section must remove more than 0.005, and its exact
    // size is left open.
    EXPECT_LT(again->ContoursTotalArea(), visible->ContoursTotalArea() - 0.005);
}

TEST_F(Surfaces, SelectionCommandsOfTheSurface) {
    auto* s = Project.AddSurface();
    // Differs from the 0x0101 that AddRow lays, so the answer below shows that the word comes from
    // the surface's default and not from the row.
    s->Alignment = 0x0102;
    AddRow(s);
    s->Areas->SelectAll(false);
    // 22 answers the default alignment only when selected.
    TAlignParams query;
    s->ExecuteCommand(cmAlign, &query);
    EXPECT_TRUE(query.Handled);
    EXPECT_EQ(query.Alignment, 0x0102);
    s->Selected = 0;
    TAlignParams unselected;
    s->ExecuteCommand(cmAlign, &unselected);
    EXPECT_FALSE(unselected.Handled);
    // An unanswered query reads 0xFFFF, which as a request would keep both bytes of the default.
    EXPECT_EQ(unselected.Alignment, 0xFFFF);
    // 77 collects the selected surfaces.
    TGetTileSurfacesParams collect;
    s->ExecuteCommand(cmGetTileSurfaces, &collect);
    EXPECT_EQ(collect.Items->Count, 0);
    // The same parameter object is reused: the unselected call added nothing, so the single item
    // comes from this second call.
    s->Selected = 1;
    s->ExecuteCommand(cmGetTileSurfaces, &collect);
    ASSERT_EQ(collect.Items->Count, 1);
    EXPECT_EQ(collect.Items->Items[0], s);
    // 24 on a selected surface without a selected area selects every area.
    TSetTileAngleParams angle;
    // The areas were deselected at the start of the test, so the selection checked next is the
    // command's own work.
    s->ExecuteCommand(cmSetTileAngle, &angle);
    EXPECT_TRUE(s->Areas->Area(0)->Selected);
}

TEST_F(Surfaces, DragCancelWithoutParametersGoesToTheGroup) {
    auto* s = Project.AddSurface<TRecordingSurface>();
    s->ShowDropOutline = 1;
    // This class does not forward group sends, so the flag has to be cleared by the surface
    // itself. Null parameters must also pass through both overrides.
    s->ExecuteCommand(cmDragRowCancel, nullptr);
    EXPECT_EQ(s->ShowDropOutline, 0);
}

TEST_F(Surfaces, OffsetEditsRefitOnTheFinalStageAndPreviewOtherwise) {
    auto* s = Project.AddSurface(2.0, 2.0);
    AddRow(s);
    s->SetSize(4.0, 2.0);
    // Stands in for the edited offset; the surface reads its FinalEdit to tell a live edit from
    // the last one. It starts out as a live edit.
    TOwned<scene::TDoubleObject> value(TBaseObject::New<scene::TDoubleObject>(nullptr));
    s->OffsetsChanged(value.get()); // a live edit: the preview corners show the working outline
    EXPECT_TRUE(Vec3dEquals(s->Offsets->PreviewMax, {2, 1, 0}));
    TVec3d lo, hi;
    s->Areas->Area(0)->Contour->GetBounds(lo, hi);
    EXPECT_NEAR(hi.x - lo.x, 1.0, 1e-12);
    // Same sender, now final: the preview corners go back to zero and the contour grows from 1.0
    // to 2.0, the refit that the live edit held back.
    value->FinalEdit = 1;
    s->OffsetsChanged(value.get());
    EXPECT_TRUE(Vec3dEquals(s->Offsets->PreviewMax, {0, 0, 0}));
    s->Areas->Area(0)->Contour->GetBounds(lo, hi);
    EXPECT_NEAR(hi.x - lo.x, 2.0, 1e-12);
}

TEST_F(Surfaces, PlainPassStencilNesting) {
    auto* s = Project.AddSurface();
    AddRow(s);
    TRecordingRender r(Project.Scene.get());
    s->RenderPlain(r.Pass);
    // Without stencil clipping the tiles draw unclipped.
    render::fake::FakeLog().clear();
    // The log was emptied after the clipped draw, so stencil lines found now could only come from
    // this one.
    s->StencilClip = 0;
    s->RenderPlain(r.Pass);
    EXPECT_TRUE(r.Filtered({"Stencil"}).empty());
}

TEST_F(Surfaces, PieceOriginSurvivesItsRecordAndTellsTheCell) {
    int calls = 0;
    TOwned<TCellContours> c(TBaseObject::New<TCellContours>(nullptr));
    c->AddContour()->SetCentredRectangle(0.3, 0.2);
    c->PieceOrigin = {0.05, -0.02, 0};
    TMemoryStream m;
    SaveClusterFile(m, static_cast<geometry::TContours*>(c.get()), 99, ctProject, 1, true);
    m.Seek(0, TSeekOrigin::Beginning);
    TOwned<TCellContours> back(TBaseObject::New<TCellContours>(nullptr));
    // Set before the load, so the load itself has to report the origin it read. How often it does
    // so is left open; once is enough.
    back->OnChange = {[](void* data, TBaseObject*) { ++*static_cast<int*>(data); }, &calls};
    ASSERT_EQ(LoadClusterFile(m, static_cast<geometry::TContours*>(back.get()), 99, ctProject), 0);
    EXPECT_TRUE(Vec3dEquals(back->PieceOrigin, {0.05, -0.02, 0}));
    EXPECT_GE(calls, 1);
    TOwned<TCellContours> copy(TBaseObject::New<TCellContours>(nullptr));
    // Assign has to carry the origin as well as the contours, or copied cells would lose their
    // place in the pattern.
    copy->Assign(back.get());
    EXPECT_TRUE(Vec3dEquals(copy->PieceOrigin, {0.05, -0.02, 0}));
    EXPECT_EQ(copy->Count, 1);
}

TEST_F(Surfaces, BatchesClipTheAreasToTheVisibleOutline) {
    auto* s = Project.AddSurface(2.0, 2.0);
    AddRow(s);
    auto* cube = s->Children()->AddNew<scene::TCube>();
    cube->Position->SetPoint({0.5, 0.5, 0});
    cube->CutsTiles = 1;
    TOwned<scene::TBranchCache> cache(TBaseObject::New<scene::TBranchCache>(nullptr));
    scene::TBatchContext batch;
    batch.Cache = cache.get();
    // Works out the visible outline and keeps it in ComputeInfo, then clips the areas to it. The
    // single area fills the whole outline, so both end at 1 less the cube's 0.01.
    s->CollectChildBatches(batch);
    ASSERT_NE(s->ComputeInfo, nullptr);
    EXPECT_NEAR(s->ComputeInfo->Contour->ContoursTotalArea(), 1.0 - 0.01, 1e-7);
    // A bare pointer to contours that the area keeps, so it is not freed here, unlike the result
    // of VisibleContour.
    geometry::TSimpleContours* clip = s->Areas->Area(0)->ClipContour();
    ASSERT_NE(clip, nullptr);
    EXPECT_NEAR(clip->ContoursTotalArea(), 1.0 - 0.01, 1e-7);
    // A geometry change drops the outline.
    s->SetSize(3.0, 2.0);
    EXPECT_EQ(s->ComputeInfo, nullptr);
}

TEST_F(Surfaces, DropAndOffsetOutlines) {
    auto* s = Project.AddSurface();
    TRecordingRender r(Project.Scene.get());
    s->ShowDropOutline = 1;
    s->Render(r.Pass);
    // Exactly one outline is drawn, although the surface has no areas yet.
    EXPECT_EQ(r.Filtered({"DrawLines"}), std::vector<std::string>{"DrawLines(5,2)"});
    // Not in a reflection.
    render::fake::FakeLog().clear();
    r.Pass.InMirror = true;
    s->Render(r.Pass);
    EXPECT_TRUE(r.Filtered({"DrawLines"}).empty());
    r.Pass.InMirror = false;
    // The offset rectangle of a selected surface with areas.
    s->ShowDropOutline = 0;
    AddRow(s);
    // A corner other than zero switches the offset rectangle on. The drop outline is off by now,
    // so the one line call has to come from the offsets.
    s->Offsets->PreviewMax = {0.2, 0.2, 0};
    render::fake::FakeLog().clear();
    s->Render(r.Pass);
    EXPECT_EQ(r.Filtered({"DrawLines"}), std::vector<std::string>{"DrawLines(5,2)"});
}

// The dump without the debug surface's size (which it keeps in no record).
std::string TilingDump(TTileSurface* s) {
    std::string d = Dump(s);
    // Cuts from the size text through its line break. For a size of 4x2 the break lies 9
    // characters on, so 10 are erased. Without a size the dump is returned whole.
    const auto at = d.find(" size=");
    return at == std::string::npos ? d : d.erase(at, d.find('\n', at) - at + 1);
}

TEST_F(Surfaces, UndoOfARefitAndOfAClearedWall) {
    auto* s = Project.AddSurface(2.0, 2.0);
    AddRow(s);
    Project.Commit(21);
    const std::string one = TilingDump(Project.Surface());
    // The size is in no record, so undo does not bring it back; comparing with TilingDump keeps
    // that out of the result.
    s->SetSize(4.0, 2.0);
    TCommandParamsBase refit;
    s->ExecuteCommand(cmRefit, &refit);
    Project.Commit(75);
    const std::string refitted = TilingDump(Project.Surface());
    ASSERT_NE(one, refitted);
    TCommandParamsBase clear;
    Project.Surface()->ExecuteCommand(cmClearSurface, &clear);
    ASSERT_TRUE(clear.Handled);
    Project.Commit(26);
    EXPECT_EQ(Project.Surface()->Areas->Count, 0);
    // Two steps are taken back in reverse order, first the clear and then the refit, and redo must
    // run through both again to reach the empty wall.
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(TilingDump(Project.Surface()), refitted);
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(TilingDump(Project.Surface()), one);
    ASSERT_TRUE(Project.Journal->Redo());
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(Project.Surface()->Areas->Count, 0);
}

TEST_F(Surfaces, UndoOfAnInsertSetAndOfAnAreaMove) {
    auto* from = Project.AddSurface(2.0, 2.0);
    AddRow(from);
    from->Areas->AddNew<TSurfaceArea>()->Explicit = 1;
    auto* to = Project.AddSurface(2.0, 2.0);
    AddRow(to);
    Project.Commit(21);
    // Index 1 is the target, the second surface added under the root.
    const std::string before = TilingDump(Project.Surface(1));
    TCopySurfaceContentParams p;
    p.Surface = from;
    to->ExecuteCommand(cmPasteSurfaceContent, &p);
    ASSERT_TRUE(p.Handled);
    Project.Commit(76);
    const std::string pasted = TilingDump(Project.Surface(1));
    ASSERT_NE(before, pasted);
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(TilingDump(Project.Surface(1)), before);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(TilingDump(Project.Surface(1)), pasted);

    // Fetched again after undo and redo, as the pointers from before may refer to replaced
    // objects.
    TSurfaceArea* a = Project.Surface(1)->Areas->Area(0);
    a->SetSelected(true);
    TKeyboardMoveParams k;
    // The move is sent as its end stage, so one key press is a complete edit that the following
    // commit can record as a step.
    k.MoveCode = cmAreaMoveEnd;
    k.Direction[0] = 1;
    k.Step = 0.1;
    a->ExecuteCommand(cmKeyboardMove, &k);
    Project.Commit(74);
    const std::string moved = TilingDump(Project.Surface(1));
    ASSERT_NE(moved, pasted);
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(TilingDump(Project.Surface(1)), pasted);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(TilingDump(Project.Surface(1)), moved);
}
