// Plan shapes in a real box of a project scene: the planes they make and place, wall drags, the
// dimension lines drawn through the pass's 2D renderer, the floor scheme's dimensions, and the
// box with its shape through save, load, undo and redo.
#include "TilingTestSupport.h"

#include "catalogue/UnitsService.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Settings.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/SimpleBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// Length of the skewed side in a skew room of default size, which runs from (1, 0) to (0, -1).
const double kSqrt2 = std::sqrt(2.0);

// The modifier hook is given a plain function, which cannot carry state, so the keys a test wants
// held are kept in a global. Set them before the action that reads them.
TModifierState gKeys;
TModifierState Keys() {
    return gKeys;
}
// Works like gKeys for the distance of the dimension lines. It has an effect only after a test has
// installed Offset as the routine.
double gOffset = 25;
double Offset() {
    return gOffset;
}

// Gives each test a fresh project scene, with the modifier keys and the language under the test's
// control. Boxes are added under the scene root and found again by their order there.
class BoxShapeRooms : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterRoomModelClasses();
        SetModifierStateRoutine(&Keys);
        // The keys outlive a test: the wall drag test ends with both of them held, and without
        // this reset the next test would start that way.
        gKeys = {};
        language_ = LanguageIndex();
        // The expected captions and lengths, such as "Width = 2.00 m", are those of language 1.
        // The previous index is put back in TearDown.
        SetLanguageIndex(1);
    }
    void TearDown() override {
        SetModifierStateRoutine(nullptr);
        // Without this a later test would not see the default offset of 40, which one of them
        // checks before it installs the routine.
        SetDimensionOffsetRoutine(nullptr);
        SetLanguageIndex(language_);
    }
    // A box under the scene root, seen from inside (a room) unless asked otherwise, with a shape.
    TSimpleBox* AddBox(const TBaseClass& shape, bool inside = true) {
        auto* box = Project.Root()->AddNew<TSimpleBox>();
        // The side is set before the shape class, so it is already known when the shape makes and
        // places its planes.
        if (inside) box->SetSeenFromInside(true);
        EXPECT_TRUE(box->SetBoxShapeClass(&shape));
        return box;
    }
    // Returns the box with this number among the root's children, counting boxes alone, or null if
    // there are fewer. The journal tests look the box up again after each undo and redo instead of
    // holding a pointer across them.
    TSimpleBox* Box(int index = 0) {
        int n = 0;
        for (int i = 0; i < Project.Root()->Count; ++i)
            if (auto* b = dynamic_cast<TSimpleBox*>(Project.Root()->Items[i]))
                if (n++ == index) return b;
        return nullptr;
    }

    TProjectScene Project;
    int language_ = 0;
};

// A plane's position is the corner where its wall starts, so the positions in plane order are the
// corners of the plan.
std::vector<TVec3d> PlaneCorners(TSimpleBox* box) {
    std::vector<TVec3d> out;
    for (int i = 0; i < box->Planes->Count; ++i)
        out.push_back(box->Planes->Plane(i)->Position->GetValue());
    return out;
}

void ExpectSame(const std::vector<TVec3d>& got, const std::vector<TVec3d>& want, const std::string& what) {
    // A different count ends this helper before it indexes past the shorter list, but the test
    // that called it goes on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, want[i].x, 1e-9) << what << " " << i;
        EXPECT_NEAR(got[i].y, want[i].y, 1e-9) << what << " " << i;
        EXPECT_NEAR(got[i].z, want[i].z, 1e-9) << what << " " << i;
    }
}

// Everything a box's shape keeps, and the planes it placed (IDs left out).
std::string DumpShape(TSimpleBox* box) {
    // A text for a missing box lets a lost box show up as a difference between two dumps instead
    // of a crash.
    if (!box) return "NULL";
    std::ostringstream out;
    out << "height=" << Num(box->Height->Value) << " inside=" << int(box->SeenFromInside) << "\n";
    if (!box->Shape) return out.str() + "no shape\n";
    TBoxShape* shape = box->Shape;
    out << shape->ClassName() << " centre=" << Vec(shape->Center) << "\n";
    for (int i = 0; i < shape->Parameters->Count; ++i) {
        TBoxShapeParameter* p = shape->Parameter(i);
        out << " " << p->ClassName() << " " << p->Caption << "=" << Num(p->Value) << " hint=" << p->Hint;
        // The lock is printed for the parameters that have one, so a lock lost in a file or in the
        // journal changes the dump.
        if (auto* l = dynamic_cast<TBoxShapeLockedParameter*>(p)) out << " locked=" << int(l->Locked);
        out << "\n";
    }
    for (int i = 0; i < box->Planes->Count; ++i) {
        TSimpleBoxPlane* plane = box->Planes->Plane(i);
        out << " plane " << plane->Index << " " << plane->Letter << " " << Vec(plane->Position->GetValue())
            << "\n";
    }
    return out.str();
}

