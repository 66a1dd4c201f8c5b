/*
 * Checks a box with a ring of walls, a ceiling and a floor cap and an optional plan shape, from
 * its geometry through commands, files and undo to what it draws in plan view. A test takes a
 * fresh project scene from the fixture, makes a box, usually lays four walls by hand from the
 * corners of a rectangle, and attaches a shape separately where parameters matter. Results are
 * read from stored values, contours and meshes, or from a text dump compared before and after a
 * round trip. Small subclasses supply fixed footprints and forged records, or record calls. Global
 * settings that a test changes are put back before it ends.
 */
#include "TilingTestSupport.h"

#include "catalogue/MaterialTree.h"
#include "catalogue/PropertyAdapters.h"
#include "common/RecordPatch.h"
#include "foundation/LogSink.h"
#include "foundation/MaterialTree.h"
#include "foundation/Matrices.h"
#include "foundation/Settings.h"
#include "foundation/UIText.h"
#include "foundation/VectorMath.h"
#include "geometry/Contours.h"
#include "render/Render2D.h"
#include "render/RenderContext.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/SimpleBox.h"
#include "ui/PropertyList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// The list is a function-local static, so it outlives a test and keeps the lines of earlier ones.
// A test that counts lines has to clear it before it installs RecordLine.
std::vector<std::string>& LoggedLines() {
    static std::vector<std::string> lines;
    return lines;
}
void RecordLine(int, const std::string& text, bool) {
    LoggedLines().push_back(text);
}

// Row 3 holds the translation of these matrices, so Row3(m, 3) is where the frame's origin lies.
// The wall test uses it to see that an object's matrix moved along with its position.
TVec3d Row3(const TMat4d& m, int i) {
    return {m[i].x, m[i].y, m[i].z};
}

