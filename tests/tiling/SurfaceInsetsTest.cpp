// Edge offsets and insets of the tile surfaces.
#include "RowsTestSupport.h"
#include "TilingTestSupport.h"

#include "catalogue/Compute.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/Price.h"
#include "catalogue/Registration.h"
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "foundation/WeakRefs.h"
#include "scene/ValueObjects.h"
#include "tiling/SurfaceInsets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numbers>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// Checks how tile surfaces handle edge offsets and insets, which are smaller surfaces laid into a
// host. The fixture's scene supplies surfaces, tiles and an undo journal; tests build a layout
// through it, usually drive it with the commands the program uses, and then measure contours,
// counts, selection or text dumps. Contour areas serve as the main yardstick, with expected values
// worked out by hand from the rectangles. Selection is shared state that steers many commands, so
// tests set it explicitly just before sending one.
double Area(const geometry::TContours* c) {
    return c ? c->ContoursTotalArea() : 0.0;
}

// An L: the unit square less its top right quarter.
void MakeL(geometry::TContours* c) {
    // The ring is added to whatever the contour set holds, so an outline already there must go
    // first or its area would be counted as well.
    c->Clear();
    geometry::TContour* ring = c->AddContour();
    for (const TVec3d& p : {TVec3d{0, 0, 0}, TVec3d{1, 0, 0}, TVec3d{1, 0.5, 0}, TVec3d{0.5, 0.5, 0},
                            TVec3d{0.5, 1, 0}, TVec3d{0, 1, 0}})
        ring->AddPoint<geometry::TContourLineSegment>()->Position = p;
}

// A render context that notes the texture stages bound.
class TTextureNotingContext : public TStencilContext {
public:
    using TStencilContext::TStencilContext;
    // Stage 5 with a texture is noted as Texture(5,1) and without one as Texture(5,0); stages
    // below 4 pass unnoted. The call still goes on to the base context, so drawing behaves as it
    // does without the notes.
    void SetTexture(int stage, render::TTexture* texture) override {
        if (stage >= 4)
            render::fake::Note("Texture(" + std::to_string(stage) + "," + (texture ? "1" : "0") + ")");
        TStencilContext::SetTexture(stage, texture);
    }
};

// gtest builds a new fixture for each test, so surfaces, insets and journal entries do not carry
// over from one test to the next.
struct Insets : ::testing::Test {
    TRowsScene Project;

    // One band of 100 x 100 mm tiles filling the surface (or its selected area).
    void Fill(TTileSurface* s, double gap = 0.0) {
        TInsertRowParams p;
        RowParams(p, Project.Tile(100, 100), gap, PackAlignment(0, 0), true);
        // The flag is set here and not reset, so a test in which selection matters has to set it
        // again after filling.
        s->Selected = 1;
        s->ExecuteCommand(cmAddRow, &p);
        // A failing ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(p.Handled);
    }
    // The point is the inset's centre in the host's coordinates: 0.4 x 0.4 at (1.0, 0.5) covers x
    // 0.8 to 1.2 and y 0.3 to 0.7. The host's list creates the inset, and callers do not free it.
    TSurfaceInset* Inset(TTileSurface* s, double w, double h, TVec3d at) {
        TSurfaceInset* inset = s->Insets->AddNew();
        inset->SetSize(w, h);
        inset->Position->SetPoint(at);
        return inset;
    }
};

} // namespace

// The tolerance lies between 1e-11, which counts as zero, and 1e-9, which does not. Suspension
// outranks the value: 0.3 reads as zero while the flag is set, though the stored number is
// untouched.
TEST_F(Insets, OffsetsCountAsZeroBelowTheToleranceAndWhileSuspended) {
    auto* s = Project.AddSurface(2.0, 2.0);
    TSurfaceOffsets* o = s->Offsets;
    struct {
        double Left;
        bool Suspended, Zero;
    } cases[] = {{0.0, false, true}, {1e-11, false, true}, {1e-9, false, false}, {0.3, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Left);
        // One offsets object serves all the cases, so both the value and the flag are written on
        // each pass.
        o->OffsetLeft->SetValue(c.Left);
        o->OffsetsSuspended = c.Suspended;
        EXPECT_EQ(o->IsZero(), c.Zero);
    }
    o->OffsetsSuspended = false;
}