// ---------------------------------------------------------------------------------------------

TEST_F(BoxShapeRooms, ShapesMakeLetteredPlanesAtTheirCorners) {
    // Letters are listed by plane index: "B" comes first, then "A", and the rest run backwards
    // from the last letter. The order of the letters is the same from inside and outside, while
    // the corners differ.
    struct {
        const TBaseClass* Class;
        bool Inside;
        std::vector<std::string> Letters;
        std::vector<TVec3d> Corners;
    } rows[] = {
        {&ClassOf<TRectBoxShape>(),
         true,
         {"B", "A", "D", "C"},
         TRectBoxShape::CornerPoints({0.5, 0, 0}, 2, 2, true)},
        {&ClassOf<TRectBoxShape>(),
         false,
         {"B", "A", "D", "C"},
         TRectBoxShape::CornerPoints({0.5, 0, 0}, 2, 2, false)},
        {&ClassOf<TGBoxShape>(),
         true,
         {"B", "A", "F", "E", "D", "C"},
         TGBoxShape::CornerPoints({0.5, 0, 0}, {}, true)},
        {&ClassOf<TSkewBoxShape>(),
         true,
         {"B", "A", "E", "D", "C"},
         TSkewBoxShape::CornerPoints({0.5, 0, 0}, {}, true)},
        {&ClassOf<TSkewBoxShape>(),
         false,
         {"B", "A", "E", "D", "C"},
         TSkewBoxShape::CornerPoints({0.5, 0, 0}, {}, false)},
    };
    for (const auto& row : rows) {
        TSimpleBox* box = AddBox(*row.Class, row.Inside);
        ASSERT_NE(box->Shape, nullptr);
        EXPECT_EQ(box->Shape->Owner, box);
        ASSERT_EQ(box->Planes->Count, static_cast<int>(row.Letters.size()));
        for (int i = 0; i < box->Planes->Count; ++i) {
            EXPECT_EQ(box->Planes->Plane(i)->Letter, row.Letters[static_cast<std::size_t>(i)]);
            EXPECT_EQ(box->Planes->Plane(i)->Index, i);
        }
        // Moving the centre off the origin shows that the corners follow it: a 2 x 2 rectangle
        // then spans x from -0.5 to 1.5. The ParameterChanged call has the planes laid out for the
        // new centre.
        box->Shape->SetCenter({0.5, 0, 0});
        box->Shape->ParameterChanged(nullptr);
        ExpectSame(PlaneCorners(box), row.Corners, row.Class->ClassName());
        // Plane i runs to plane i + 1: the segments list the next corner first.
        const std::vector<TVec3d> segments = box->Shape->PlanSegments();
        // Each plane gives two points, so the four walls of a rectangle give eight.
        ASSERT_EQ(segments.size(), 2 * row.Corners.size());
        ExpectSame({segments[0], segments[1]}, {row.Corners[1], row.Corners[0]}, "segments");
    }
    // Changing the shape class replaces the planes.
    TSimpleBox* box = Box(0);
    // Box 0 was a rectangle with four planes. Five planes afterwards, not nine, show that the old
    // ones are gone. Setting the class it already has changes nothing and returns false.
    EXPECT_TRUE(box->SetBoxShapeClass(&ClassOf<TSkewBoxShape>()));
    EXPECT_EQ(box->Planes->Count, 5);
    EXPECT_FALSE(box->SetBoxShapeClass(&ClassOf<TSkewBoxShape>()));
}