// Compares component by component, not by distance. The comparisons are strict, so a NaN in either
// vector makes the answer false instead of slipping through. Checks on mesh vertices, which are
// single precision, pass a wider eps of 1e-6.
bool Near(const TVec3d& a, const TVec3d& b, double eps = 1e-9) {
    return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

// An object with a fixed box in its own frame, hung on a surface.
class TBoxedObject : public scene::TAlignedSceneObject {
public:
    TBox3d Own{{0, 0, 0}, {1, 1, 0.1}};
    // A null matrix asks for the box in the object's own frame. With a matrix the copy is
    // transformed, and Own itself stays as the test set it.
    bool GetBoundingBox(TBox3d& box, const TMat4d* matrix) override {
        box = Own;
        if (matrix) Box3dTransform(box, *matrix);
        return true;
    }
};

// A box whose footprint mesh is given by the test (or whose sectioning fails).
class TFootprintBox : public TSimpleBox {
public:
    bool Throws = false;
    TBox3d Footprint{{-0.5, -0.5, -1}, {0.5, 0.5, 1}};
    // The exception stands for a mesh that cannot be sectioned. Its text matters: the footprint
    // test looks for "no mesh" in the logged line.
    TAffineVectorList* PlanPoints() override {
        if (Throws) throw std::runtime_error("no mesh");
        return TAffineVectorList::CreateBoxTriangles(Footprint);
    }
};

// A box that writes a shape record naming the class the test gives.
class TForgedShapeBox : public TSimpleBox {
public:
    std::string ForgedClass;
    // The forged record comes after the box's own records and has no content, just a role and a
    // class name. The test that uses it gives the box no shape, so this is the only shape record
    // in the file and its class name alone decides how the load ends.
    void WriteClusters(TClusterWriteContext& context) override {
        TSimpleBox::WriteClusters(context);
        if (!ForgedClass.empty()) {
            context.Writer->BeginObject(roleBoxShape, ForgedClass, std::string(), 0);
            context.Writer->EndObject();
        }
    }
};

// A material tree that records what the model adds.
class TRecordingTree : public IMaterialTree {
public:
    struct TNode {
        std::string Caption;
        TObject* Key = nullptr;
        std::string Material;
        // Callers keep raw pointers to the sub-tree they are handed. Because each one is held
        // through a unique_ptr, a growing Nodes vector moves the pointer but not the tree, and the
        // handed-out address stays good until the node is removed.
        std::unique_ptr<TRecordingTree> Sub;
    };
    std::vector<TNode> Nodes;
    TObject* Key = nullptr;
    std::string Material;

    IMaterialTree* AddOrUpdateMaterialNode(const std::string& caption, TObject* keyObject,
                                           TMaterialChangedHandler,
                                           const std::string& materialName) override {
        // A node is recognised by its key object, not by its caption, so listing the same surface
        // twice renames the one node and keeps its sub-nodes. An unknown key falls through to a
        // new node.
        for (TNode& n : Nodes)
            if (n.Key == keyObject) {
                n.Caption = caption;
                n.Material = materialName;
                return n.Sub.get();
            }
        return AddMaterialNode(caption, keyObject, nullptr, materialName);
    }
    IMaterialTree* AddMaterialNode(const std::string& caption, TObject* keyObject, TMaterialChangedHandler,
                                   const std::string& materialName) override {
        Nodes.push_back({caption, keyObject, materialName, std::make_unique<TRecordingTree>()});
        // The sub-tree carries its own copy of the key and the material, because NodeKeyObject and
        // NodeMaterialName are asked on the tree that is returned here, not on its parent. The top
        // tree, which no node holds, answers null and an empty name.
        Nodes.back().Sub->Key = keyObject;
        Nodes.back().Sub->Material = materialName;
        return Nodes.back().Sub.get();
    }
    bool RemoveMaterialNode(TObject* keyObject) override {
        for (auto it = Nodes.begin(); it != Nodes.end(); ++it)
            if (it->Key == keyObject) {
                Nodes.erase(it);
                return true;
            }
        return false;
    }
    int MaterialNodeCount() override { return static_cast<int>(Nodes.size()); }
    IMaterialTree* MaterialNode(int index) override { return Nodes[index].Sub.get(); }
    TObject* NodeKeyObject() override { return Key; }
    std::string NodeMaterialName() override { return Material; }
};

struct Boxes : ::testing::Test {
    TProjectScene Project;

    void SetUp() override {
        // SetUp runs before every test while the class registry lasts for the whole process, so
        // the classes may be registered only the first time. The three go in together, which is
        // why looking up one name is enough.
        if (!BaseClassRegistry().TryFind("TBoxedObject"))
            RegisterBaseClasses<TBoxedObject, TFootprintBox, TForgedShapeBox>();
    }

    template <class T = TSimpleBox>
    T* NewBox(bool inside) {
        auto* box = Project.Root()->AddNew<T>();
        // The side has to be set before walls are added: MakeRectangle reads it to choose the
        // corner order, and the cap frames depend on it.
        box->SetSeenFromInside(inside);
        return box;
    }
    // The planes of a w x l rectangle centred at the origin, as the rectangle shape places them.
    static void MakeRectangle(TSimpleBox* box, double w, double l) {
        // Each wall starts at its own corner and runs to the next one in the list. For a 2 x 2
        // room the order is B (-1,-1), A (-1,1), D (1,1), C (1,-1), so wall 0 is the one at x = -1
        // and is 2 wide.
        const std::vector<TVec3d> corners =
            TRectBoxShape::CornerPoints({0, 0, 0}, w, l, box->SeenFromInside != 0);
        const char* letters[] = {"B", "A", "D", "C"};
        for (int i = 0; i < 4; ++i) {
            auto* plane = box->Planes->AddNew<TSimpleBoxPlane>();
            plane->Letter = letters[i];
            plane->Position->StorePoint(corners[i]);
        }
        // Rebuilt once, after the last corner is stored. A wall's axes and width come from its own
        // corner and the next one, and the last wall closes the ring back to the first, so a
        // rebuild with corners missing would give wrong frames.
        box->RebuildGeometry();
    }
    // A rectangle shape with its two parameters, made as a load makes it (the shape does not place
    // planes of its own here).
    static TBoxShape* AttachShape(TSimpleBox* box, double w, double l) {
        auto* shape = TBoxShape::CreateForLoading(ClassOf<TRectBoxShape>(), box);
        // The order of the two calls is what the tests address: parameter 0 is the width and 1 the
        // length, both in Parameter(i) and as the index of a dimension edit.
        shape->Parameters->AddParameter("Width")->Value = w;
        shape->Parameters->AddParameter("Length")->Value = l;
        box->Shape = shape;
        return shape;
    }
    TSimpleBox* FirstBox() {
        // Tests look the box up again after an undo or redo instead of keeping the pointer they
        // created it with. With no box in the scene the answer is null, which DumpBox turns into
        // text.
        for (int i = 0; i < Project.Root()->Count; ++i)
            if (auto* b = dynamic_cast<TSimpleBox*>(Project.Root()->Items[i])) return b;
        return nullptr;
    }
};

std::vector<TVec3d> RingPoints(geometry::TContours* set) {
    std::vector<TVec3d> out;
    // A null or empty set gives no points, and only the first ring is read. A caller that cares
    // about holes or further rings has to check the count itself, as the cap test does.
    if (!set || set->Count == 0) return out;
    geometry::TContour* ring = set->GetContour(0);
    for (int i = 0; i < ring->Count; ++i)
        out.push_back(ring->GetPoint(i)->Position);
    return out;
}

// A text of everything a box keeps (IDs left out).
std::string DumpBox(TSimpleBox* box) {
    // A null box gives a text too, so a load that returned the wrong object shows up as a readable
    // mismatch in the comparison instead of a crash inside the dump.
    if (!box) return "NULL";
    std::ostringstream out;
    // The flags are cast to int because a byte-sized field would otherwise be streamed as a
    // character, often an unprintable one.
    out << box->ClassName() << " inside=" << int(box->SeenFromInside) << " plan=" << int(box->PlanView)
        << " mask=" << int(box->CapMask) << " height=" << Num(box->Height->Value)
        << " valid=" << int(box->ProxyCapsValid) << " shape=" << (box->Shape ? box->Shape->ClassName() : "-")
        << " cube=" << (box->BoundingCube ? 1 : 0) << "\n";
    // The matrix is represented by where it sends one point. The three coordinates differ, so two
    // swapped axes or a changed sign alter the text as well as a shift does.
    if (box->PlanMatrix)
        out << " plan matrix " << Vec(Vec3dTransformPoint({1, 2, 3}, *box->PlanMatrix)) << "\n";
    if (box->Shape) {
        out << " centre=" << Vec(box->Shape->Center) << " params=" << box->Shape->Parameters->Count;
        for (int i = 0; i < box->Shape->Parameters->Count; ++i) {
            TBoxShapeParameter* p = box->Shape->Parameters->Parameter(i);
            out << " " << p->ClassName() << ":" << p->Caption << "=" << Num(p->Value);
            if (auto* l = dynamic_cast<TBoxShapeLockedParameter*>(p)) out << (l->Locked ? "L" : "");
        }
        out << "\n";
    }
    out << " planes=" << box->Planes->Count << " material=" << box->Planes->MaterialName << "\n";
    for (int i = 0; i < box->Planes->Count; ++i) {
        TSimpleBoxPlane* p = box->Planes->Plane(i);
        // Wall height and offset are read as stored fields, so the dump neither resolves nor
        // creates anything. A height of 0 prints as 0 although GetValue would answer the box
        // height, and a wall whose offset was never asked for prints "-".
        out << "  plane " << p->Index << " " << p->Letter << " pos=" << Vec(p->Position->GetValue())
            << " z=" << Vec(p->ZAxis->GetValue()) << " wall=" << Num(p->WallHeight->Value)
            << " offset=" << (p->CeilingOffset ? Num(p->CeilingOffset->Value) : "-") << "\n";
    }
    for (TSimpleBoxCap* cap : {box->CeilingCap, box->FloorCap})
        if (cap)
            out << "  cap " << int(cap->Kind) << " pos=" << Vec(cap->Position->GetValue())
                << " z=" << Vec(cap->ZAxis->GetValue()) << " align=" << cap->Alignment << "\n";
    return out.str();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The box

TEST_F(Boxes, ANewBoxHasBothCapsHeightOneAndNoShapeOrPlanes) {
    // The texts expected here and in the property tests belong to language index 1. The index is
    // global, so each of these tests sets it back to 0 at its end for the tests that follow.
    SetLanguageIndex(1);
    auto* box = Project.Root()->AddNew<TSimpleBox>();
    // 3 is both cap bits together: bit 0 asks for the ceiling, bit 1 for the floor.
    EXPECT_EQ(box->CapMask, 3);
    EXPECT_EQ(box->Height->Value, 1.0);
    EXPECT_EQ(box->Shape, nullptr);
    EXPECT_EQ(box->Planes->Count, 0);
    EXPECT_EQ(box->EdgeBand, 1);
    EXPECT_EQ(box->SeenFromInside, 0);
    ASSERT_NE(box->CeilingCap, nullptr);
    ASSERT_NE(box->FloorCap, nullptr);
    EXPECT_EQ(box->CeilingCap->Kind, ckCeiling);
    EXPECT_EQ(box->FloorCap->Kind, ckFloor);
    EXPECT_EQ(box->CeilingCap->Position->GetValue().z, 1.0);
    EXPECT_EQ(box->FloorCap->Position->GetValue().z, 0.0);
    EXPECT_EQ(box->CeilingCap->Parent, box);
    EXPECT_EQ(box->CeilingCap->Alignment, 0x0101u);
    EXPECT_EQ(box->CeilingMaterialName, "White");
    EXPECT_EQ(box->FloorMaterialName, "Grey");
    EXPECT_EQ(box->WallsMaterialName, "Grey");
    // The plan frame turns plan z (the height) into the box's y.
    ASSERT_NE(box->PlanMatrix, nullptr);
    EXPECT_TRUE(Near(Vec3dTransformPoint({0, 0, 1}, *box->PlanMatrix), {0, 1, 0}));
    TMat4d inverse;
    // OwnFrameMatrix runs the other way from PlanMatrix: it takes the box's y back to the plan's
    // z, so applying both returns the point that went in.
    ASSERT_TRUE(box->OwnFrameMatrix(inverse));
    EXPECT_TRUE(Near(Vec3dTransformPoint({0, 1, 0}, inverse), {0, 0, 1}));

    // A new height moves the ceiling.
    box->Height->SetValue(2.5);
    EXPECT_EQ(box->CeilingCap->Position->GetValue().z, 2.5);

    // Clearing bit 0 frees the ceiling; setting it again makes a new one.
    box->SetCaps(cmFloorWanted);
    // Dropping the bit destroys the cap, so a pointer to it must not be kept across SetCaps. The
    // field is cleared as well, and the cap made later is a new object that takes the current
    // height of 2.5, not the initial 1.
    EXPECT_EQ(box->CeilingCap, nullptr);
    ASSERT_NE(box->FloorCap, nullptr);
    box->SetCaps(3);
    ASSERT_NE(box->CeilingCap, nullptr);
    EXPECT_EQ(box->CeilingCap->Position->GetValue().z, 2.5);
    SetLanguageIndex(0);
}

TEST_F(Boxes, CapDirectionAndUpForInsideAndOutsideBoxes) {
    // Seen from inside, the caps look into the room: the ceiling down, the floor up. Seen from
    // outside both turn round. The up vector flips together with the direction, so the cap's x
    // axis stays the plan's +x in all four cases: (0,1,0) x (0,0,1) and (0,-1,0) x (0,0,-1) are
    // both (1,0,0).
    struct TCase {
        bool Inside;
        std::uint8_t Kind;
        TVec3d Direction, Up;
    } cases[] = {
        {true, ckCeiling, {0, 0, -1}, {0, -1, 0}},
        {true, ckFloor, {0, 0, 1}, {0, 1, 0}},
        {false, ckCeiling, {0, 0, 1}, {0, 1, 0}},
        {false, ckFloor, {0, 0, -1}, {0, -1, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Inside ? "inside " : "outside ") + (c.Kind ? "ceiling" : "floor"));
        TSimpleBox* box = NewBox(c.Inside);
        TSimpleBoxCap* cap = c.Kind == ckCeiling ? box->CeilingCap : box->FloorCap;
        EXPECT_TRUE(Near(box->CapDirection(cap), c.Direction));
        EXPECT_TRUE(Near(box->CapUp(cap), c.Up));
        // The cap's frame follows them: z the direction, y the up.
        EXPECT_TRUE(Near(cap->ZAxis->GetValue(), c.Direction));
        EXPECT_TRUE(Near(cap->YAxis->GetValue(), c.Up));
    }
}

TEST_F(Boxes, CapOutlinesOfAThreeByFourRectangleRunCounterClockwiseFromTheFront) {
    // The points are in the cap's frame. The inside ceiling has its y reversed, so corners B, A,
    // D, C at (-1.5,-2), (-1.5,2), (1.5,2), (1.5,-2) become (-1.5,2), (-1.5,-2), (1.5,-2),
    // (1.5,2), already counter-clockwise. The inside floor keeps the plan's y, where the same
    // order runs clockwise, so its list is reversed and starts at C.
    struct TCase {
        bool Inside;
        std::uint8_t Kind;
        std::vector<TVec3d> Points;
    } cases[] = {
        {true, ckCeiling, {{-1.5, 2, 0}, {-1.5, -2, 0}, {1.5, -2, 0}, {1.5, 2, 0}}},
        {true, ckFloor, {{1.5, -2, 0}, {1.5, 2, 0}, {-1.5, 2, 0}, {-1.5, -2, 0}}},
        {false, ckCeiling, {{-1.5, -2, 0}, {1.5, -2, 0}, {1.5, 2, 0}, {-1.5, 2, 0}}},
        {false, ckFloor, {{-1.5, -2, 0}, {1.5, -2, 0}, {1.5, 2, 0}, {-1.5, 2, 0}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Inside ? "inside " : "outside ") + (c.Kind ? "ceiling" : "floor"));
        TSimpleBox* box = NewBox(c.Inside);
        MakeRectangle(box, 3, 4);
        TSimpleBoxCap* cap = c.Kind == ckCeiling ? box->CeilingCap : box->FloorCap;
        TOwned<geometry::TContours> outline(cap->WorkingContour(nullptr));
        ASSERT_EQ(outline->Count, 1);
        const std::vector<TVec3d> points = RingPoints(outline.get());
        ASSERT_EQ(points.size(), c.Points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            EXPECT_TRUE(Near(points[i], c.Points[i])) << i << " " << Vec(points[i]);
        EXPECT_TRUE(outline->GetContour(0)->IsCounterClockwise());
        // In the box's plan frame the outline covers the plan rectangle, at the cap's height.
        TBox3d bounds;
        // Passing the cap's own matrix brings the flat outline back into the plan frame. Both z
        // values are then the cap's height: 1 for the ceiling of a box of the initial height, 0
        // for the floor.
        ASSERT_TRUE(cap->GetBoundingBox(bounds, &cap->Local));
        EXPECT_TRUE(Near(bounds.min, {-1.5, -2, c.Kind == ckCeiling ? 1.0 : 0.0}));
        EXPECT_TRUE(Near(bounds.max, {1.5, 2, c.Kind == ckCeiling ? 1.0 : 0.0}));
        // The mesh: two triangles with the cap's constant frame.
        cap->BuildMesh();
        ASSERT_NE(cap->Mesh, nullptr);
        // Two triangles with three vertices each; corners are not shared, so every vertex has its
        // own normal.
        EXPECT_EQ(cap->Mesh->Vertices->Count, 6);
        EXPECT_EQ(cap->Mesh->Normals->Count, 6);
    }
    // Without a box the outline is empty.
    TOwned<TSimpleBoxCap> loose(TBaseObject::New<TSimpleBoxCap>(nullptr));
    TOwned<geometry::TContours> none(loose->WorkingContour(nullptr));
    EXPECT_EQ(none->Count, 0);
}

TEST_F(Boxes, PlanesOfARoomFaceIntoTheRoomAndSpanTheirWalls) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 3, 4);
    ASSERT_EQ(box->Planes->Count, 4);
    // Wall 0 runs from B to A along +y. With the wall's y axis pointing up, its z axis is (0,1,0)
    // x (0,0,1) = (1,0,0), which points from x = -1.5 into the room. The others follow round the
    // ring, with widths alternating between the room's length 4 and its width 3.
    const TVec3d directions[] = {{1, 0, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}};
    const double widths[] = {4, 3, 4, 3};
    for (int i = 0; i < 4; ++i) {
        TSimpleBoxPlane* p = box->Planes->Plane(i);
        EXPECT_EQ(p->Index, i);
        EXPECT_TRUE(Near(p->ZAxis->GetValue(), directions[i])) << i;
        EXPECT_TRUE(Near(p->YAxis->GetValue(), {0, 0, 1}));
        TVec3d size;
        p->GetSize(size);
        EXPECT_DOUBLE_EQ(size.x, widths[i]);
        EXPECT_DOUBLE_EQ(size.y, 1.0);
        // The plane's x axis runs to the next corner.
        const TVec3d next = box->Planes->Next(p)->Position->GetValue();
        EXPECT_TRUE(Near(Vec3dTransformPoint({widths[i], 0, 0}, p->Local), next)) << i;
        // The tiled outline is the full box height, the wall mesh the wall height.
        p->WallHeight->Value = 0.5;
        TOwned<geometry::TContours> outline(p->WorkingContour(nullptr));
        TVec3d lo, hi;
        outline->GetBounds(lo, hi);
        EXPECT_DOUBLE_EQ(hi.y, 1.0);
        p->BuildMesh();
        EXPECT_EQ(p->Mesh->Vertices->Count, 6);
        EXPECT_FLOAT_EQ(p->Mesh->Vertices->GetItem(2).y, 0.5f);
        // 0 means "as high as the box", so this undoes the lowering before the next wall is looked
        // at.
        p->WallHeight->Value = 0;
    }
    // The walls form a closed ring: the one before the first is the last, and the one after the
    // last is the first. Widths and mitres at that corner depend on it.
    EXPECT_EQ(box->Planes->Previous(box->Planes->Plane(0)), box->Planes->Plane(3));
    EXPECT_EQ(box->Planes->Next(box->Planes->Plane(3)), box->Planes->Plane(0));
    // The box's plan bounds: the corners, up to the height.
    const TBox3d plan = box->PlanBounds();
    EXPECT_TRUE(Near(plan.min, {-1.5, -2, 0}));
    EXPECT_TRUE(Near(plan.max, {1.5, 2, 1}));
    // A plane not in a list has no geometry.
    TOwned<TSimpleBoxPlane> loose(TBaseObject::New<TSimpleBoxPlane>(nullptr));
    TBox3d b;
    EXPECT_FALSE(loose->GetBoundingBox(b, nullptr));
    EXPECT_FALSE(loose->HasGeometry());
    TOwned<geometry::TContours> empty(loose->WorkingContour(nullptr));
    EXPECT_EQ(empty->Count, 0);
}

// ---------------------------------------------------------------------------------------------
// Wall height and ceiling offset

TEST_F(Boxes, WallHeightZeroIsTheBoxHeightAndNeverExceedsIt) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    box->Height->SetValue(2.4);
    TSimpleBoxPlane* plane = box->Planes->Plane(0);
    // Value is what is stored and GetValue what it means. A stored 0 follows the box height, so a
    // wall never edited grows with the box, while an edited one keeps its own number.
    EXPECT_EQ(plane->WallHeight->Value, 0.0);
    EXPECT_DOUBLE_EQ(plane->WallHeight->GetValue(), 2.4);
    plane->WallHeight->SetValue(3.0);
    // 3.0 is above the box height of 2.4 and is cut to it before it is stored, so a later read of
    // Value gives 2.4, not the number that was typed.
    EXPECT_DOUBLE_EQ(plane->WallHeight->Value, 2.4);
    plane->WallHeight->SetValue(1.2);
    EXPECT_DOUBLE_EQ(plane->WallHeight->Value, 1.2);
    EXPECT_DOUBLE_EQ(plane->WallHeight->GetValue(), 1.2);
    // A wall height edit marks the proxy caps as out of date, since a lowered wall changes the
    // ceiling they are built from. An edit path that skipped this would leave an old ceiling in
    // place.
    EXPECT_EQ(box->ProxyCapsValid, 0);
    // Negative heights stop at the bound of a flat ceiling (0 here).
    plane->WallHeight->SetValue(-1.0);
    EXPECT_DOUBLE_EQ(plane->WallHeight->Value, 0.0);
}