// On the unit square, margins 0.1 and 0.2 leave x from 0.1 to 0.8. Left 0.6 and right 0.5 overlap,
// while bottom 0.7 and top 0.3 meet exactly; both must give nothing, not an inverted or
// zero-height rectangle.
TEST_F(Insets, ApplyToBoxShrinksTheRectangleAndLeavesNothingWhenTheMarginsMeet) {
    auto* s = Project.AddSurface(2.0, 2.0);
    TSurfaceOffsets* o = s->Offsets;
    struct {
        double Left, Right, Bottom, Top;
        bool Empty;
        double MinX, MaxX;
    } cases[] = {{0, 0, 0, 0, false, 0, 1},
                 {0.1, 0.2, 0, 0, false, 0.1, 0.8},
                 {0.6, 0.5, 0, 0, true, 0, 0},
                 {0, 0, 0.7, 0.3, true, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Left);
        o->OffsetLeft->SetValue(c.Left);
        o->OffsetRight->SetValue(c.Right);
        o->OffsetBottom->SetValue(c.Bottom);
        o->OffsetTop->SetValue(c.Top);
        TOwned<geometry::TSimpleContours> r(o->ApplyToBox({{0, 0, 0}, {1, 1, 0}}));
        // An empty result is still an object, with a count of 0, and not a null pointer. Its
        // bounds mean nothing, so the loop skips them.
        ASSERT_EQ(r->Count == 0, c.Empty);
        if (c.Empty) continue;
        TVec3d lo, hi;
        r->GetBounds(lo, hi);
        EXPECT_NEAR(lo.x, c.MinX, 1e-12);
        EXPECT_NEAR(hi.x, c.MaxX, 1e-12);
        EXPECT_NEAR(lo.y, c.Bottom, 1e-12);
        EXPECT_NEAR(hi.y, 1 - c.Top, 1e-12);
    }
}

// Offsets missing from a file must stay as they are in the object being loaded, not fall back to
// zero. The source object has other values than the target, so a stray write would show.
TEST_F(Insets, AFileWithOnlyTheIDKeepsTheValues) {
    auto* s = Project.AddSurface(2.0, 2.0);
    s->Offsets->OffsetLeft->SetValue(0.25);
    s->Offsets->OffsetTop->SetValue(0.1);
    TOwned<TSurfaceOffsets> other(TBaseObject::New<TSurfaceOffsets>(nullptr));
    TMemoryStream m;
    // Written as a changed object whose children did not change: the ID record alone.
    other->MaskFlags(cfKeepMask);
    other->Flags |= cfChanged;
    SaveClusterFile(m, static_cast<TBaseList*>(other.get()), 99, ctProject, 0, false);
    // Writing leaves the stream at its end; loading has to start from the beginning.
    m.Seek(0, TSeekOrigin::Beginning);
    ASSERT_EQ(LoadClusterFile(m, static_cast<TBaseList*>(s->Offsets), 99, ctProject), 0);
    EXPECT_DOUBLE_EQ(s->Offsets->OffsetLeft->Value, 0.25);
    EXPECT_DOUBLE_EQ(s->Offsets->OffsetTop->Value, 0.1);
}

TEST_F(Insets, ACopyOfOffsetsEditsItsOwnValues) {
    auto* a = Project.AddSurface(2.0, 2.0);
    auto* b = Project.AddSurface(2.0, 2.0);
    a->Offsets->OffsetLeft->SetValue(0.2);
    b->Assign(a);
    EXPECT_DOUBLE_EQ(b->Offsets->OffsetLeft->Value, 0.2);
    // Four entries, not eight: assigning must not append a second set. The named pointer must also
    // be the list's own entry, because the edit below goes by index 0 while the check reads
    // OffsetLeft.
    ASSERT_EQ(b->Offsets->Count, 4);
    EXPECT_EQ(b->Offsets->Items[0], b->Offsets->OffsetLeft);
    TSetPropertyParams edit;
    const double v = 0.3;
    // The new value travels as an untyped block, so its bytes are copied in, and its size has to
    // be that of a double.
    edit.NewValue = std::malloc(sizeof v);
    std::memcpy(edit.NewValue, &v, sizeof v);
    edit.Status = 2;
    edit.Index = 0;
    b->Offsets->ExecuteCommand(cmEditOffset, &edit);
    EXPECT_DOUBLE_EQ(b->Offsets->OffsetLeft->Value, 0.3);
    EXPECT_DOUBLE_EQ(a->Offsets->OffsetLeft->Value, 0.2);
}