TEST_F(BoxShapeRooms, PlaneParametersNameEachWall) {
    TSimpleBox* l = AddBox(ClassOf<TGBoxShape>());
    // Captions by plane index for a room seen from inside. Seen from outside, the walls are passed
    // the other way round, so the list for the skew box starts with "BC" and ends with "AB".
    const char* inside[6] = {"AB", "AF", "EF", "DE", "CD", "BC"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(l->Shape->PlaneParameter(i)->Caption, inside[i]) << i;
    // An index just past either end gives null, so callers can ask without checking the range
    // first.
    EXPECT_EQ(l->Shape->PlaneParameter(6), nullptr);
    EXPECT_EQ(l->Shape->PlaneParameter(-1), nullptr);
    TSimpleBox* s = AddBox(ClassOf<TSkewBoxShape>(), false);
    const char* outside[5] = {"BC", "CD", "DE", "AE", "AB"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s->Shape->PlaneParameter(i)->Caption, outside[i]) << i;
    TSimpleBox* r = AddBox(ClassOf<TRectBoxShape>());
    // The width and the length of a rectangle each measure two opposite walls, so no parameter
    // belongs to one wall and the answer is null even for a valid index.
    EXPECT_EQ(r->Shape->PlaneParameter(0), nullptr);
}

TEST_F(BoxShapeRooms, DraggingTheLeftWallMovesThatWallAlone) {
    struct {
        TModifierState Keys;
        // The drag asks for a width of 2.237. It becomes 2.24 with no key, 2.2 with the first,
        // 2.24 with the second alone and 2.0 with both.
        double Width;
    } rows[] = {{{false, false}, 2.24}, {{true, false}, 2.2}, {{false, true}, 2.24}, {{true, true}, 2.0}};
    for (const auto& row : rows) {
        TSimpleBox* box = AddBox(ClassOf<TRectBoxShape>());
        // The keys are read while the wall moves, so they have to be in place before SetPoint.
        gKeys = row.Keys;
        // Plane 0 "B" is the wall at x = -1 (from (-1, -1) to (-1, 1)); drag it 0.237 m outward.
        TSimpleBoxPlane* left = box->Planes->Plane(0);
        ASSERT_EQ(left->Letter, "B");
        // Setting the position of the plane is the drag. The shape takes the new width from it,
        // rounds it and lays the planes out again, so the wall ends at the rounded place and not
        // at -1.237.
        left->Position->SetPoint({-1.237, -1, 0});
        auto* shape = box->Shape;
        EXPECT_NEAR(shape->Value(TRectBoxShape::pWidth), row.Width, 1e-9);
        EXPECT_NEAR(shape->Value(TRectBoxShape::pLength), 2, 1e-9);
        // The right wall stays at x = 1, so a width of 2.24 puts the left one at -1.24 and the
        // centre at -0.12.
        const double left_x = 1 - row.Width;
        ExpectSame(PlaneCorners(box), {{left_x, -1, 0}, {left_x, 1, 0}, {1, 1, 0}, {1, -1, 0}},
                   "after the drag");
        EXPECT_NEAR(shape->Center.x, (left_x + 1) / 2, 1e-9);
        EXPECT_EQ(shape->Center.z, 0.0);
    }
}

TEST_F(BoxShapeRooms, AWallDraggedInPlanViewKeepsTheGrabbedPointUnderThePointer) {
    // Seen from 6 m above the floor's centre, the left wall "B" (x = -1) is grabbed 2 m up and the
    // pointer goes on until that level's point under it lies 0.3 m further in. Between the press
    // and the release the pick finds the floor under the pointer, as it does once the pointer
    // leaves the wall's band; the wall still ends where the grabbed point was taken, in one step
    // or many.
    for (int steps : {1, 3, 6}) {
        // Names the number of steps in a failure, since the same checks run for 1, 3 and 6.
        SCOPED_TRACE(steps);
        TSimpleBox* box = AddBox(ClassOf<TRectBoxShape>());
        box->Height->SetValue(2.4);
        box->PlanView = 1;
        TSimpleBoxPlane* left = box->Planes->Plane(0);
        ASSERT_EQ(left->Letter, "B");
        left->Selected = 1;
        // Points are written in the box's own frame and taken to the world through this matrix, so
        // the numbers below stay plain room coordinates.
        const TMat4d& frame = box->ChildFrameMatrix();
        auto world = [&](const TVec3d& p) { return Vec3dTransformPoint(p, frame); };
        // The rows of the matrix are the box's axes in the world: axis(0) serves as the normal of
        // the left wall and axis(2) as that of the floor cap.
        auto axis = [&](int i) { return Vec3dNormalize({frame[i].x, frame[i].y, frame[i].z}); };
        const TVec3d eye = world({0, 0, 6});
        // Fills in what a pick would report. The point the pointer aims at and the point that was
        // hit are given separately, because during the drag they belong to different objects.
        auto aim = [&](TMoveParams& move, const TVec3d& through, TObject* under, const TVec3d& hit,
                       const TVec3d& normal) {
            move.RayOrigin = eye;
            move.RayDirection = Vec3dNormalize(Vec3dSub(world(through), eye));
            move.Camera = under;
            move.HitPoint = world(hit);
            move.HitNormal = normal;
            move.PickY = 1;
        };
        // Where the ray through a point meets the floor.
        auto onFloor = [](const TVec3d& through) { return Vec3dScale(through, 6 / (6 - through.z)); };

        TMoveParams start;
        aim(start, {-1, 0, 2}, left, {-1, 0, 2}, axis(0));
        // The press has to come first: it puts the wall into its moving state, which the release
        // ends.
        left->ExecuteCommand(cmMoveStart, &start);
        ASSERT_TRUE(left->IsMoving());
        // The aim goes from x = -1 to x = -0.7 in equal parts, and the last one is sent as the
        // release. With one step there is no move between press and release at all.
        for (int i = 1; i <= steps; ++i) {
            const TVec3d through{-1 + 0.3 * i / steps, 0, 2};
            TMoveParams move;
            aim(move, through, box->FloorCap, onFloor(through), axis(2));
            left->ExecuteCommand(i == steps ? cmMoveEnd : cmMove, &move);
        }
        EXPECT_FALSE(left->IsMoving());
        // The width is 2 - 0.3 = 1.7 for each number of steps, so the moves do not add up rounding
        // errors. The value has one decimal, so rounding to hundredths leaves it alone.
        EXPECT_NEAR(box->Shape->Value(TRectBoxShape::pWidth), 1.7, 1e-9);
        ExpectSame(PlaneCorners(box), {{-0.7, -1, 0}, {-0.7, 1, 0}, {1, 1, 0}, {1, -1, 0}}, "after the drag");
    }
}

TEST_F(BoxShapeRooms, WallDragsOfTheLAndSkewRooms) {
    // L room, plane 3 "E" (the notch's wall from p3 (1, 0) to p2 (0, 0)) dragged down by 0.3:
    // EF grows to 1.3 and CD follows (CD = AB - EF), no centre shift.
    TSimpleBox* l = AddBox(ClassOf<TGBoxShape>());
    TSimpleBoxPlane* e = l->Planes->Plane(3);
    ASSERT_EQ(e->Letter, "E");
    const TVec3d p = e->Position->GetValue();
    // Moves the wall by 0.3 across its own direction. EF goes from 1 to 1.3 and CD from 1 to 0.7,
    // so their sum stays at AB = 2.
    e->Position->SetPoint({p.x, p.y - 0.3, 0});
    EXPECT_NEAR(l->Shape->Value(TGBoxShape::pEF), 1.3, 1e-9);
    EXPECT_NEAR(l->Shape->Value(TGBoxShape::pCD), 0.7, 1e-9);
    EXPECT_NEAR(l->Shape->Center.y, 0, 1e-12);
    // The dimensions not set here keep their defaults, so the comparison also shows that the drag
    // left those alone.
    TGBoxShape::TDimensions dragged;
    dragged.CD = 0.7, dragged.EF = 1.3;
    ExpectSame(PlaneCorners(l), TGBoxShape::CornerPoints({0, 0, 0}, dragged, true), "L after the drag");

    // Skew room, plane 2 "E" (the wall at x = +1) dragged out by 0.5: AE 2.5 and the centre
    // follows half of it; the far wall stays.
    TSimpleBox* s = AddBox(ClassOf<TSkewBoxShape>());
    TSimpleBoxPlane* right = s->Planes->Plane(2);
    ASSERT_EQ(right->Letter, "E");
    const TVec3d q = right->Position->GetValue();
    right->Position->SetPoint({q.x + 0.5, q.y, 0});
    EXPECT_NEAR(s->Shape->Value(TSkewBoxShape::pAE), 2.5, 1e-9);
    // The centre moves by half of the added 0.5. The left wall is then at 0.25 - 2.5 / 2 = -1,
    // where it was before.
    EXPECT_NEAR(s->Shape->Center.x, 0.25, 1e-9);
    EXPECT_NEAR(s->Planes->Plane(0)->Position->GetValue().x, -1, 1e-9);
}

TEST_F(BoxShapeRooms, TheSkewedWallMovesAlongItsNormal) {
    TSimpleBox* s = AddBox(ClassOf<TSkewBoxShape>());
    // Plane 3 "D" runs from (1, 0) to (0, -1); pushed out by (0.1, -0.1) it keeps its direction and
    // its ends slide along the walls beside it.
    TSimpleBoxPlane* skewed = s->Planes->Plane(3);
    ASSERT_EQ(skewed->Letter, "D");
    skewed->Position->SetPoint({1.1, -0.1, 0});
    // The wall now runs from (1, -0.1) to (0.1, -1), which is 0.9 along both axes, so CD is 0.9
    // times sqrt 2. The walls beside it each grow by the 0.1 it gives up, and the outer corners
    // stay put.
    EXPECT_NEAR(s->Shape->Value(TSkewBoxShape::pCD), 0.9 * kSqrt2, 1e-9);
    EXPECT_NEAR(s->Shape->Value(TSkewBoxShape::pBC), 1.1, 1e-9);
    EXPECT_NEAR(s->Shape->Value(TSkewBoxShape::pDE), 1.1, 1e-9);
    ExpectSame(PlaneCorners(s), {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -0.1, 0}, {0.1, -1, 0}},
               "skew after the drag");
}