TEST_F(Boxes, DefaultOffsetIsTheRoomDepthAndEditsStopThere) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    for (int i = 0; i < 4; ++i) {
        TSimpleBoxPlane* plane = box->Planes->Plane(i);
        // The offset is made when first asked for and kept after that: the second call with false
        // returns the same object. The default is the distance from the wall across the room, 2 in
        // a 2 x 2 box, and it is also the largest value an edit may store, so 3.5 ends as 2.0.
        TPlaneSlice* offset = plane->GetCeilingOffset(false);
        ASSERT_NE(offset, nullptr);
        EXPECT_NEAR(offset->Value, 2.0, 1e-12) << i;
        EXPECT_EQ(plane->GetCeilingOffset(false), offset);
        offset->SetValue(3.5);
        EXPECT_NEAR(offset->Value, 2.0, 1e-12);
        offset->SetValue(0.75);
        EXPECT_DOUBLE_EQ(offset->Value, 0.75);
        // A refresh derives the default again.
        EXPECT_NEAR(plane->GetCeilingOffset(true)->Value, 2.0, 1e-12);
    }
    // In a 3 x 4 room the side walls are 3 deep, the end walls 4.
    TSimpleBox* wide = NewBox(true);
    MakeRectangle(wide, 3, 4);
    EXPECT_NEAR(wide->Planes->Plane(0)->GetCeilingOffset(false)->Value, 3.0, 1e-12);
    EXPECT_NEAR(wide->Planes->Plane(1)->GetCeilingOffset(false)->Value, 4.0, 1e-12);
}