TEST_F(Insets, TheWorkingContourOfAnLShapedOutlineKeepsItsShapeInsideTheMargins) {
    auto* s = Project.AddSurface(4.0, 4.0);
    TSurfaceInset* inset = s->Insets->AddNew();
    MakeL(inset->InsetOutline);
    TOwned<geometry::TContours> plain(inset->WorkingContour(nullptr));
    EXPECT_NEAR(Area(plain.get()), 0.75, 1e-12);
    inset->Offsets->OffsetLeft->SetValue(0.1);
    inset->Offsets->OffsetTop->SetValue(0.2);
    TOwned<geometry::TContours> cut(inset->WorkingContour(nullptr));
    // The L clipped to x 0.1..1, y 0..0.8: (0.9 x 0.5) + (0.4 x 0.3).
    EXPECT_NEAR(Area(cut.get()), 0.45 + 0.12, 1e-9);
    TVec3d lo, hi;
    cut->GetBounds(lo, hi);
    EXPECT_NEAR(lo.x, 0.1, 1e-9);
    EXPECT_NEAR(hi.y, 0.8, 1e-9);
    // The mesh is the whole outline.
    inset->BuildMesh();
    // If the mesh build left the flag set, the offsets would count as zero from then on and later
    // working contours would ignore the margins.
    EXPECT_FALSE(inset->Offsets->OffsetsSuspended);
}

// The rectangle is given in the inset's own frame, whose origin is its centre, so the outline runs
// from -0.5 to 0.5. The first cut misses it and changes nothing. The second lies wholly inside and
// takes out 0.5 x 0.5, leaving 1 - 0.25 = 0.75; in the host's frame it would overlap just one
// corner.
TEST_F(Insets, CutRectangleOutsideAndInsideTheOutline) {
    auto* s = Project.AddSurface(4.0, 4.0);
    TSurfaceInset* inset = Inset(s, 1.0, 1.0, {0.5, 0.5, 0});
    inset->CutRectangle(2, 2, 3, 3);
    EXPECT_NEAR(Area(inset->InsetOutline), 1.0, 1e-12);
    inset->CutRectangle(-0.25, -0.25, 0.25, 0.25);
    EXPECT_NEAR(Area(inset->InsetOutline), 0.75, 1e-12);
}

TEST_F(Insets, TheLayingAngleTurnsTheSelectedInsetAndTheQueryReportsIt) {
    auto* s = Project.AddSurface(4.0, 4.0);
    TSurfaceInset* inset = Inset(s, 1.0, 1.0, {1, 1, 0});
    s->Selected = 0;
    // With the host unselected and the inset selected, the commands sent to the host have to find
    // their way to the inset.
    inset->Selected = 1;
    TTileQuery unturned;
    s->ExecuteCommand(cmTileQuery, &unturned);
    ASSERT_TRUE(unturned.Handled);
    EXPECT_EQ(unturned.Angle->Value, 0.0);
    // The reported angle is the inset's turn with the sign reversed, and negating a plain 0.0
    // gives -0.0. That equals 0, so the check above cannot tell them apart and the sign bit is
    // tested on its own.
    EXPECT_FALSE(std::signbit(unturned.Angle->Value)) << "the angle box shows 0, not -0";
    TSetTileAngleParams angle;
    angle.Angle = 30;
    angle.Value = 2;
    s->ExecuteCommand(cmSetTileAngle, &angle);
    EXPECT_TRUE(angle.Handled);
    // Laying angle and turn run in opposite directions: 30 degrees is stored as about -0.5236
    // radians, and the query below turns it back into 30.
    EXPECT_NEAR(inset->Turn(), -30 * std::numbers::pi / 180, 1e-12);
    const TMat4d m = inset->LocalMatrix();
    EXPECT_NEAR(std::atan2(m[0].y, m[0].x), -30 * std::numbers::pi / 180, 1e-12);
    // Turning must not lift the inset off the host's plane.
    EXPECT_DOUBLE_EQ(m[3].z, 0.0);
    TTileQuery q;
    s->ExecuteCommand(cmTileQuery, &q);
    EXPECT_TRUE(q.Handled);
    EXPECT_NEAR(q.Angle->Value, 30, 1e-9);
}