// A global, because the routine that counts the redraws is a plain function.
int gInvalidations = 0;
void CountInvalidation() {
    ++gInvalidations;
}

TEST_F(BoxShapeRooms, UserEditsRebuildTheProxyCapsAndEveryChangeRedrawsTheView) {
    SetInvalidateViewRoutine(&CountInvalidation);
    TSimpleBox* box = AddBox(ClassOf<TRectBoxShape>());
    TBoxShapeParameter* width = box->Shape->Parameter(TRectBoxShape::pWidth);
    // Adding the box may already have asked for redraws, so the count starts again just before the
    // edit it is meant to measure.
    gInvalidations = 0;
    width->SetValue(3); // not the user's: the geometry is rebuilt, the proxy caps wait
    EXPECT_EQ(box->ProxyCapsValid, 0);
    EXPECT_GE(gInvalidations, 1);
    width->SetValueByUser(3.5);
    // An edit by the user rebuilds the proxy caps at once, while the plain SetValue above left
    // them marked as out of date.
    EXPECT_EQ(box->ProxyCapsValid, 1);
    ExpectSame(PlaneCorners(box), TRectBoxShape::CornerPoints({0, 0, 0}, 3.5, 2, true), "after the edits");
    // The shape passes commands 31 and 37 to its parameter list and ignores the rest.
    TCommandParamsPtr params = CreateCommandParams(cmGetProperties);
    // Nothing is compared here: the three calls have to return normally, two of them with null
    // parameters.
    box->Shape->ExecuteCommand(cmGetProperties, params.get());
    box->Shape->ExecuteCommand(cmBoxDimensions, nullptr);
    box->Shape->ExecuteCommand(cmRefresh, nullptr);
    // TearDown does not reset this routine, so it has to be done here.
    SetInvalidateViewRoutine(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Dimension lines

class TDimensionRecorder : public render::T2DRender {
public:
    struct TCall {
        std::string Kind;
        TVec3d P1, P2;
        double Offset;
        std::string Text;
        double Extension;
        int Flags;
    };
    std::vector<TCall> Calls;
    using T2DRender::T2DRender;
    void DrawAlignedDimension(const TVec3d& p1, const TVec3d& p2, double offset, const std::string* text,
                              double step, int counts) override {
        Calls.push_back({"aligned", p1, p2, offset, text ? *text : "<len>", step, counts});
    }
    void DrawVerticalDimension(const TVec3d& p1, const TVec3d& p2, double offset, const std::string* text,
                               double step, int counts) override {
        Calls.push_back({"vertical", p1, p2, offset, text ? *text : "<len>", step, counts});
    }
    void DrawHorizontalDimension(const TVec3d& p1, const TVec3d& p2, double offset, const std::string* text,
                                 double step, int counts) override {
        Calls.push_back({"horizontal", p1, p2, offset, text ? *text : "<len>", step, counts});
    }
};

// Puts a recorder into the render context for as long as the object lives.
struct TRecordedPass {
    TRecordingRender Render;
    TDimensionRecorder* Recorder;
    render::T2DRender* Saved;
    explicit TRecordedPass(scene::TScene* scene) : Render(scene) {
        Recorder = new TDimensionRecorder(Render.Context);
        Saved = Render.Context->OverlayRender;
        Render.Context->OverlayRender = Recorder;
    }
    // The saved renderer goes back before the recorder is deleted, so the context does not keep a
    // pointer to a deleted object. Render is a member and still exists while this body runs.
    ~TRecordedPass() {
        Render.Context->OverlayRender = Saved;
        delete Recorder;
    }
};

TEST_F(BoxShapeRooms, DimensionCallsOfTheThreeShapes) {
    EXPECT_EQ(DimensionOffset(), 40.0); // until the shell installs its setting
    SetDimensionOffsetRoutine(&Offset);
    gOffset = 25;
    TRecordedPass pass(Project.Scene.get());
    // Builds the expected label with the same units service, so the number of decimals and the
    // unit need not be repeated here.
    auto text = [](const char* caption, double v) {
        return std::string(caption) + " = " + catalogue::Units().FormatValue(v, true);
    };

    TSimpleBox* rect = AddBox(ClassOf<TRectBoxShape>());
    rect->Shape->Parameter(TRectBoxShape::pLength)->SetValueByUser(3);
    rect->Shape->DrawDimensions(pass.Render.Pass);
    auto& calls = pass.Recorder->Calls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Kind, "horizontal");
    EXPECT_EQ(calls[0].Text, "Width = 2.00 m");
    EXPECT_EQ(calls[0].Flags, 0x101);
    // The extension has the same sign as the offset. The width has both positive and the length
    // both negative.
    EXPECT_EQ(calls[0].Extension, 0.05);
    EXPECT_EQ(calls[0].Offset, 25);
    // The horizontal call measures along x, the vertical one along y.
    EXPECT_NEAR(std::fabs(calls[0].P2.x - calls[0].P1.x), 2, 1e-9);
    EXPECT_EQ(calls[1].Kind, "vertical");
    EXPECT_EQ(calls[1].Text, "Length = 3.00 m");
    EXPECT_EQ(calls[1].Extension, -0.05);
    EXPECT_EQ(calls[1].Offset, -25);
    EXPECT_NEAR(std::fabs(calls[1].P2.y - calls[1].P1.y), 3, 1e-9);

    calls.clear();
    // The offset is asked for at each drawing, so the new value takes effect without installing
    // the routine again.
    gOffset = 40;
    TSimpleBox* l = AddBox(ClassOf<TGBoxShape>());
    l->Shape->DrawDimensions(pass.Render.Pass);
    struct {
        const char* Kind;
        const char* Caption;
        int Flags;
        double Extension, Offset;
    } lWant[] = {{"vertical", "AB", 0x101, -0.05, -40},   {"horizontal", "AF", 0x101, 0.05, 40},
                 {"vertical", "EF", 0x101, 0.05, 40},     {"horizontal", "BC", 0x101, -0.05, -40},
                 {"horizontal", "DE", 0x100, -0.05, -40}, {"vertical", "CD", 0x001, 0.05, 40}};
    ASSERT_EQ(calls.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(calls[i].Kind, lWant[i].Kind) << i;
        // The first two rows, AB and AF, are the full sides of 2 m; the other four are 1 m each.
        EXPECT_EQ(calls[i].Text, text(lWant[i].Caption, 1 + (i < 2 ? 1 : 0))) << i;
        EXPECT_EQ(calls[i].Flags, lWant[i].Flags) << i;
        EXPECT_EQ(calls[i].Extension, lWant[i].Extension) << i;
        EXPECT_EQ(calls[i].Offset, lWant[i].Offset) << i;
        const double measured = calls[i].Kind == std::string("horizontal")
                                    ? std::fabs(calls[i].P2.x - calls[i].P1.x)
                                    : std::fabs(calls[i].P2.y - calls[i].P1.y);
        EXPECT_NEAR(measured, i < 2 ? 2.0 : 1.0, 1e-9) << lWant[i].Caption;
    }

    // Skew with CD locked and AE 3: BC 2, and the aligned call spans the skewed side of sqrt 2.
    calls.clear();
    TSimpleBox* s = AddBox(ClassOf<TSkewBoxShape>());
    // With CD locked, a longer AE cannot change the skewed side. That side takes up 1 m of the
    // width, so AE = 3 leaves BC = 2.
    dynamic_cast<TBoxShapeLockedParameter*>(s->Shape->Parameter(TSkewBoxShape::pCD))->Locked = 1;
    s->Shape->Parameter(TSkewBoxShape::pAE)->SetValueByUser(3);
    EXPECT_NEAR(s->Shape->Value(TSkewBoxShape::pBC), 2, 1e-9);
    s->Shape->DrawDimensions(pass.Render.Pass);
    ASSERT_EQ(calls.size(), 5u);
    const char* kinds[5] = {"vertical", "horizontal", "vertical", "aligned", "horizontal"};
    const char* captions[5] = {"AB", "AE", "DE", "CD", "BC"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[i].Kind, kinds[i]) << i;
        // rfind from position 0 finds the text only at the very start, so this checks the caption
        // and leaves the number open.
        EXPECT_EQ(calls[i].Text.rfind(std::string(captions[i]) + " = ", 0), 0u) << calls[i].Text;
    }
    const TDimensionRecorder::TCall& skewed = calls[3];
    // An aligned dimension measures along the wall itself, so its length needs both coordinates
    // and not one of them as for the other kinds.
    EXPECT_NEAR(std::hypot(skewed.P2.x - skewed.P1.x, skewed.P2.y - skewed.P1.y), kSqrt2, 1e-9);
    EXPECT_EQ(skewed.Text, text("CD", kSqrt2));
    EXPECT_EQ(calls[4].Text, "BC = 2.00 m");

    // No dimension lines inside a reflection pass.
    calls.clear();
    pass.Render.Context->RenderFlags |= rsReflection;
    s->Shape->DrawDimensions(pass.Render.Pass);
    EXPECT_TRUE(calls.empty());
    pass.Render.Context->RenderFlags &= ~rsReflection;
}