TEST_F(Boxes, BoundsWithAZeroDivisorAreLeftOutAndValuesStayFinite) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    TSimpleBoxPlane* plane = box->Planes->Plane(0);
    // The offset equal to the bounds' minimum z (0): the wall height keeps its upper bound only.
    plane->GetCeilingOffset(false)->Value = 0.0;
    plane->WallHeight->SetValue(0.5);
    EXPECT_DOUBLE_EQ(plane->WallHeight->Value, 0.5);
    plane->WallHeight->SetValue(5);
    EXPECT_DOUBLE_EQ(plane->WallHeight->Value, 1.0);
    // A box of height 0: the wall height answers 0 and the offset has no lower bound.
    box->Height->SetValue(0);
    plane->WallHeight->Value = 0;
    TPlaneSlice* offset = plane->GetCeilingOffset(true);
    EXPECT_TRUE(std::isfinite(offset->Value));
    // With no lower bound at height 0, even -3 is stored as it is. The upper bound does not depend
    // on the height and still holds, so 10 becomes the room's depth of 2.
    offset->SetValue(-3.0);
    EXPECT_TRUE(std::isfinite(offset->Value));
    EXPECT_DOUBLE_EQ(offset->Value, -3.0);
    offset->SetValue(10);
    EXPECT_NEAR(offset->Value, 2.0, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Bands, labels, objects on walls

TEST_F(Boxes, EdgeBandLiesFiveCentimetresOutsideMitredOnTheDiagonals) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    for (int i = 0; i < 4; ++i) {
        TSimpleBoxPlane* plane = box->Planes->Plane(i);
        TVec3s out[4];
        // The four points go round the band's outline in the plan: far inner corner, far outer,
        // near outer, near inner. The wall's z axis points into the room, so the outer points have
        // z = -0.05, and on the 2 wide wall they reach from x = -0.05 to 2.05.
        box->Planes->BandSegment(plane, out);
        // In the plane's frame: the far and near corners, and the outer ends 0.05 behind the wall
        // and 0.05 beyond each end (the corner's diagonal).
        EXPECT_TRUE(Near(Vec3sToVec3d(out[0]), {2, 0, 0}, 1e-6));
        EXPECT_TRUE(Near(Vec3sToVec3d(out[3]), {0, 0, 0}, 1e-6));
        EXPECT_TRUE(Near(Vec3sToVec3d(out[1]), {2.05, 0, -0.05}, 1e-6)) << Vec(Vec3sToVec3d(out[1]));
        EXPECT_TRUE(Near(Vec3sToVec3d(out[2]), {-0.05, 0, -0.05}, 1e-6)) << Vec(Vec3sToVec3d(out[2]));
        // In the plan the outer start sits on the diagonal through the corner, outside the room.
        const TVec3d start = Vec3dTransformPoint(Vec3sToVec3d(out[2]), plane->Local);
        const TVec3d corner = plane->Position->GetValue();
        // Comparing absolute values lets one check serve all four corners: each is at 1 or -1 on
        // both axes, and the outer point must be at 1.05 or -1.05 with the same sign.
        EXPECT_NEAR(std::fabs(start.x) - std::fabs(corner.x), 0.05, 1e-6);
        EXPECT_NEAR(std::fabs(start.y) - std::fabs(corner.y), 0.05, 1e-6);
    }
    // The band mesh: 18 vertices, the outer face at the offset, raised to the wall height.
    TSimpleBoxPlane* plane = box->Planes->Plane(0);
    plane->BuildMesh();
    // Three quads of two unshared triangles, 3 x 6 = 18. The groups begin at vertices 0, 6 and 12,
    // which is why the normals are read at those indices.
    ASSERT_EQ(plane->BandMesh->Vertices->Count, 18);
    EXPECT_TRUE(Near(Vec3sToVec3d(plane->BandMesh->Vertices->GetItem(0)), {-0.05, 0, -0.05}, 1e-6));
    EXPECT_TRUE(Near(Vec3sToVec3d(plane->BandMesh->Vertices->GetItem(2)), {2.05, 1, -0.05}, 1e-6));
    // The normals follow the winding of each group: outer face, bottom and top strips.
    EXPECT_TRUE(Near(Vec3sToVec3d(plane->BandMesh->Normals->GetItem(0)), {0, 0, 1}, 1e-6));
    EXPECT_TRUE(Near(Vec3sToVec3d(plane->BandMesh->Normals->GetItem(6)), {0, 1, 0}, 1e-6));
    EXPECT_TRUE(Near(Vec3sToVec3d(plane->BandMesh->Normals->GetItem(12)), {0, -1, 0}, 1e-6));

    // Boxes without edge bands (niches) make none.
    TSimpleBox* niche = NewBox(true);
    niche->EdgeBand = 0;
    MakeRectangle(niche, 2, 2);
    niche->Planes->Plane(0)->BuildMesh();
    // A box without a band still has this vertex in its list; it lies at the origin. Test for a
    // missing band by the collapsed positions, not by an empty mesh.
    EXPECT_TRUE(Near(Vec3sToVec3d(niche->Planes->Plane(0)->BandMesh->Vertices->GetItem(2)), {0, 0, 0}));

    // Outside boxes make no band.
    TSimpleBox* outside = NewBox(false);
    MakeRectangle(outside, 2, 2);
    TSimpleBoxPlane* wall = outside->Planes->Plane(0);
    wall->BuildMesh();
    EXPECT_TRUE(Near(Vec3sToVec3d(wall->BandMesh->Vertices->GetItem(2)), {0, 0, 0}));
}

TEST_F(Boxes, TheLabelOfAIsOnTheOtherSideOfItsCorner) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    // Planes B (-1,-1), A (-1,1), D (1,1), C (1,-1): the label sits 0.08 against the mean direction
    // of the corner's two walls (the mean of their angles in [0, 2pi)), A's along it.
    const double k = 0.08 * std::sqrt(0.5);
    struct TCase {
        const char* Letter;
        TVec3d Point;
        int Horizontal;
    } cases[] = {
        {"B", {-1 + k, -1 - k, 0}, 0},    // mean (-1, 1)/sqrt2: left, no vertical bits
        {"A", {-1 + k, 1 + k, 0}, 0 + 8}, // reversed (-1, -1)
        {"D", {1 + k, 1 - k, 0}, 0},      // mean (-1, 1)
        {"C", {1 + k, -1 + k, 0}, 0 + 8}, // mean (-1, -1)
    };
    for (int i = 0; i < 4; ++i) {
        TSimpleBoxPlane* plane = box->Planes->Plane(i);
        ASSERT_EQ(plane->Letter, cases[i].Letter);
        TVec3d point;
        int horizontal = -1, vertical = -1;
        // The angles averaged are those in which the two walls run. At B they are 180 (C to B) and
        // 90 (B to A), mean 135, direction (-1,1)/sqrt2; going against it gives (+k,-k). At D they
        // are 0 and 270, and the plain mean is again 135, not 315. At A, 90 and 0 give 45, and the
        // label goes along it to (+k,+k).
        plane->CornerLabel(point, horizontal, vertical);
        const TVec3d inPlan = Vec3dTransformPoint(point, plane->Local);
        EXPECT_TRUE(Near(inPlan, cases[i].Point, 1e-9)) << cases[i].Letter << " " << Vec(inPlan);
        // Bit 8 goes with the labels moved towards +y (A and C), no vertical bit with those moved
        // towards -y (B and D). The low two bits are 0 for all four. The plan-view test further
        // down shows how these bits are translated for the renderer.
        EXPECT_EQ(horizontal, cases[i].Horizontal) << cases[i].Letter;
    }
    // The same corner lettered otherwise gets the label on the other side of the corner.
    TSimpleBoxPlane* a = box->Planes->Plane(1);
    TVec3d asA, asX;
    int h = 0, v = 0;
    a->CornerLabel(asA, h, v);
    // Only the letter decides the side, neither the index nor the position. The corner is the
    // same, so the two offsets from it must be exact opposites.
    a->Letter = "X";
    a->CornerLabel(asX, h, v);
    const TVec3d corner = a->Position->GetValue();
    EXPECT_TRUE(Near(Vec3dSub(Vec3dTransformPoint(asA, a->Local), corner),
                     Vec3dScale(Vec3dSub(Vec3dTransformPoint(asX, a->Local), corner), -1.0)));
}