TEST_F(Insets, AnInsetPartlyOutsideItsHostShowsOnlyItsInside) {
    auto* s = Project.AddSurface(2.0, 2.0); // (0,0)-(1,1)
    TSurfaceInset* inset = Inset(s, 0.4, 0.4, {1.0, 0.5, 0});
    // The fill comes before the calculation because a surface without areas gets no ComputeInfo.
    Fill(inset);
    inset->ExecuteCommand(cmCompute, nullptr);
    ASSERT_NE(inset->ComputeInfo, nullptr);
    // The inset is centred on the host's right edge and spans x 0.8 to 1.2, so 0.2 of its 0.4
    // width remains.
    EXPECT_NEAR(Area(inset->ComputeInfo->Contour), 0.2 * 0.4, 1e-9);
}

TEST_F(Insets, TheHostCountsItsTilesOnlyOutsideTheInsetWhichCountsItsOwn) {
    catalogue::RegisterCatalogueClasses();
    catalogue::SetProjectTileSet(Project.Tiles.get());
    // Without a price list tiles count by pieces: a piece up to half a tile adds its own area, a
    // larger one a whole tile. The inset's edges at y .35 and .55 halve six host tiles, so 91
    // whole tiles and six halves give 0.91 + 0.03 = 0.94. Moving the inset off these half lines
    // would change the sum.
    catalogue::SetPriceList(nullptr);
    auto* s = Project.AddSurface(2.0, 2.0); // 1 x 1 m
    Fill(s);
    TSurfaceInset* inset = Inset(s, 0.3, 0.2, {0.35, 0.45, 0}); // covers x .2-.5, y .35-.55
    TInsertRowParams p;
    // The separate name is what lets the loop below tell the inset's rows from the host's.
    RowParams(p, Project.Tile(100, 200, "Small"), 0.0, PackAlignment(0, 0), true);
    inset->Selected = 1;
    inset->ExecuteCommand(cmAddRow, &p);
    ASSERT_TRUE(p.Handled);
    TOwned<catalogue::TComputeList> list(TBaseObject::New<catalogue::TComputeList>(nullptr));
    catalogue::Compute(list.get(), false);
    // Our own enumeration: the host's 100 mm tiles cover 1 m² less the inset's 0.06 m²; the
    // inset's three 100 x 200 mm tiles cover the inset.
    double host = 0, own = 0;
    for (int i = 0; i < list->Count; ++i) {
        catalogue::TComputeInfo* row = list->Item(i);
        row->EnsureTexts();
        (row->TileName == "Small" ? own : host) += row->PieceAreaSum;
    }
    EXPECT_NEAR(host, 1.0 - 0.06, 1e-9);
    EXPECT_NEAR(own, 0.06, 1e-9);
    // The tile set belongs to the fixture and goes with it, so the catalogue's pointer to it is
    // cleared.
    catalogue::SetProjectTileSet(nullptr);
}