// ---------------------------------------------------------------------------------------------
// The floor scheme's dimensions

class TPlanDimensionsRecorder : public TObject, public IPlanDimensions {
public:
    std::vector<std::string> Lines;
    void BeginUpdate(int d, int t) override {
        Lines.push_back("begin " + std::to_string(d) + " " + std::to_string(t));
    }
    void SetDimension(int i, const TVec3d& p1, const TVec3d& p2, const std::string& text) override {
        Lines.push_back("dim " + std::to_string(i) + " " + Vec(p1) + Vec(p2) + " " + text);
    }
    void SetText(int i, const TVec3d& p, const std::string& text) override {
        Lines.push_back("text " + std::to_string(i) + " " + Vec(p) + " " + text);
    }
    void EndUpdate() override { Lines.push_back("end"); }
};

TEST_F(BoxShapeRooms, DimensionOutputToAFloorScheme) {
    TSimpleBox* rect = AddBox(ClassOf<TRectBoxShape>());
    rect->Shape->Parameter(TRectBoxShape::pWidth)->SetValueByUser(3);
    TPlanDimensionsRecorder r;
    rect->Shape->DimensionOutput(&r);
    // Corners (-1.5, -1), (-1.5, 1), (1.5, 1), (1.5, -1). Labels at corner + mean direction x -0.08;
    // the corner lettered "A" takes the opposite side.
    const double k = 0.08 / kSqrt2;
    // The first line announces two dimensions and four texts. The width, number 1, comes before
    // the length, number 0, so a target has to go by the number and not by the order of arrival.
    const std::vector<std::string> want{
        "begin 2 4",
        "dim 1 (-1.5,-1,0)(1.5,-1,0) 3.00 m",
        "dim 0 (1.5,-1,0)(1.5,1,0) 2.00 m",
        "text 0 " + Vec({-1.5 + k, -1 - k, 0}) + " B",
        "text 1 " + Vec({-1.5 + k, 1 + k, 0}) + " A",
        "text 2 " + Vec({1.5 + k, 1 - k, 0}) + " D",
        "text 3 " + Vec({1.5 + k, -1 + k, 0}) + " C",
        "end",
    };
    EXPECT_EQ(r.Lines, want);

    TSimpleBox* skew = AddBox(ClassOf<TSkewBoxShape>());
    TPlanDimensionsRecorder s;
    skew->Shape->DimensionOutput(&s);
    // One line to begin, five dimensions, five letters and one to end.
    ASSERT_EQ(s.Lines.size(), 12u);
    EXPECT_EQ(s.Lines[0], "begin 5 5");
    // Plane 3 "D" runs from q2 (1, 0) to q1 (0, -1): the skewed side.
    EXPECT_EQ(s.Lines[4], "dim 3 (0,-1,0)(1,0,0) " + catalogue::Units().FormatValue(kSqrt2, true));
    EXPECT_EQ(s.Lines[11], "end");

    // A target without the interface hears nothing (and nothing breaks).
    TObject plain;
    skew->Shape->DimensionOutput(&plain);
    skew->Shape->DimensionOutput(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Files and the journal

TEST_F(BoxShapeRooms, BoxWithShapeSurvivesSaveLoadUndoAndRedo) {
    // Goes through three committed states: the new box, the box with CD locked, and the box with a
    // longer AE and a moved centre. The dump taken at each is what undo, redo and the file have to
    // give back.
    TSimpleBox* box = AddBox(ClassOf<TSkewBoxShape>());
    box->Height->SetValueByUser(2.5);
    Project.Commit(47);
    const std::string start = DumpShape(Box());

    TSetDoubleLockedPropertyParams lock;
    // The value passed is the default length of CD, so the edit is meant to change the lock and
    // leave the size alone.
    const double cd = kSqrt2;
    lock.SetNewValue(&cd, sizeof cd);
    lock.Status = 2;
    lock.Locked = true;
    lock.LockedState = 1;
    Box()->Shape->Parameter(TSkewBoxShape::pCD)->ApplyEdit(&lock);
    Project.Commit(37);
    const std::string locked = DumpShape(Box());
    // Guards the checks below: if two states gave the same dump, an undo that did nothing would
    // pass.
    ASSERT_NE(locked, start);

    Box()->Shape->Parameter(TSkewBoxShape::pAE)->SetValueByUser(3);
    Box()->Shape->SetCenter({0.5, 0.25, 0});
    Box()->Shape->ParameterChanged(nullptr);
    Project.Commit(37);
    const std::string changed = DumpShape(Box());
    ASSERT_NE(changed, locked);
    // The space after the 2 keeps "BC=2.5" from matching. BC is 2 because the locked CD keeps its
    // 1 m share of the AE of 3.
    EXPECT_NE(changed.find("BC=2 "), std::string::npos) << changed;
    EXPECT_NE(changed.find("locked=1"), std::string::npos) << changed;

    TMemoryStream file = SaveScene(Project.Scene.get());
    int result = -2;
    TOwned<scene::TScene> back = LoadScene(file, &result);
    ASSERT_EQ(result, clrOK);
    auto* loaded = dynamic_cast<TSimpleBox*>(back->Root->Children()->Items[0]);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->Shape, nullptr);
    // The link to the owner is not part of the dump, so it is checked on its own after loading.
    EXPECT_EQ(loaded->Shape->Owner, loaded);
    EXPECT_EQ(loaded->Shape->ForLoading, 1);
    EXPECT_EQ(DumpShape(loaded), changed);
    EXPECT_TRUE(loaded->Shape->ParametersFit());

    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpShape(Box()), locked);
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpShape(Box()), start);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(DumpShape(Box()), locked);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(DumpShape(Box()), changed);

    // A shape change is one step too.
    ASSERT_TRUE(Box()->SetBoxShapeClass(&ClassOf<TGBoxShape>()));
    Project.Commit(47);
    const std::string lShape = DumpShape(Box());
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpShape(Box()), changed);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(DumpShape(Box()), lShape);
    EXPECT_TRUE(Box()->Shape->ParametersFit());
}