TEST_F(Boxes, ObjectsOnARoomWallArePushedBackInside) {
    TSimpleBox* room = NewBox(true);
    MakeRectangle(room, 2, 2);
    TSimpleBoxPlane* wall = room->Planes->Plane(0); // 2 wide, 1 high
    struct TCase {
        const char* Name;
        TBox3d Own;
        TVec3d Moved; // how the position moves
        // Moves are in the wall's plane, on a wall 2 wide and 1 high. "right" ends at 2.5, so it
        // goes back 0.5; "above" ends at 1.4, so it goes down 0.4. "both sides" is 3 wide and
        // cannot fit: the left edge wins, it moves 0.5 to start at 0 and still hangs over on the
        // right. "corner" is corrected on both axes at once.
        bool Pushed;
    } cases[] = {
        {"inside", {{0.5, 0.2, 0}, {1, 0.6, 0.1}}, {0, 0, 0}, false},
        {"left", {{-0.3, 0.2, 0}, {0.2, 0.6, 0.1}}, {0.3, 0, 0}, true},
        {"right", {{1.8, 0.2, 0}, {2.5, 0.6, 0.1}}, {-0.5, 0, 0}, true},
        {"below", {{0.5, -0.25, 0}, {1, 0.6, 0.1}}, {0, 0.25, 0}, true},
        {"above", {{0.5, 0.8, 0}, {1, 1.4, 0.1}}, {0, -0.4, 0}, true},
        {"both sides", {{-0.5, 0.2, 0}, {2.5, 0.6, 0.1}}, {0.5, 0, 0}, true},
        {"corner", {{-0.1, -0.2, 0}, {0.5, 0.5, 0.1}}, {0.1, 0.2, 0}, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TOwned<TBoxedObject> obj(TBaseObject::New<TBoxedObject>(nullptr));
        obj->Own = c.Own;
        const TVec3d before = obj->Position->GetValue();
        EXPECT_EQ(wall->PushOutObject(obj.get()), c.Pushed);
        EXPECT_TRUE(Near(Vec3dSub(obj->Position->GetValue(), before), c.Moved, 1e-12))
            << Vec(obj->Position->GetValue());
        // The matrix must have moved with the position. Code that reads the frame right after the
        // push would otherwise still find the object at the old place.
        EXPECT_TRUE(Near(Row3(obj->Local, 3), obj->Position->GetValue()));
    }
    // Outside boxes and tile surfaces are left alone.
    TSimpleBox* outside = NewBox(false);
    MakeRectangle(outside, 2, 2);
    TOwned<TBoxedObject> obj(TBaseObject::New<TBoxedObject>(nullptr));
    // This object starts at x = -1 and would be pushed on a room's wall, so the false answer comes
    // from the box being seen from outside and not from the object fitting.
    obj->Own = {{-1, 0, 0}, {0.5, 0.5, 0.1}};
    EXPECT_FALSE(outside->Planes->Plane(0)->PushOutObject(obj.get()));
    EXPECT_FALSE(wall->PushOutObject(room->FloorCap));
}

// ---------------------------------------------------------------------------------------------
// Footprints

TEST_F(Boxes, AFreeStandingBoxCutsItsFootprintAndAFailedSectionIsLogged) {
    // The asking surface: the floor of a 4 x 4 room.
    TSimpleBox* room = NewBox(true);
    MakeRectangle(room, 4, 4);
    TSimpleBoxCap* floor = room->FloorCap;
    auto* box = floor->Children()->AddNew<TFootprintBox>();
    // Standing on the floor: its plan frame is the floor's frame.
    box->SetPlanMatrix(IdentityMat4d);
    box->Footprint = {{-0.5, -0.5, -1}, {0.5, 0.5, 1}};
    MakeRectangle(box, 1, 1);
    // Asks one box to cut itself out of the contours passed in, as the floor would when it works
    // out its free area. The contours are changed in place, and the returned flag tells whether
    // the box took part. By default the asking box is the room, so the target counts as a foreign
    // object.
    auto ask = [&](TSimpleBox* target, geometry::TContours* contours, TSimpleBox* owner = nullptr,
                   bool insideOnly = false) {
        TGetAffectingObjectsParams params;
        params.Box = owner ? owner : room;
        params.Option1 = insideOnly ? 1 : 0;
        params.Option2 = 1;
        params.Surface = floor;
        params.Contours = contours;
        TBox3d bounds;
        floor->GetBoundingBox(bounds, nullptr);
        // The floor is flat, so its own bounds have no thickness. A slab of 0.01 to either side
        // gives the request a volume that a box reaching from z = -1 to 1 really crosses.
        bounds.min.z = -0.01;
        bounds.max.z = 0.01;
        params.Bounds = bounds;
        target->ExecuteCommand(cmGetAffectingObjects, &params);
        return params.Handled;
    };
    {
        TOwned<geometry::TContours> outline(floor->WorkingContour(nullptr));
        EXPECT_TRUE(ask(box, outline.get()));
        // The 1 x 1 footprint lies wholly inside the 4 x 4 floor, so exactly 1 of 16 is cut away.
        EXPECT_NEAR(outline->ContoursTotalArea(), 16.0 - 1.0, 1e-6);
    }
    // A box cuts nothing of its own surfaces.
    {
        TOwned<geometry::TContours> outline(floor->WorkingContour(nullptr));
        EXPECT_FALSE(ask(box, outline.get(), box));
        EXPECT_NEAR(outline->ContoursTotalArea(), 16.0, 1e-9);
    }
    // A request for inside boxes only passes over an outside box.
    {
        TOwned<geometry::TContours> outline(floor->WorkingContour(nullptr));
        EXPECT_FALSE(ask(box, outline.get(), nullptr, true));
        EXPECT_NEAR(outline->ContoursTotalArea(), 16.0, 1e-9);
    }
    // A moving box is left out.
    {
        box->SetMoving(true);
        TOwned<geometry::TContours> outline(floor->WorkingContour(nullptr));
        EXPECT_FALSE(ask(box, outline.get()));
        box->SetMoving(false);
    }
    // A failed section leaves the outline and writes a log line.
    LoggedLines().clear();
    // The log routine is global and is installed just for this section; it is set back to null
    // before the checks, so that lines of later tests do not land in the list.
    SetFoundationLogRoutine(&RecordLine);
    box->Throws = true;
    {
        TOwned<geometry::TContours> outline(floor->WorkingContour(nullptr));
        // The exception thrown while the footprint is made has to be caught within the command.
        // The outline keeps its full 16, so a box with a bad mesh costs its own hole and not the
        // whole floor's tiling.
        EXPECT_NO_THROW(ask(box, outline.get()));
        EXPECT_NEAR(outline->ContoursTotalArea(), 16.0, 1e-9);
    }
    SetFoundationLogRoutine(nullptr);
    // One request, one line, and the line carries the exception's own text so that the cause can
    // be found from the log.
    ASSERT_EQ(LoggedLines().size(), 1u);
    EXPECT_NE(LoggedLines()[0].find("no mesh"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Commands

TEST_F(Boxes, GetPropertiesOffersMaterialsHeightAndTheBoxDimensionsGroup) {
    SetLanguageIndex(1);
    TSimpleBox* box = NewBox(false);
    AttachShape(box, 3, 4);
    TOwned<ui::TPropertyList> list(TBaseObject::New<ui::TPropertyList>(nullptr));
    TGetPropertiesParams params;
    params.PropertyList = list.get();
    // Not selected: nothing.
    box->ExecuteCommand(cmGetProperties, &params);
    EXPECT_EQ(list->Count, 0);
    EXPECT_FALSE(params.Handled);
    // Properties are offered only by what is selected. The same list and params are used for both
    // passes, which works because the first added nothing and left Handled false.
    box->Selected = 1;
    box->ExecuteCommand(cmGetProperties, &params);
    EXPECT_TRUE(params.Handled);
    ASSERT_NE(list->FindProperty(cmBoxHeight, 0), nullptr);
    EXPECT_EQ(list->FindProperty(cmBoxHeight, 0)->Caption, "Height");
    // The materials property fills its tree from the box: floor, walls and ceiling.
    auto* materials =
        dynamic_cast<catalogue::TObjectPropertyMaterials*>(list->FindProperty(pidBoxMaterials, 0));
    ASSERT_NE(materials, nullptr);
    ASSERT_NE(materials->Tree(), nullptr);
    IMaterialTree* tree = materials->Tree();
    ASSERT_EQ(tree->MaterialNodeCount(), 3);
    EXPECT_EQ(tree->MaterialNode(0)->NodeKeyObject(), box->FloorCap);
    EXPECT_EQ(tree->MaterialNode(1)->NodeKeyObject(), box->Planes);
    EXPECT_EQ(tree->MaterialNode(2)->NodeKeyObject(), box->CeilingCap);
    // The dimensions share one property id and are told apart by an index, one for each shape
    // parameter. The rectangle has two, so index 2 must find nothing. The captions are taken from
    // the parameters.
    ASSERT_NE(list->FindProperty(cmBoxDimensions, 0), nullptr);
    ASSERT_NE(list->FindProperty(cmBoxDimensions, 1), nullptr);
    EXPECT_EQ(list->FindProperty(cmBoxDimensions, 2), nullptr);
    EXPECT_EQ(list->FindProperty(cmBoxDimensions, 0)->Caption, "Width");
    EXPECT_EQ(list->FindProperty(cmBoxDimensions, 1)->Caption, "Length");
    ui::TPropertyGroup* group = list->Groups->FindGroupOf(cmBoxDimensions);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Name, "Box dimensions");
    EXPECT_TRUE(group->ContainsProperty(cmBoxHeight));
    SetLanguageIndex(0);
}

TEST_F(Boxes, BoxDimensionsApplyEveryEditAndMarkOnlyTheFinalOneHandled) {
    TSimpleBox* box = NewBox(false);
    TBoxShape* shape = AttachShape(box, 3, 4);
    box->Selected = 1;
    // The rows build on each other, since the same box is edited throughout: the 2.5 of the first
    // row is still the width in the last. Status 1 is an edit in progress, applied but not marked
    // handled. Indices 2 and -1 lie outside the two parameters, so even a final edit changes
    // nothing and is not handled.
    struct TCase {
        std::int32_t Index;
        double Value;
        std::uint8_t Status;
        bool Handled;
        double Width, Length;
    } cases[] = {
        {0, 2.5, 1, false, 2.5, 4},       {1, 5.0, 1, false, 2.5, 5},        {1, 6.0, ekFinal, true, 2.5, 6},
        {2, 9.0, ekFinal, false, 2.5, 6}, {-1, 9.0, ekFinal, false, 2.5, 6},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Index);
        TBoxShapeParams params;
        params.Index = c.Index;
        params.Status = c.Status;
        params.EditKind = c.Status;
        params.SetNewValue(&c.Value, sizeof c.Value);
        box->ExecuteCommand(cmBoxDimensions, &params);
        EXPECT_EQ(params.Handled, c.Handled);
        EXPECT_DOUBLE_EQ(shape->Parameter(0)->Value, c.Width);
        EXPECT_DOUBLE_EQ(shape->Parameter(1)->Value, c.Length);
    }
    // Not selected: no edit.
    box->Selected = 0;
    TBoxShapeParams params;
    params.Index = 0;
    params.Status = ekFinal;
    // A complete, final edit that would be taken if the box were selected. The width stays 2.5,
    // the value left by the table above.
    const double v = 7.0;
    params.SetNewValue(&v, sizeof v);
    box->ExecuteCommand(cmBoxDimensions, &params);
    EXPECT_DOUBLE_EQ(shape->Parameter(0)->Value, 2.5);
}

TEST_F(Boxes, GetMaterialsFillsFloorWallsAndCeilingNodes) {
    SetLanguageIndex(1);
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    for (int i = 0; i < 4; ++i)
        box->Planes->Plane(i)->MaterialLink->MaterialName = "Grey";
    box->FloorCap->MaterialLink->MaterialName = "Oak";
    box->CeilingCap->MaterialLink->MaterialName = "White";
    TRecordingTree tree;
    TGetMaterialsParams params;
    // The tree stands in for the one in the user interface. The command has to add the nodes in
    // the order floor, walls, ceiling, and puts the four walls under the walls node, each keyed by
    // its own surface.
    params.Tree = &tree;
    box->ExecuteCommand(cmGetMaterials, &params);
    ASSERT_EQ(tree.Nodes.size(), 3u);
    EXPECT_EQ(tree.Nodes[0].Caption, "Floor");
    EXPECT_EQ(tree.Nodes[0].Key, box->FloorCap);
    EXPECT_EQ(tree.Nodes[0].Material, "Oak");
    EXPECT_EQ(tree.Nodes[1].Caption, "Walls");
    EXPECT_EQ(tree.Nodes[1].Material, "Grey");
    ASSERT_EQ(tree.Nodes[1].Sub->Nodes.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tree.Nodes[1].Sub->Nodes[i].Key, box->Planes->Plane(i));
    EXPECT_EQ(tree.Nodes[2].Caption, "Ceiling");
    EXPECT_EQ(tree.Nodes[2].Key, box->CeilingCap);
    EXPECT_EQ(tree.Nodes[2].Material, "White");

    // Walls of different materials show none; a second listing updates the same nodes; without
    // a ceiling there is no ceiling node. The command goes no further (the planes add nothing).
    box->Planes->Plane(2)->MaterialLink->MaterialName = "Blue";
    box->SetCaps(cmFloorWanted);
    TRecordingTree second;
    params.Tree = &second;
    box->ExecuteCommand(cmGetMaterials, &params);
    ASSERT_EQ(second.Nodes.size(), 2u);
    EXPECT_EQ(second.Nodes[1].Caption, "Walls");
    EXPECT_EQ(second.Nodes[1].Material, "");
    SetLanguageIndex(0);
}

TEST_F(Boxes, PlaneCommandsWallHeightOffsetGroupAndSelectAll) {
    SetLanguageIndex(1);
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    TSimpleBoxPlane* plane = box->Planes->Plane(1);
    // As with the box, a wall answers the property request only for a selection, so the flag is
    // set before the command.
    plane->Selected = 1;
    TOwned<ui::TPropertyList> list(TBaseObject::New<ui::TPropertyList>(nullptr));
    TGetPropertiesParams props;
    props.PropertyList = list.get();
    plane->ExecuteCommand(cmGetProperties, &props);
    EXPECT_TRUE(props.Handled);
    ASSERT_NE(list->FindProperty(cmWallHeight, 0), nullptr);
    EXPECT_EQ(list->FindProperty(cmWallHeight, 0)->Caption, "Wall height");
    ASSERT_NE(list->FindProperty(cmCeilingOffset, 0), nullptr);
    ui::TPropertyGroup* group = list->Groups->FindGroupOf(cmCeilingOffset);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Name, "Wall settings");

    // The wall height edit, then the offset edit (taken only with a stored wall height).
    TSetPropertyParams edit;
    double value = 0.8;
    edit.Status = ekFinal;
    edit.SetNewValue(&value, sizeof value);
    // The same edit is sent before and after the wall height is stored. The first time the height
    // is still 0, the wall is full height and has no slope to shift, so the offset stays at its
    // default of 2.0. Once 0.8 is stored as the height, the identical edit is taken and the offset
    // becomes 0.8.
    plane->ExecuteCommand(cmCeilingOffset, &edit);
    EXPECT_NEAR(plane->GetCeilingOffset(false)->Value, 2.0, 1e-12);
    plane->ExecuteCommand(cmWallHeight, &edit);
    EXPECT_DOUBLE_EQ(plane->WallHeight->Value, 0.8);
    plane->ExecuteCommand(cmCeilingOffset, &edit);
    EXPECT_DOUBLE_EQ(plane->GetCeilingOffset(false)->Value, 0.8);

    // Select all planes.
    plane->ExecuteCommand(cmSelectAllPlanes, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(box->Planes->Plane(i)->Selected, 1) << i;
    EXPECT_TRUE(box->Planes->Plane(0)->IsGroupSelected(true));
    SetLanguageIndex(0);
}

// ---------------------------------------------------------------------------------------------
// Files and the journal

TEST_F(Boxes, ABoxWithPlanesAndCapsSurvivesSaveLoadUndoAndRedo) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 3, 4);
    // The first commit closes the step that built the box. Without it the edits below would belong
    // to the same step, and one undo would take the box away instead of returning it to this
    // state.
    Project.Commit(1);
    const std::string start = DumpBox(FirstBox());

    box->Height->SetValueByUser(2.4);
    box->Planes->Plane(0)->WallHeight->SetValue(1.5);
    box->Planes->Plane(0)->GetCeilingOffset(false)->SetValue(1.25);
    // The material name is a plain field, so writing it tells the journal nothing. The list has to
    // be announced as changed before the write, while it still holds the old name that undo must
    // restore.
    JournalChanged(box->Planes);
    box->Planes->MaterialName = "Tiles";
    box->SetCaps(cmFloorWanted);
    box->EnsureBoundingCube();
    Project.Commit(56);
    const std::string changed = DumpBox(FirstBox());
    // Makes sure the edits show in the dump at all. If both texts were equal, the undo and redo
    // checks below would pass without proving anything.
    ASSERT_NE(start, changed);

    TMemoryStream file = SaveScene(Project.Scene.get());
    // Starts at a value that is not success, so the check fails if the load never sets it.
    int result = -2;
    TOwned<scene::TScene> back = LoadScene(file, &result);
    ASSERT_EQ(result, 0);
    ASSERT_GE(back->Root->Children()->Count, 1);
    auto* loaded = dynamic_cast<TSimpleBox*>(back->Root->Children()->Items[0]);
    EXPECT_EQ(DumpBox(loaded), changed);
    // The loaded planes work with their list again.
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->Planes->Count, 4);
    EXPECT_EQ(loaded->Planes->Plane(0)->Callbacks, loaded->Planes);
    // The width needs the next wall in the ring, so a right answer shows that the loaded walls are
    // linked to their list and in order, not just that their own fields came back.
    EXPECT_NEAR(loaded->Planes->PlaneWidth(loaded->Planes->Plane(0)), 4.0, 1e-12);

    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpBox(FirstBox()), start);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(DumpBox(FirstBox()), changed);
}