TEST_F(Insets, ADragReHostsOnlyBeyondFourPixelsAndUndoBringsItBack) {
    auto* a = Project.AddSurface(2.0, 2.0);
    auto* b = Project.AddSurface(2.0, 2.0);
    b->Position->SetPoint({3, 0, -5});
    TSurfaceInset* inset = Inset(a, 0.2, 0.2, {0.5, 0.5, 0});
    Project.Commit(129);
    const std::string before = Dump(a);
    // The order matters, since both drags use the same inset: 4 pixels must leave it on its host,
    // so that the 5-pixel drag starts from the same state and moves it.
    for (int travel : {4, 5}) {
        SCOPED_TRACE(travel);
        TMoveParams move;
        move.HitObject = b;
        move.PickY = travel;
        // The ray starts in front of the second surface, which covers x 3 to 4 and y 0 to 1 at z
        // -5, and meets it in its middle.
        move.RayOrigin = {3.5, 0.5, 0};
        move.RayDirection = {0, 0, -1};
        inset->ExecuteCommand(cmMove, &move);
        EXPECT_EQ(inset->Parent, travel > 4 ? static_cast<scene::TBaseSceneObject*>(b) : a);
        EXPECT_EQ(a->Insets->Count, travel > 4 ? 0 : 1);
        EXPECT_EQ(b->Insets->Count, travel > 4 ? 1 : 0);
    }
    Project.Commit(4);
    Project.Journal->Undo();
    // The surfaces are looked up again after the undo instead of relying on the earlier pointers
    // to survive it.
    TDebugSurface* a2 = Project.Surface(0);
    TDebugSurface* b2 = Project.Surface(1);
    ASSERT_EQ(a2->Insets->Count, 1);
    EXPECT_EQ(b2->Insets->Count, 0);
    // Being back in the list is not enough; the parent link has to be restored with it.
    EXPECT_EQ(a2->Insets->Inset(0)->Parent, a2);
    EXPECT_EQ(Dump(a2), before);
}

TEST_F(Insets, APastedInsetLargerThanItsHostMeetsTheHostsMinimumCorner) {
    auto* a = Project.AddSurface(4.0, 4.0); // 2 x 2
    auto* b = Project.AddSurface(2.0, 2.0); // 1 x 1
    TSurfaceInset* big = Inset(a, 1.5, 1.2, {1, 1, 0});
    TSurfaceInset* small = Inset(a, 0.2, 0.2, {1.9, 1.9, 0});
    TListOfWeakRefs refs;
    // Weak references leave the originals with their host. Pasting copies them, which is why the
    // first surface still has two insets at the end.
    refs.AddWeakRef(big);
    refs.AddWeakRef(small);
    a->Selected = 0;
    b->Selected = 1;
    TPasteInsetsParams paste;
    paste.Insets = &refs;
    b->ExecuteCommand(cmPasteInsets, &paste);
    EXPECT_TRUE(paste.Handled);
    EXPECT_EQ(b->Selected, 0);
    ASSERT_EQ(b->Insets->Count, 2);
    TBox3d box;
    // With the inset's local matrix the box comes out in the host's coordinates. At 1.5 x 1.2 the
    // inset cannot fit into 1 x 1, so its lower left corner is put at the origin and the excess
    // sticks out at the far sides.
    const TMat4d m0 = b->Insets->Inset(0)->LocalMatrix();
    ASSERT_TRUE(b->Insets->Inset(0)->GetBoundingBox(box, &m0));
    EXPECT_NEAR(box.min.x, 0, 1e-12);
    EXPECT_NEAR(box.min.y, 0, 1e-12);
    // The small one stuck out at the right and top: moved back in.
    const TMat4d m1 = b->Insets->Inset(1)->LocalMatrix();
    // The original spans 1.8 to 2.0 both ways, beyond the new host's edge at 1, so the copy is
    // shifted until its far corner is at (1, 1).
    ASSERT_TRUE(b->Insets->Inset(1)->GetBoundingBox(box, &m1));
    EXPECT_NEAR(box.max.x, 1, 1e-12);
    EXPECT_NEAR(box.max.y, 1, 1e-12);
    EXPECT_TRUE(b->Insets->Inset(1)->Selected);
    EXPECT_EQ(a->Insets->Count, 2);
}