// Saves a scene, loads it into a second one and returns the result code alone. The loaded scene is
// released on return, and the one passed in is what the caller goes on using.
int SaveAndLoad(scene::TScene* scene) {
    TMemoryStream s = SaveScene(scene);
    int result = -2;
    TOwned<scene::TScene> back = LoadScene(s, &result);
    return result;
}

} // namespace

// Shapes whose stored class names are those of other classes (files keep the name without its
// namespace): what a damaged or crafted file names.
namespace impostor {
class TSimpleBoxCap : public tiling::TRectBoxShape {}; // a registered class that is no shape
class TNoSuchShape : public tiling::TRectBoxShape {};  // a name nobody registered
class TSkewBoxShape : public tiling::TRectBoxShape {}; // a rectangle's two parameters for five
} // namespace impostor

namespace {

TEST_F(BoxShapeRooms, LoadFailsForAShapeThatIsNoShapeOrDoesNotFit) {
    AddBox(ClassOf<TSkewBoxShape>());
    // The undamaged scene has to load first. Otherwise the failures below could come from
    // something other than the shapes.
    ASSERT_EQ(SaveAndLoad(Project.Scene.get()), clrOK);

    const TBaseClass* impostors[] = {&ClassOf<impostor::TSimpleBoxCap>(), &ClassOf<impostor::TNoSuchShape>(),
                                     &ClassOf<impostor::TSkewBoxShape>()};
    // In the scene these classes work as ordinary rectangles. The trouble starts at loading, where
    // the stored name leads to another class or to none.
    for (const TBaseClass* cls : impostors) {
        Project.Root()->Clear();
        TSimpleBox* box = AddBox(*cls);
        ASSERT_EQ(box->Shape->ClassName(), cls->ClassName());
        EXPECT_EQ(SaveAndLoad(Project.Scene.get()), clrDamaged) << cls->ClassName();
    }

    // A parameter list with one parameter too many.
    Project.Root()->Clear();
    // A seventh parameter for a shape that has six. The extra one must make the load fail rather
    // than be ignored.
    AddBox(ClassOf<TGBoxShape>())->Shape->Parameters->AddParameter("GH");
    EXPECT_EQ(SaveAndLoad(Project.Scene.get()), clrDamaged);
    // One too few.
    Project.Root()->Clear();
    // Index 5 is the last of the six, so the five that remain are still in their right places and
    // only the count is wrong.
    AddBox(ClassOf<TGBoxShape>())->Shape->Parameters->Delete(5);
    EXPECT_EQ(SaveAndLoad(Project.Scene.get()), clrDamaged);
}

TEST_F(BoxShapeRooms, SettingsSectionRestoresAnLRoomWithItsHeight) {
    TSimpleBox* box = AddBox(ClassOf<TGBoxShape>());
    // One length of an L room can change others, so the values to expect are read from this box
    // after all edits instead of being written out.
    box->Shape->Parameter(TGBoxShape::pAF)->SetValueByUser(5);
    box->Shape->Parameter(TGBoxShape::pDE)->SetValueByUser(2);
    box->Shape->Parameter(TGBoxShape::pCD)->SetValueByUser(0.5);
    box->Height->SetValueByUser(2.7);
    const std::string path = ::testing::TempDir() + "boxshape-room-conf.ini";
    // The file name is fixed, so a file left behind by an earlier run would otherwise be read into
    // the new settings.
    std::remove(path.c_str());
    {
        // The inner scope ends the life of these settings before the file is opened a second time
        // for reading.
        TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
        settings->Open(path);
        box->SaveBoxShapeSettings(settings.get());
    }
    // A new L room has the default sizes, so the sizes compared below can match only if they came
    // from the settings.
    TSimpleBox* other = AddBox(ClassOf<TGBoxShape>());
    TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
    settings->Open(path);
    other->LoadBoxShapeSettings(settings.get());
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(other->Shape->Value(i), box->Shape->Value(i), 1e-12) << i;
    // The height belongs to the box and not to the shape's parameters, so the loop above does not
    // cover it.
    EXPECT_NEAR(other->Height->Value, 2.7, 1e-12);
    ExpectSame(PlaneCorners(other), PlaneCorners(box), "restored plan");
    std::remove(path.c_str());
}

} // namespace