// A crafted file names another owner for what the box holds in its fields (its planes and proxy-cap
// lists, its caps): they stay with the box, and the loaded scene frees every object once.
TEST_F(Boxes, OwnerRecordsNeverMoveWhatTheBoxHoldsInItsFields) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 3, 4);
    box->SetCaps(cmFloorWanted | cmCeilingWanted);
    ASSERT_NE(box->FloorCap, nullptr);
    // Two false owners are tried: the scene's root list, outside the box, and the box's own planes
    // list, inside it. Both are real objects in the file, so the forged reference resolves and the
    // load cannot reject it just for an unknown ID.
    const std::uint32_t rootList = Project.Root()->ID, planesList = box->Planes->ID;
    struct TCase {
        const char* What;
        std::uint32_t Tag, Value;
    };
    std::vector<TCase> cases = {{"the planes list", tagBaseObjectID, box->Planes->ID},
                                {"a cap", scene::tagSceneOwner, box->ID}};
    if (box->ProxyCaps) cases.push_back({"the proxy-cap list", tagBaseObjectID, box->ProxyCaps->ID});
    for (const TCase& c : cases)
        for (std::uint32_t target : {rootList, planesList}) {
            SCOPED_TRACE(std::string(c.What) + " to " + std::to_string(target));
            TMemoryStream file = SaveScene(Project.Scene.get(), 0);
            // Finds records by a tag and value and points the owner stored there at the target.
            // The count must be at least 1, otherwise the file would be unchanged and the case
            // would test an ordinary load.
            ASSERT_GE(testsupport::RewriteRecords(file, c.Tag, c.Value, scene::tagSceneOwner, target), 1);
            int result = -2;
            TOwned<scene::TScene> back = LoadScene(file, &result);
            // Refusing the file is a valid outcome. The ownership checks below apply when the load
            // goes through, and then nothing may have moved to the root list, which is why it must
            // hold the box alone.
            if (result != clrOK) continue; // refused as damaged
            ASSERT_EQ(back->Root->Children()->Count, 1);
            auto* loaded = dynamic_cast<TSimpleBox*>(back->Root->Children()->Items[0]);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(loaded->Planes->Owner, loaded);
            EXPECT_EQ(loaded->Planes->Count, 4);
            if (loaded->ProxyCaps) {
                EXPECT_EQ(loaded->ProxyCaps->Owner, loaded);
            }
            ASSERT_NE(loaded->FloorCap, nullptr);
            EXPECT_EQ(loaded->FloorCap->Owner, loaded);
            ASSERT_NE(loaded->CeilingCap, nullptr);
            EXPECT_EQ(loaded->CeilingCap->Owner, loaded);
        }
}

TEST_F(Boxes, ABoxWithItsShapeSurvivesSaveLoadUndoAndRedo) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 3, 4);
    AttachShape(box, 3, 4);
    Project.Commit(1);
    const std::string start = DumpBox(FirstBox());
    // These edits touch the shape and not the box, and show up in the dump's parameter and centre
    // fields. They check that the journal follows objects the box holds through its Shape field.
    box->Shape->Parameter(0)->SetValue(3.5);
    box->Shape->SetCenter({0.5, 0, 0});
    Project.Commit(37);
    const std::string changed = DumpBox(FirstBox());
    ASSERT_NE(start, changed);

    TMemoryStream file = SaveScene(Project.Scene.get());
    int result = -2;
    TOwned<scene::TScene> back = LoadScene(file, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(DumpBox(dynamic_cast<TSimpleBox*>(back->Root->Children()->Items[0])), changed);

    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpBox(FirstBox()), start);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(DumpBox(FirstBox()), changed);
}