// Group selection covers an inset that is selected itself and one that merely has a selected area
// inside it. An inset with neither stays.
TEST_F(Insets, DeleteRemovesOnlyGroupSelectedInsets) {
    auto* s = Project.AddSurface(4.0, 4.0);
    TSurfaceInset* plain = Inset(s, 0.2, 0.2, {0.5, 0.5, 0});
    TSurfaceInset* selected = Inset(s, 0.2, 0.2, {1, 1, 0});
    TSurfaceInset* withArea = Inset(s, 0.4, 0.4, {1.5, 1.5, 0});
    Fill(withArea);
    // Filling selected this inset; the flag is cleared so that its area alone marks it for
    // deletion.
    withArea->Selected = 0;
    selected->Selected = 1;
    withArea->Areas->Area(0)->Selected = 1;
    plain->Selected = 0;
    s->Selected = 0;
    TCommandParamsBase del;
    s->ExecuteCommand(cmDelete, &del);
    ASSERT_EQ(s->Insets->Count, 1);
    EXPECT_EQ(s->Insets->Inset(0), plain);
}

TEST_F(Insets, NestedInsetsClipOneStencilLevelDeeperAndBindNoReflection) {
    auto* s = Project.AddSurface(4.0, 4.0);
    Fill(s);
    TSurfaceInset* inset = Inset(s, 1.0, 1.0, {1, 1, 0});
    Fill(inset);
    // The origin of an inset's frame is its centre, so the nested one sits in the middle and lies
    // wholly inside.
    TSurfaceInset* nested = Inset(inset, 0.4, 0.4, {0, 0, 0});
    Fill(nested);
    for (TTileSurface* t : {static_cast<TTileSurface*>(s), static_cast<TTileSurface*>(inset),
                            static_cast<TTileSurface*>(nested)})
        t->Selected = 0;
    render::fake::TFakeRenderSetup setup;
    auto* factory = setup.Manager->Factory;
    auto* context =
        new TTextureNotingContext(setup.Manager, factory->ImmediateRenderClass, factory->OverlayRenderClass);
    context->BackBufferWidth = 640;
    context->BackBufferHeight = 480;
    setup.Manager->Add(context);
    context->SetViewportRect({0, 0, 640, 480}, false, 0, 1);
    render::CurrentContext = context;
    render::TRenderPass pass;
    render::InitRenderPass(pass, Project.Scene.get(), context, 0);
    // The host's reflection layers are bound when its tiles draw.
    pass.SurfaceBytes[0] = 1;
    // Cleared after the set-up so that the first stencil reference read below is the one set by
    // the host's drawing.
    render::fake::FakeLog().clear();
    s->Render(pass);
    std::vector<int> refs;
    std::vector<std::string> textures;
    for (const std::string& line : render::fake::FakeLog()) {
        // The prefix is 11 characters long and stoi stops at the closing bracket, so StencilRef(2)
        // gives 2.
        if (line.rfind("StencilRef(", 0) == 0) refs.push_back(std::stoi(line.substr(11)));
        if (line.rfind("Texture(", 0) == 0) textures.push_back(line);
    }
    // Host, inset and nested inset each raise the reference by one.
    ASSERT_GE(refs.size(), 3u);
    EXPECT_EQ(refs[0], 1);
    EXPECT_EQ(refs[1], 2);
    EXPECT_EQ(refs[2], 3);
    for (const std::string& t : textures)
        EXPECT_EQ(t.back(), ')') << t;
    for (const std::string& t : textures)
        EXPECT_NE(t.find(",0)"), std::string::npos) << "an inset bound a reflection layer: " << t;
    render::FreeRenderPass(pass);
}

// Ten rows of 100 mm tiles already fill the 1 m surface. The request must stay unhandled, and the
// unselected inset must not answer it in the area's place.
TEST_F(Insets, AnAddRowIntoAFullAreaWithInsetsStaysUnhandled) {
    auto* s = Project.AddSurface(2.0, 2.0);
    Fill(s);
    Inset(s, 0.2, 0.2, {0.5, 0.5, 0});
    TInsertRowParams p;
    RowParams(p, Project.Tile(100, 100), 0.0, PackAlignment(0, 0), false);
    s->Areas->Area(0)->Selected = 1;
    s->ExecuteCommand(cmAddRow, &p);
    EXPECT_FALSE(p.Handled);
}