TEST_F(Boxes, AShapeRecordOfAnUnknownOrWrongClassFailsTheLoad) {
    // A class the registry does not know, a registered one that is no plan shape, and a shape.
    struct TCase {
        const char* Name;
        int Result;
        const char* Shape;
    } cases[] = {{"TNoSuchShape", clrDamaged, "-"},
                 {"TSimpleBoxCap", clrDamaged, "-"},
                 {"TGBoxShape", clrOK, "TGBoxShape"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMemoryStream file;
        {
            // The scene is freed at the end of this block, before the load begins, so the result
            // depends on the bytes in the file alone.
            TOwned<scene::TScene> scene{TBaseObject::CreateWithID<scene::TScene>(nullptr, 902)};
            auto* box = scene->Root->Children()->AddNew<TForgedShapeBox>();
            box->SetSeenFromInside(true);
            // The box is written under its own class name, which SetUp has registered, so the
            // forged shape class is the only thing that can fail the load. "TSimpleBoxCap" is the
            // telling case: the registry can create it, but it is not a shape and must be refused
            // as well.
            box->ForgedClass = c.Name;
            SaveClusterFile(file, scene.get(), 99, ctProject, 1, true);
        }
        // Saving leaves the stream's position behind the last byte; reading has to start from the
        // first.
        file.Seek(0, TSeekOrigin::Beginning);
        int result = 1;
        TOwned<scene::TScene> back = LoadScene(file, &result);
        EXPECT_EQ(result, c.Result);
        if (c.Result == clrOK) {
            auto* box = dynamic_cast<TSimpleBox*>(back->Root->Children()->Items[0]);
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->Shape, nullptr);
            EXPECT_EQ(box->Shape->ClassName(), c.Shape);
            // Made to be read: no default planes.
            EXPECT_EQ(box->Planes->Count, 0);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Plan view

TEST_F(Boxes, DraggingTheOffsetLineMovesTheCeilingOffsetByTheMouseTravel) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    box->Height->SetValue(2.4);
    box->PlanView = 1;
    TSimpleBoxPlane* wall = box->Planes->Plane(0); // the wall at x = -1, facing +x
    wall->Selected = 1;
    // The wall is lowered before the offset is set, because only a lowered wall has an offset line
    // to drag.
    wall->WallHeight->SetValue(1.5);
    wall->GetCeilingOffset(false)->SetValue(1.0);
    // A ray straight down onto the plan at (x, 0).
    auto aim = [&](TMoveParams& p, double x) {
        const TMat4d& frame = box->ChildFrameMatrix();
        const TVec3d at = Vec3dTransformPoint({x, 0, 0}, frame);
        const TVec3d above = Vec3dTransformPoint({x, 0, 10}, frame);
        p.RayOrigin = above;
        p.RayDirection = Vec3dNormalize(Vec3dSub(at, above));
    };
    TOwned<TObjectsList> moved(TBaseObject::New<TObjectsList>(nullptr));
    // The drag starts because the list of moved objects holds this wall's offset. The wall itself
    // being selected is not enough, as the empty list at the end shows.
    moved->Add(wall->CeilingOffset);
    TMoveParams start;
    start.Objects = moved.get();
    aim(start, -0.5); // 0.5 from the wall
    wall->ExecuteCommand(cmMoveStart, &start);
    EXPECT_EQ(wall->Dragging, 1);
    EXPECT_TRUE(wall->IsMoving());
    TMoveParams move;
    aim(move, -0.2);
    wall->ExecuteCommand(cmMove, &move);
    // The offset follows the travel of the mouse and does not jump to the pointer: from x = -0.5
    // to -0.2 is 0.3, added to the 1.0 at the start. The end at -0.1 is 0.4 from the start and
    // gives 1.4, so each step counts from the start point and not from the previous one.
    EXPECT_NEAR(wall->CeilingOffset->Value, 1.3, 1e-9);
    TMoveParams end;
    aim(end, -0.1);
    wall->ExecuteCommand(cmMoveEnd, &end);
    EXPECT_NEAR(wall->CeilingOffset->Value, 1.4, 1e-9);
    EXPECT_EQ(wall->Dragging, 0);
    EXPECT_FALSE(wall->IsMoving());
    EXPECT_EQ(box->ProxyCapsValid, 0);
    // A move list without the offset starts no drag.
    TOwned<TObjectsList> other(TBaseObject::New<TObjectsList>(nullptr));
    TMoveParams again;
    again.Objects = other.get();
    aim(again, -0.5);
    wall->ExecuteCommand(cmMoveStart, &again);
    EXPECT_EQ(wall->Dragging, 0);
}

TEST_F(Boxes, PlanViewSelectionOfPlanesAndCaps) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    EXPECT_FALSE(box->IsSelected());
    box->Planes->Plane(2)->Selected = 1;
    // A selected wall makes its box count as selected only in plan view. Outside it the selection
    // belongs to the wall alone.
    EXPECT_FALSE(box->IsSelected());
    box->PlanView = 1;
    EXPECT_TRUE(box->IsSelected());
    // One plane selected at a time in plan view.
    box->Planes->Plane(0)->Selected = 1;
    // The selection rules of plan view are applied here and not when Selected is written. The
    // object that calls keeps its flag and the other walls lose theirs, so wall 0 wins over wall
    // 2. A cap drops its own flag in the same call.
    box->Planes->Plane(0)->InvalidateScene();
    EXPECT_EQ(box->Planes->Plane(0)->Selected, 1);
    EXPECT_EQ(box->Planes->Plane(2)->Selected, 0);
    EXPECT_TRUE(box->Planes->Plane(0)->CanMove());
    // A cap is never left selected in plan view.
    box->FloorCap->Selected = 1;
    box->FloorCap->InvalidateScene();
    EXPECT_EQ(box->FloorCap->Selected, 0);
    box->PlanView = 0;
    box->FloorCap->Selected = 1;
    box->FloorCap->InvalidateScene();
    EXPECT_EQ(box->FloorCap->Selected, 1);
    EXPECT_FALSE(box->Planes->Plane(0)->CanMove());
}

TEST_F(Boxes, SurfaceMaterialsBecomeTheBoxDefaultsAndWallNodesInPlanView) {
    SetLanguageIndex(1);
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    AttachShape(box, 2, 2);
    TSimpleBoxPlane* wall = box->Planes->Plane(1);
    wall->MaterialLink->MaterialName = "Brick";
    // Assigning a material name alone leaves the box as it was. This call passes the wall's
    // material on as the box's default for walls; the ceiling and the floor have defaults of their
    // own.
    wall->MaterialChanged(nullptr);
    EXPECT_EQ(box->WallsMaterialName, "Brick");
    box->CeilingCap->MaterialLink->MaterialName = "Plaster";
    box->CeilingCap->MaterialChanged(nullptr);
    EXPECT_EQ(box->CeilingMaterialName, "Plaster");
    box->FloorCap->MaterialLink->MaterialName = "Oak";
    box->FloorCap->MaterialChanged(nullptr);
    EXPECT_EQ(box->FloorMaterialName, "Oak");
    // In plan view a wall lists itself under its number (the rectangle names no wall).
    box->PlanView = 1;
    TRecordingTree tree;
    TGetMaterialsParams params;
    params.Tree = &tree;
    wall->CollectMaterials(&params);
    ASSERT_EQ(tree.Nodes.size(), 1u);
    // The number in the caption is the wall's index plus one: index 1 gives "Wall2".
    EXPECT_EQ(tree.Nodes[0].Caption, "Wall2");
    EXPECT_EQ(tree.Nodes[0].Key, wall);
    EXPECT_EQ(tree.Nodes[0].Material, "Brick");
    SetLanguageIndex(0);
}

TEST_F(Boxes, ShapeSettingsKeepTheBoxHeight) {
    const std::string path = ::testing::TempDir() + "box-settings.ini";
    // A file left by an earlier run could answer the read below with its own value, so it goes
    // first.
    std::remove(path.c_str());
    {
        TSimpleBox* box = NewBox(true);
        AttachShape(box, 3, 4);
        box->Height->SetValue(2.7);
        TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
        settings->Open(path);
        TStateParams save;
        // Direction 1 writes the settings and 0 reads them. The writing object is freed with this
        // block before the file is opened a second time.
        save.Direction = 1;
        save.Settings = settings.get();
        box->ExecuteCommand(cmSettingsState, &save);
    }
    TSimpleBox* other = NewBox(true);
    AttachShape(other, 2, 2);
    TOwned<TSettings> settings(TBaseObject::New<TSettings>(nullptr));
    settings->Open(path);
    // The section is named after the shape's class, so each kind of shape remembers its own
    // height. That is also why a box without a shape has nowhere to read from and keeps its height
    // of 1.
    EXPECT_DOUBLE_EQ(settings->ReadFloat("TRectBoxShape", "BoxHeight", 0), 2.7);
    TStateParams load;
    load.Direction = 0;
    load.Settings = settings.get();
    other->ExecuteCommand(cmSettingsState, &load);
    EXPECT_DOUBLE_EQ(other->Height->Value, 2.7);
    // The height read from settings counts as a finished edit and goes through the usual path,
    // which is why the ceiling below has moved to 2.7 too.
    EXPECT_EQ(other->Height->FinalEdit, 1);
    EXPECT_EQ(other->CeilingCap->Position->GetValue().z, 2.7);
    // Without a shape nothing is read.
    TSimpleBox* bare = NewBox(true);
    bare->ExecuteCommand(cmSettingsState, &load);
    EXPECT_DOUBLE_EQ(bare->Height->Value, 1.0);
    std::remove(path.c_str());
}

TEST_F(Boxes, ChangingTheShapeClassIsOneUndoableStep) {
    TSimpleBox* box = NewBox(true);
    EXPECT_TRUE(box->SetBoxShapeClass(&ClassOf<TRectBoxShape>()));
    ASSERT_NE(box->Shape, nullptr);
    EXPECT_EQ(box->Shape->ClassName(), "TRectBoxShape");
    // The return value says whether the shape changed. Asking for the class the box already has
    // changes nothing and gives false, as does a class that is not a shape; in both cases the
    // present shape stays.
    EXPECT_FALSE(box->SetBoxShapeClass(&ClassOf<TRectBoxShape>()));
    // A class that is no plan shape is refused.
    EXPECT_FALSE(box->SetBoxShapeClass(&ClassOf<TSimpleBoxCap>()));
    EXPECT_EQ(box->Shape->ClassName(), "TRectBoxShape");
    Project.Commit(47);
    const std::string rect = DumpBox(FirstBox());
    // Separate commits around the change make it a step of its own. Taking away the old shape and
    // making the new one must both be undone by a single Undo, which is checked by comparing the
    // whole dump.
    EXPECT_TRUE(box->SetBoxShapeClass(&ClassOf<TGBoxShape>()));
    EXPECT_EQ(box->Shape->ClassName(), "TGBoxShape");
    Project.Commit(47);
    const std::string l = DumpBox(FirstBox());
    ASSERT_TRUE(Project.Journal->Undo());
    EXPECT_EQ(DumpBox(FirstBox()), rect);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(DumpBox(FirstBox()), l);
    EXPECT_TRUE(FirstBox()->SetBoxShapeClass(nullptr));
    EXPECT_EQ(FirstBox()->Shape, nullptr);
}

namespace {

// An overlay renderer that records the plan-view decorations.
class TRecordingOverlay : public render::T2DRender {
public:
    using T2DRender::T2DRender;
    struct TText {
        std::string Text;
        TVec3d Position;
        int Horizontal;
        int Vertical;
        std::string Font;
        double Size;
        std::uint32_t Colour;
    };
    struct TSegment {
        TVec3d A, B;
        std::uint32_t Colour;
        double Width;
    };
    std::vector<TText> Texts;
    std::vector<TSegment> Segments;
    void DrawTextAt(const std::string& text, const TVec3d& position, int horizontal, int vertical,
                    const std::string& font, double size, std::uint32_t, std::uint32_t colour) override {
        Texts.push_back({text, position, horizontal, vertical, font, size, colour});
    }
    void DrawSegment(const TVec3d& a, const TVec3d& b, std::uint32_t colour, double width, int,
                     int) override {
        Segments.push_back({a, b, colour, width});
    }
};

} // namespace

TEST_F(Boxes, PlanViewDrawsTheCornerLettersAndTheOffsetLineOfASelectedLoweredWall) {
    TRecordingRender render(Project.Scene.get());
    auto* overlay = new TRecordingOverlay(render.Context);
    // The context's own overlay is remembered so that it can be put back before the recording one
    // is deleted. Otherwise the context would be left with a pointer to a freed renderer.
    render::T2DRender* saved = render.Context->OverlayRender;
    render.Context->OverlayRender = overlay;
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    box->Height->SetValue(2.4);
    TSimpleBoxPlane* wall = box->Planes->Plane(0);
    wall->Selected = 1;
    // The line is drawn for a wall that is both selected and lower than its box, here 1.5 against
    // 2.4. No other wall meets that, so one segment is expected.
    wall->WallHeight->SetValue(1.5);
    wall->GetCeilingOffset(false)->SetValue(0.7);

    // Outside plan view: no decorations.
    box->Render(render.Pass);
    EXPECT_TRUE(overlay->Texts.empty());
    EXPECT_TRUE(overlay->Segments.empty());

    box->PlanView = 1;
    box->Render(render.Pass);
    ASSERT_EQ(overlay->Texts.size(), 4u);
    const char* letters[] = {"B", "A", "D", "C"};
    for (int i = 0; i < 4; ++i) {
        const auto& t = overlay->Texts[i];
        EXPECT_EQ(t.Text, letters[i]);
        EXPECT_EQ(t.Size, 20);
        EXPECT_EQ(t.Colour, 0xFF0000FFu);
        TVec3d point;
        int h = 0, v = 0;
        box->Planes->Plane(i)->CornerLabel(point, h, v);
        EXPECT_TRUE(Near(t.Position, point));
        // The alignment word in the renderer's terms.
        EXPECT_EQ(t.Horizontal, (h & 3) == 0 ? -1 : ((h & 3) == 1 ? 0 : 1));
        EXPECT_EQ(t.Vertical, (h & 8) ? 1 : ((h & 4) ? 0 : -1));
    }
    // The offset line of the lowered, selected wall: red, 4 wide, along the wall at the offset.
    ASSERT_EQ(overlay->Segments.size(), 1u);
    EXPECT_EQ(overlay->Segments[0].Colour, 0xFFFF0000u);
    EXPECT_EQ(overlay->Segments[0].Width, 4.0);
    // The ends are in the wall's frame: x runs along its 2 units, and z = 0.7 is the offset
    // measured from the wall into the room.
    EXPECT_TRUE(Near(overlay->Segments[0].A, {0, 0, 0.7}));
    EXPECT_TRUE(Near(overlay->Segments[0].B, {2, 0, 0.7}));

    // A reflection pass draws none of them.
    overlay->Texts.clear();
    overlay->Segments.clear();
    render.Pass.InMirror = true;
    box->Render(render.Pass);
    render.Pass.InMirror = false;
    EXPECT_TRUE(overlay->Texts.empty());

    render.Context->OverlayRender = saved;
    delete overlay;
}

TEST_F(Boxes, BranchCachesTakeTheCapsThePlanesAndTheEdgeBands) {
    TSimpleBox* box = NewBox(true);
    MakeRectangle(box, 2, 2);
    // Builds a new cache on every call, so a changed flag takes effect, and frees it on return. It
    // counts the vertices in batches of the given material and those in all batches; a batch
    // without a vertex list counts as 0.
    auto countIn = [&](render::TMaterial* material) {
        TOwned<TBaseObject> cache(box->BuildBranchCache(scene::bcUnowned));
        auto* batches = dynamic_cast<render::TMaterialMeshes*>(cache.get());
        int vertices = 0, total = 0;
        for (int i = 0; batches && i < batches->Count; ++i) {
            const int n = batches->Batch(i)->Vertices ? batches->Batch(i)->Vertices->Count : 0;
            total += n;
            if (batches->Batch(i)->Material == material) vertices += n;
        }
        return std::pair{vertices, total};
    };
    // Four walls of 6 vertices, two caps of 6, and four bands of 18 in the edge material.
    const auto [bands, total] = countIn(box->EdgeMaterial);
    EXPECT_EQ(bands, 4 * 18);
    EXPECT_EQ(total, 4 * 6 + 2 * 6 + 4 * 18);
    // While the print module clears the flag no band joins a batch.
    EdgeBandsEnabled() = 0;
    const auto [none, rest] = countIn(box->EdgeMaterial);
    EdgeBandsEnabled() = 1;
    EXPECT_EQ(none, 0);
    EXPECT_EQ(rest, 4 * 6 + 2 * 6);
}

TEST_F(Boxes, UndoBringsBothCapsBackIntoTheirSlots) {
    TSimpleBox* box = NewBox(false);
    MakeRectangle(box, 2, 2);
    box->Height->SetValue(1.5);
    Project.Commit(1);
    const std::string start = DumpBox(FirstBox());
    // A mask of 0 drops both caps in one step, so the undo has to recreate two objects of the same
    // class and tell them apart. Swapped slots would show in the kinds checked below and in the
    // ceiling's height of 1.5.
    box->SetCaps(0);
    EXPECT_EQ(box->CeilingCap, nullptr);
    EXPECT_EQ(box->FloorCap, nullptr);
    Project.Commit(2);
    ASSERT_TRUE(Project.Journal->Undo());
    TSimpleBox* back = FirstBox();
    EXPECT_EQ(DumpBox(back), start);
    ASSERT_NE(back->CeilingCap, nullptr);
    ASSERT_NE(back->FloorCap, nullptr);
    EXPECT_EQ(back->CeilingCap->Kind, ckCeiling);
    EXPECT_EQ(back->FloorCap->Kind, ckFloor);
    // The restored cap must report to the restored box. Without this link, edits of the cap would
    // no longer reach the box that holds it.
    EXPECT_EQ(back->CeilingCap->Callbacks, back);
    EXPECT_EQ(back->CeilingCap->Position->GetValue().z, 1.5);
    ASSERT_TRUE(Project.Journal->Redo());
    EXPECT_EQ(FirstBox()->CeilingCap, nullptr);
    EXPECT_EQ(FirstBox()->FloorCap, nullptr);
}