// The inset goes to the middle of the 2 x 1 surface, (1, 0.5), and its outline is the tile plus a
// joint on both sides: 0.2 + 2 x 0.002 = 0.204 wide. Afterwards neither the host nor the new inset
// is selected.
TEST_F(Insets, AddAppliqueLaysOneInsetOverTheSelectedSurface) {
    auto* s = Project.AddSurface(4.0, 2.0); // 2 x 1
    TAddInsetParams p;
    p.SetSource(Project.Tile(200, 100));
    p.Gap = 0.002;
    s->Selected = 1;
    s->ExecuteCommand(cmAddInset, &p);
    EXPECT_TRUE(p.Handled);
    ASSERT_EQ(s->Insets->Count, 1);
    TSurfaceInset* inset = s->Insets->Inset(0);
    EXPECT_TRUE(Vec3dEquals(inset->Position->GetValue(), {1, 0.5, 0}));
    TVec3d lo, hi;
    inset->InsetOutline->GetBounds(lo, hi);
    EXPECT_NEAR(hi.x - lo.x, 0.2 + 2 * 0.002, 1e-9);
    EXPECT_EQ(inset->Areas->Count, 1);
    EXPECT_FALSE(inset->Selected);
    EXPECT_EQ(s->Selected, 0);
}

TEST_F(Insets, SaveLoadUndoAndRedoOfOffsetsAndNestedInsetsGiveTheSameDump) {
    // Adds to the ordinary dump the offsets and the outline area at every nesting level, so a
    // change deep inside shows up in a plain string comparison. The walker is a std::function
    // captured by reference because it has to call itself.
    auto deep = [](TTileSurface* t) {
        std::string d = Dump(t);
        std::function<void(TTileSurface*, int)> walk = [&](TTileSurface* x, int level) {
            d += " offsets " + Num(x->Offsets->OffsetLeft->Value) + "," +
                 Num(x->Offsets->OffsetRight->Value) + "," + Num(x->Offsets->OffsetTop->Value) + "," +
                 Num(x->Offsets->OffsetBottom->Value) + "\n";
            for (int i = 0; i < x->Insets->Count; ++i) {
                TSurfaceInset* in = x->Insets->Inset(i);
                d += std::string(level, ' ') + "inset area=" + Num(Area(in->InsetOutline)) + "\n" + Dump(in);
                walk(in, level + 1);
            }
        };
        walk(t, 1);
        return d;
    };
    auto* s = Project.AddSurface(4.0, 4.0);
    Fill(s);
    // This commit is the state that the single undo below returns to; what follows up to the next
    // commit forms one step.
    Project.Commit(21);
    const std::string plain = deep(Project.Surface());
    s->Offsets->OffsetLeft->SetValue(0.1);
    s->Offsets->OffsetBottom->SetValue(0.05);
    TSurfaceInset* inset = Inset(s, 1.0, 0.6, {1, 1, 0});
    inset->Offsets->OffsetTop->SetValue(0.02);
    Fill(inset);
    TSurfaceInset* nested = Inset(inset, 0.2, 0.2, {0.1, 0, 0});
    // The square covers the upper right quarter of the nested inset, leaving 0.04 - 0.01 = 0.03.
    // An outline rebuilt from width and height alone would give 0.04 and fail the comparison.
    nested->CutRectangle(0, 0, 0.1, 0.1);
    Project.Commit(129);
    const std::string full = deep(Project.Surface());
    TMemoryStream saved = SaveScene(Project.Scene.get());
    TOwned<scene::TScene> back = LoadScene(saved);
    auto* loaded = dynamic_cast<TDebugSurface*>(back->Root->Children()->Items[0]);
    ASSERT_NE(loaded, nullptr);
    // The size is set again so that the loaded surface is dumped at the same size as the original.
    loaded->SetSize(4.0, 4.0);
    EXPECT_EQ(deep(loaded), full);
    Project.Journal->Undo();
    EXPECT_EQ(deep(Project.Surface()), plain);
    Project.Journal->Redo();
    EXPECT_EQ(deep(Project.Surface()), full);
}
