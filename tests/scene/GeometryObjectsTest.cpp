// Aligned and geometry objects: offsets that keep their distances or measure them, picking of flat
// and solid boxes, resizing with the mouse and through the size, deletion through the scene, and
// scene records.
#include "SceneTestSupport.h"

#include "foundation/BoundingBox.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "render/RenderServices.h"
#include "scene/Cameras.h"
#include "scene/GeometryObjects.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace foundation;
using namespace scene;
using scenetest::TBoxObject;

// Takes the object's own box and carries it through its local matrix, so the sides come out in the
// parent's coordinates. For a child of the wall, min.z and max.z can then be read as distances
// from the wall's face at z = 0.
TBox3d BoxInParent(TGeometryObject* obj) {
    TBox3d b;
    EXPECT_TRUE(obj->GetBoundingBox(b, nullptr));
    return Box3dTransformCopy(b, obj->LocalMatrix());
}

// Adds one cube to the wall that WallFixture makes, so the base SetUp has to run first. The cube
// belongs to the wall's child list and the fixture holds a plain pointer. Its edges are 0.1, which
// puts its sides 0.05 from its position.
class AlignedObjects : public scenetest::WallFixture {
protected:
    TCube* cube = nullptr;

    void SetUp() override {
        WallFixture::SetUp();
        cube = wall->Children()->AddNew<TCube>();
        cube->Position->SetPoint({0, 1, 1});
    }
};

TEST_F(AlignedObjects, PinnedWallOffsetIsKeptAfterMoves) {
    // Giving a value pins the offset: from here on the cube is held at that distance, whatever z a
    // move asks for.
    cube->WallOffset()->SetValue(0.05);
    EXPECT_NEAR(BoxInParent(cube).min.z, 0.05, 1e-12);
    // The z values ask for a place far in front of the wall, one behind it and one touching it.
    // Each time the near side returns to 0.05 while x follows the request.
    for (TVec3d p : {TVec3d{0.5, 1.2, 3}, TVec3d{-1, 0.3, -2}, TVec3d{0, 2, 0.05}}) {
        cube->Position->SetPoint(p);
        EXPECT_NEAR(BoxInParent(cube).min.z, 0.05, 1e-12);
        EXPECT_NEAR(cube->Position->GetValue().x, p.x, 1e-12);
    }
    // Mode 1 keeps the far side at the distance instead.
    cube->WallOffset()->SetAlignMode(1);
    // The far side comes to z = 0.3, so with an edge of 0.1 the near side lies at 0.2.
    cube->WallOffset()->SetValue(0.3);
    EXPECT_NEAR(BoxInParent(cube).max.z, 0.3, 1e-12);
}

// An offset that is not user defined holds nothing in place. Its Value follows the cube and
// reports the distance it has.
TEST_F(AlignedObjects, UnpinnedOffsetsMeasure) {
    TAlignedOffset* wallOffset = cube->WallOffset();
    TAlignedOffset* floor = cube->FloorOffset();
    TAlignedOffset* side = cube->SideOffset();
    wallOffset->SetUserDefined(false);
    floor->SetUserDefined(false);
    side->SetUserDefined(false);
    cube->Position->SetPoint({0.5, 1.2, 0.75});
    EXPECT_NEAR(wallOffset->Value, 0.7, 1e-7); // near side 0.75 - 0.05 from the face z = 0
    EXPECT_NEAR(floor->Value, 1.15, 1e-7);     // bottom in world y
    EXPECT_NEAR(side->Value, 2.45, 1e-7);      // left side from the wall's left end x = -2
    // By the same sums: near side 2 - 0.05 = 1.95, bottom 0.05 - 0.05 = 0, left side -1.05 - (-2)
    // = 0.95.
    cube->Position->SetPoint({-1, 0.05, 2});
    EXPECT_NEAR(wallOffset->Value, 1.95, 1e-7);
    EXPECT_NEAR(floor->Value, 0.0, 1e-7);
    EXPECT_NEAR(side->Value, 0.95, 1e-7);
    side->SetAlignMode(1); // measured from the right end
    // The right side of the cube is at -1 + 0.05 = -0.95 and the wall's right end at x = 2, which
    // leaves 2.95.
    EXPECT_NEAR(side->Value, 2.95, 1e-7);
    // Pinning the floor offset at a value moves the object there, through the parent's frame.
    floor->SetValue(0.8);
    // The floor distance is one of world y, so the cube's own box goes through the absolute matrix
    // here, not through the local one as in BoxInParent. The bottom at 0.8 means a centre at 0.85.
    EXPECT_NEAR(
        Box3dTransformCopy(TBox3d{{-0.05, -0.05, -0.05}, {0.05, 0.05, 0.05}}, cube->AbsoluteMatrix()).min.y,
        0.8, 1e-7);
}

TEST_F(AlignedObjects, MoveCommandsUnpinTheSideOffset) {
    cube->SideOffset()->SetValue(0.2);
    // The wall's left end is x = -2, so a side offset of 0.2 puts the left side at -1.8 and the
    // centre at -1.75.
    EXPECT_NEAR(BoxInParent(cube).min.x, -1.8, 1e-12);
    cube->SetSelected(true);
    TMoveParams move;
    move.RayOrigin = {0, 1, 5};
    move.RayDirection = {0, 0, -1};
    cube->ExecuteCommand(cmMoveStart, &move);
    // The start of a move has to release the side offset. While pinned it would hold the left side
    // at -1.8 and the cube could not follow the mouse in x.
    EXPECT_FALSE(cube->SideOffset()->Pinned);
    EXPECT_TRUE(cube->IsMoving());
    move.RayOrigin = {0.5, 1.5, 5};
    move.PickY = 10;
    cube->ExecuteCommand(cmMoveEnd, &move);
    EXPECT_FALSE(cube->IsMoving());
    // The cube moves by the way the ray went, not to the ray itself: from x = 0 to 0.5 adds 0.5 to
    // -1.75, and from y = 1 to 1.5 adds 0.5 to 1.
    EXPECT_NEAR(cube->Position->GetValue().x, -1.75 + 0.5, 1e-9);
    EXPECT_NEAR(cube->Position->GetValue().y, 1.5, 1e-9);
}

TEST_F(AlignedObjects, AlignmentRotationComesBeforeTheLocalMatrix) {
    cube->SetAlignmentRotation(Mat4dMakeRotationY(0.5));
    EXPECT_NEAR(cube->AlignmentRotation->GetValue().y, 0.5, 1e-12);
    // The factor on the left is applied first: a point is turned by the alignment, then placed by
    // Local, then carried into the wall's child frame. Swapping the factors would turn the cube's
    // position about the wall's origin as well.
    const TMat4d expected = Mat4dMultiply(Mat4dMakeRotationY(0.5), cube->Local);
    EXPECT_TRUE(Mat4dEquals(cube->LocalMatrix(), expected));
    EXPECT_TRUE(Mat4dEquals(cube->AbsoluteMatrix(), Mat4dMultiply(expected, wall->ChildFrameMatrix())));
    // The inverse must take in the alignment rotation too, otherwise the product would keep a turn
    // of 0.5 about y.
    TMat4d product = Mat4dMultiply(cube->AbsoluteMatrix(), cube->InverseAbsoluteMatrix());
    EXPECT_TRUE(Mat4dEquals(product, IdentityMat4d));
    cube->SetAlignmentRotation(IdentityMat4d);
    // An identity rotation is not stored. A null AlignmentMatrix is how the object says it has no
    // alignment rotation.
    EXPECT_EQ(cube->AlignmentMatrix, nullptr);
}

TEST_F(AlignedObjects, DragOntoAnotherHostReparents) {
    // A box that accepts whatever object is dragged onto it, so that the outcome depends on the
    // mouse movement alone.
    struct THost : TBoxObject {
        bool CanHost(TBaseSceneObject*) override { return true; }
    };
    auto* first = scenetest::AddChildNamed<THost>(root.get(), "first");
    auto* second = scenetest::AddChildNamed<THost>(root.get(), "second");
    // Set apart from the first host, so that the ray at x = 5 points at this one.
    second->Position->SetPoint({5, 0, 0});
    auto* item = first->Children()->AddNew<TCube>();
    item->SetSelected(true);
    TMoveParams move;
    move.Camera = second; // the object under the cursor
    move.HitPoint = {5, 0, 0.5};
    move.HitNormal = {0, 0, 1};
    move.RayOrigin = {5, 0, 5};
    move.RayDirection = {0, 0, -1};
    move.PickY = 10;
    // A small twitch over the other host keeps the parent.
    move.PickX = 2;
    item->ExecuteCommand(cmMove, &move);
    EXPECT_EQ(item->Parent, first);
    // A real move over it changes the parent, and the object lives in the new parent's list.
    move.PickX = 10;
    item->ExecuteCommand(cmMove, &move);
    EXPECT_EQ(item->Parent, second);
    // Parent and Owner have to change together. The child list owns the object, so if it stayed in
    // the first host's list it would be freed with the wrong host.
    EXPECT_EQ(item->Owner, second->ChildList);
    EXPECT_EQ(first->ChildList->Count, 0);
}

TEST_F(AlignedObjects, MaterialsOfTheChildrenOnlyWhenAskedToGoOn) {
    TOwned<render::TColorMaterial> outer{TBaseObject::New<render::TColorMaterial>(nullptr)};
    TOwned<render::TColorMaterial> inner{TBaseObject::New<render::TColorMaterial>(nullptr)};
    cube->MaterialLink->SetMaterial(outer.get());
    auto* child = cube->Children()->AddNew<TCube>();
    child->MaterialLink->SetMaterial(inner.get());
    // With 0 the command answers for the cube alone and lists outer. With 1 it goes on into the
    // children and lists inner as well.
    for (std::uint8_t askBase : {0, 1}) {
        SCOPED_TRACE(int(askBase));
        TEnumTexturesParams params;
        params.AskBase = askBase;
        params.Value = 1; // the value field plays no part in it
        cube->ExecuteCommand(cmEnumMaterials, &params);
        ASSERT_EQ(params.Items->Count, askBase ? 2 : 1);
        EXPECT_GE(params.Items->IndexOf(outer.get()), 0);
        EXPECT_EQ(params.Items->IndexOf(inner.get()) >= 0, askBase != 0);
    }
    // The cubes belong to the fixture and outlive the two materials, which are freed at the end of
    // this body. The links are emptied while the materials still exist.
    cube->MaterialLink->SetMaterial(nullptr);
    child->MaterialLink->SetMaterial(nullptr);
}

// A key press moves the cube along one axis, that of the largest direction component by absolute
// value. That component gives the sign and Step gives the length.
TEST_F(AlignedObjects, KeyboardMoveAlongTheStrongestAxis) {
    cube->SetSelected(true);
    struct TCase {
        TVec3d Direction;
        double Step;
        TVec3d Moved;
    };
    // In the second row -0.9 is the strongest, so the step of 0.1 becomes -0.1 in y and nothing in
    // x or z. In the last row the negative direction and the negative step cancel to +0.5, and the
    // component's size of 2 plays no part.
    const TCase cases[] = {
        {{1, 0, 0}, 0.1, {0.1, 0, 0}},
        {{0.2, -0.9, 0.1}, 0.1, {0, -0.1, 0}},
        {{0.5, 0.5, 0.5}, 0.01, {0.01, 0, 0}}, // ties go to x
        {{0, 0, -2}, -0.5, {0, 0, 0.5}},
    };
    for (const TCase& c : cases) {
        // The cases run on the same cube and add up, so each is measured from where the one before
        // left it.
        const TVec3d before = cube->Position->GetValue();
        TKeyboardMoveParams key;
        key.MoveCode = cmMove;
        key.Direction[0] = c.Direction.x;
        key.Direction[1] = c.Direction.y;
        key.Direction[2] = c.Direction.z;
        key.Step = c.Step;
        cube->ExecuteCommand(cmKeyboardMove, &key);
        const TVec3d d = Vec3dSub(cube->Position->GetValue(), before);
        EXPECT_NEAR(d.x, c.Moved.x, 1e-12);
        EXPECT_NEAR(d.y, c.Moved.y, 1e-12);
        EXPECT_NEAR(d.z, c.Moved.z, 1e-12);
    }
    // Other phases and unselected objects do not move.
    TKeyboardMoveParams key;
    // The cube is still selected for this first call, so it is the phase that stops the move. The
    // second call is made after the selection is gone.
    key.MoveCode = 0;
    key.Direction[0] = 1;
    key.Step = 1;
    const TVec3d before = cube->Position->GetValue();
    cube->ExecuteCommand(cmKeyboardMove, &key);
    cube->SetSelected(false);
    key.MoveCode = cmMoveEnd;
    cube->ExecuteCommand(cmKeyboardMove, &key);
    EXPECT_TRUE(Vec3dEquals(cube->Position->GetValue(), before));
}

// With no depth the box is one face in the plane z = 2, looking towards +z. A ray that comes from
// behind passes through it.
TEST(GeometryObjects, FlatBoxIsHitOnlyFromPlusZ) {
    TOwned<TCube> flat{TBaseObject::New<TCube>(nullptr)};
    flat->SetEdge(0, 1);
    flat->SetEdge(1, 1);
    flat->SetEdge(2, 0);
    flat->Position->SetPoint({0, 0, 2});
    TVec3d point, normal;
    ASSERT_TRUE(flat->IntersectSegment({0.1, 0.2, 5}, {0, 0, -1}, point, normal));
    EXPECT_NEAR(point.z, 2, 1e-12);
    EXPECT_NEAR(normal.z, 1, 1e-12);
    EXPECT_FALSE(flat->IntersectSegment({0.1, 0.2, -5}, {0, 0, 1}, point, normal));
    // With edges of 1 the face reaches 0.5 to either side of its centre, so x = 3 misses.
    EXPECT_FALSE(flat->IntersectSegment({3, 0, 5}, {0, 0, -1}, point, normal)); // outside the face

    // A solid box answers the face it is hit on, from every side.
    TOwned<TCube> solid{TBaseObject::New<TCube>(nullptr)};
    // The edge in x becomes 2 and the other two keep their 0.1, so the faces lie at x = 1 and -1
    // but at y and z = 0.05 and -0.05.
    solid->SetEdge(0, 2);
    struct TCase {
        TVec3d Origin, Direction, Normal;
    };
    for (const TCase& c :
         {TCase{{5, 0, 0}, {-1, 0, 0}, {1, 0, 0}}, TCase{{-5, 0, 0}, {1, 0, 0}, {-1, 0, 0}},
          TCase{{0, 0, -5}, {0, 0, 1}, {0, 0, -1}}, TCase{{0, 5, 0}, {0, -1, 0}, {0, 1, 0}}}) {
        ASSERT_TRUE(solid->IntersectSegment(c.Origin, c.Direction, point, normal));
        EXPECT_TRUE(Vec3dEquals(normal, c.Normal));
    }
    // Point still holds the answer of the last case, the ray from above, which meets the top at
    // half of 0.1.
    EXPECT_NEAR(point.y, 0.05, 1e-7);
}

// A lone selected cube with edges of 0.1, resized by commands as the mouse would send them. The
// order is anchor, start, any number of resize steps, then end.
class Resizing : public ::testing::Test {
protected:
    TOwned<TCube> cube;
    void SetUp() override {
        scenetest::RegisterTestClasses();
        cube.reset(TBaseObject::New<TCube>(nullptr));
        cube->SetSelected(true);
    }
    // The ray starts at z = 5 and runs straight down through the given x and y, so the z of the
    // point has no effect.
    void Send(std::uint8_t code, const TVec3d& at) {
        TMoveParams move;
        move.RayOrigin = {at.x, at.y, 5};
        move.RayDirection = {0, 0, -1};
        cube->ExecuteCommand(code, &move);
    }
    void ExpectScale(const TVec3d& expected) const {
        const TVec3d s = Scale();
        EXPECT_NEAR(s.x, expected.x, 1e-6);
        EXPECT_NEAR(s.y, expected.y, 1e-6);
        EXPECT_NEAR(s.z, expected.z, 1e-6);
    }
    // No scale matrix means a scale of 1. Reading the diagonal is enough because these tests scale
    // along the axes and do not rotate.
    TVec3d Scale() const {
        if (!cube->ScaleMatrix) return {1, 1, 1};
        const TMat4d& s = *cube->ScaleMatrix;
        return {s[0].x, s[1].y, s[2].z};
    }
};

TEST_F(Resizing, ZeroStartExtentKeepsTheAxis) {
    // The scale factor of an axis is its distance from the anchor now, divided by that at the
    // start. In x the start distance is 0, there is nothing to divide by, and the axis keeps its
    // scale.
    Send(cmSetResizeAnchor, {0, 0, 0});
    Send(cmResizeStart, {0, 0.1, 0}); // no start extent in x
    EXPECT_TRUE(cube->IsMoving());
    Send(cmResize, {0.3, 0.2, 0});
    ExpectScale({1, 2, 1});
    Send(cmResizeEnd, {0.3, 0.3, 0});
    // The factor is counted from the start and not from the last step: 0.3 / 0.1 = 3, where
    // multiplying the steps would have passed through 2 first and gone beyond.
    ExpectScale({1, 3, 1});
    EXPECT_FALSE(cube->IsMoving());
    TVec3d size;
    cube->GetSize(size);
    EXPECT_NEAR(size.y, 0.3, 1e-7);
    EXPECT_NEAR(size.x, 0.1, 1e-7);
}

// The mouse goes from 0.1 to 0.2 away from the anchor, a factor of 2 in x and y. The anchored
// corner has to stay at -0.05 while the opposite one goes to 0.15; scaling about the centre would
// give -0.1 and 0.1.
TEST_F(Resizing, AnchorStaysInPlace) {
    Send(cmSetResizeAnchor, {-0.05, -0.05, 0});
    Send(cmResizeStart, {0.05, 0.05, 0});
    Send(cmResizeEnd, {0.15, 0.15, 0});
    TBox3d box;
    ASSERT_TRUE(cube->GetBoundingBox(box, nullptr));
    EXPECT_NEAR(box.min.x, -0.05, 1e-7);
    EXPECT_NEAR(box.max.x, 0.15, 1e-7);
    // The corner holds still because the anchor has become the pivot, the point that scaling
    // leaves in place.
    EXPECT_TRUE(Vec3dEquals(cube->Pivot->GetValue(), {-0.05, -0.05, 0}));
}

TEST_F(Resizing, LinkedProportions) {
    struct TCase {
        // Bits 1, 2 and 4 link x, y and z. Bits 8, 16 and 32 name the edited axis in the same
        // order. Linked axes take the edited axis's factor in place of their own entry in Size.
        std::int32_t Mask;
        TVec3d Size, Expected;
    };
    // Third row: y goes from 0.1 to 0.3, a factor of 3, and x and z follow to 0.3 though 0.1 was
    // asked for them. Last row: the factors are 1 for x and 4 for y, and the larger goes to both.
    const TCase cases[] = {
        {0, {0.2, 0.1, 0.1}, {0.2, 0.1, 0.1}},         // nothing linked
        {1 | 2 | 8, {0.2, 0.1, 0.1}, {0.2, 0.2, 0.1}}, // x edited, x and y linked
        {1 | 2 | 4 | 16, {0.1, 0.3, 0.1}, {0.3, 0.3, 0.3}},
        {1 | 2, {0.1, 0.4, 0.1}, {0.4, 0.4, 0.1}}, // no edited axis: the largest factor
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mask);
        // ResizeTo works from the size the cube has, so each case has to begin at a scale of 1.
        cube->SetScaleMatrix(IdentityMat4d);
        cube->ResizeTo(c.Size, c.Mask);
        TVec3d size;
        cube->GetSize(size);
        EXPECT_NEAR(size.x, c.Expected.x, 1e-7);
        EXPECT_NEAR(size.y, c.Expected.y, 1e-7);
        EXPECT_NEAR(size.z, c.Expected.z, 1e-7);
    }
    // The same factor also on a scale that is not uniform already.
    cube->SetScaleMatrix(Mat4dMakeScale({2, 1, 1}));
    // The size in x goes from 0.2 to 0.4, a factor of 2. It multiplies the scales there are, so x
    // becomes 4 and y becomes 2 and their proportion is kept.
    cube->ResizeTo({0.4, 0.1, 0.1}, 1 | 2 | 8);
    ExpectScale({4, 2, 1});
    // Through the size property with its lock mask.
    cube->SetScaleMatrix(IdentityMat4d);
    TSetSizePropertyParams edit;
    const TVec3d value{0.1, 0.1, 0.25};
    edit.SetNewValue(&value, sizeof value);
    // Y and z are linked and z is the edited axis. Its factor of 2.5 takes y to 0.25 as well,
    // while x is not linked and stays at 0.1.
    edit.LockMask = 4 | 2 | 32;
    edit.Status = 2;
    cube->ExecuteCommand(cmSetSize, &edit);
    TVec3d size;
    cube->GetSize(size);
    EXPECT_NEAR(size.y, 0.25, 1e-7);
    EXPECT_NEAR(size.x, 0.1, 1e-7);
}

TEST(GeometryObjects, DeleteSelectedAtEveryDepth) {
    scenetest::RegisterTestClasses();
    TOwned<TScene> scene{TBaseObject::New<TScene>(nullptr)};
    // The tree is a > b > (c, kept > d), with other beside a. First c and d are selected, at
    // different depths and under parents that are not selected.
    auto* a = scene->Root->Children()->AddNew<TCube>();
    auto* b = a->Children()->AddNew<TCube>();
    auto* c = b->Children()->AddNew<TCube>();
    auto* kept = b->Children()->AddNew<TCube>();
    auto* d = kept->Children()->AddNew<TCube>();
    auto* other = scene->Root->Children()->AddNew<TCube>();
    kept->Name = "kept";
    other->Name = "other";
    c->SetSelected(true);
    d->SetSelected(true);
    TCommandParamsBase params;
    // The command goes to the scene, which has to find the selected objects throughout the tree.
    // An unselected parent such as kept stays and loses just its selected child.
    scene->ExecuteCommand(cmDeleteSelected, &params);
    EXPECT_TRUE(params.Handled);
    EXPECT_EQ(b->ChildList->Count, 1);
    EXPECT_EQ(kept->ChildList->Count, 0);
    EXPECT_EQ(scene->Root->ChildList->Count, 2);
    // Selected at the top and below it: one command takes both.
    a->SetSelected(true);
    // Kept lies inside a and goes with it, so the deletion must not come back to kept after a is
    // gone. From the next line on, other is the one cube pointer here that may still be used.
    kept->SetSelected(true);
    scene->ExecuteCommand(cmDeleteSelected, &params);
    ASSERT_EQ(scene->Root->ChildList->Count, 1);
    EXPECT_EQ(scene->Root->ChildList->SceneItem(0), other);
}

TEST(GeometryObjects, PropertiesOfASelectedCube) {
    scenetest::RegisterTestClasses();
    TOwned<TCube> cube{TBaseObject::New<TCube>(nullptr)};
    cube->SetSelected(true);
    scenetest::TRecordingPropertyList list;
    TGetPropertiesParams params;
    params.PropertyList = &list;
    cube->ExecuteCommand(cmGetProperties, &params);
    EXPECT_TRUE(params.Handled);
    std::vector<std::int32_t> ids;
    // The ids are compared as a sequence, so a property offered in another order fails the test as
    // a missing one does.
    for (const auto& offer : list.Offers)
        ids.push_back(offer.Id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{67, 36, 39, 32, 33, 34, 35, 38}));
    // Asking made the offsets: they show the distances the cube has and did not move it.
    EXPECT_TRUE(Vec3dEquals(cube->Position->GetValue(), {0, 0, 0}));
    // The offset objects are made on first use. The fields stay null until something such as this
    // property request asks for them.
    ASSERT_NE(cube->WallOffsetValue, nullptr);
    // The cube sits at the origin with no parent, so its near side and its bottom lie at 0 - 0.05.
    EXPECT_NEAR(cube->WallOffsetValue->Value, -0.05, 1e-7);
    EXPECT_NEAR(cube->FloorOffsetValue->Value, -0.05, 1e-7);
}

// The materials command names the objects in its list and the material by its name: a listed,
// selected object's link takes that name and the project material of it; others keep theirs.
TEST(GeometryObjects, MaterialsCommandTakesTheNamedMaterial) {
    scenetest::RegisterTestClasses();
    render::ResetRenderServices();
    TOwned<render::TMaterialList> materials{TBaseObject::New<render::TMaterialList>(nullptr)};
    render::TMaterial* marble = materials->AddColorMaterial("marble");
    // A global plain pointer to a list this test owns, through which the names in the links are
    // looked up. It has to be cleared again before the test ends.
    render::ProjectMaterials = materials.get();
    TOwned<TBaseSceneObject> root{TBaseObject::New<TBaseSceneObject>(nullptr)};
    auto* listed = root->Children()->AddNew<TCube>();
    auto* unselected = root->Children()->AddNew<TCube>();
    auto* unlisted = root->Children()->AddNew<TCube>();
    listed->SetSelected(true);
    unlisted->SetSelected(true);
    TSetMaterialsParams params;
    params.Items->Add(listed);
    params.Items->Add(unselected);
    params.MaterialName = "marble";
    // All three cubes get the same command, and each decides for itself. Unselected is in the list
    // but not selected, unlisted is selected but not in the list, and so both keep "default".
    for (TCube* cube : {listed, unselected, unlisted})
        cube->ExecuteCommand(cmMaterials, &params);
    EXPECT_TRUE(params.Handled);
    EXPECT_EQ(listed->MaterialLink->MaterialName, "marble");
    EXPECT_EQ(listed->LinkedMaterial(), marble);
    EXPECT_EQ(unselected->MaterialLink->MaterialName, "default");
    EXPECT_EQ(unlisted->MaterialLink->MaterialName, "default");
    // A name the project does not hold is kept by the link, without a material.
    TSetMaterialsParams other;
    other.Items->Add(listed);
    other.MaterialName = "granite";
    listed->ExecuteCommand(cmMaterials, &other);
    EXPECT_TRUE(other.Handled);
    EXPECT_EQ(listed->MaterialLink->MaterialName, "granite");
    EXPECT_EQ(listed->LinkedMaterial(), nullptr);
    // The cubes go first, while the material their links may refer to and the project's list still
    // exist. Only then is the global pointer cleared, and the list itself is freed last.
    root.reset();
    render::ProjectMaterials = nullptr;
}

// Saves a tree to memory as a full project file and reads it into another scene, without a file on
// disk.
class SceneRecords : public ::testing::Test {
protected:
    void SetUp() override { scenetest::RegisterTestClasses(); }
    static TMemoryStream Save(TObject* root) {
        TMemoryStream out;
        SaveClusterFile(out, root, ckProgramData, ctProject, ccStored, true);
        return out;
    }
    static int Load(TMemoryStream& part, TObject* root) {
        // Saving leaves the stream at its end, so it is set back before reading.
        part.SetPosition(0);
        return LoadClusterFile(part, root, 99, ctProject, nullptr, true);
    }
};

TEST_F(SceneRecords, RoundTripKeepsTheActiveCamera) {
    // A scene with an ID, as the project's is: its objects are tracked and get IDs.
    TOwned<TScene> scene{TBaseObject::CreateWithID<TScene>(nullptr, 500)};
    auto* spare = scene->Root->Children()->AddNew<TCommonCamera>();
    // This camera comes before the active one, so a loader that simply took the first camera it
    // met would be found out.
    spare->Name = "spare";
    auto* camera = scene->Root->Children()->AddNew<TCommonCamera>();
    camera->Name = "view";
    camera->SetPerspective(true);
    camera->SetZoom(2.5);
    camera->SetFrustum(-1, 2, -3, 4, 0.5, 60);
    camera->SetAspectMode(true);
    camera->Position->SetPoint({1, 2, 3});
    scene->SetActiveCamera(camera);
    auto* cube = scene->Root->Children()->AddNew<TCube>();
    cube->Name = "box";
    cube->SetEdge(1, 0.7);
    cube->WallOffset()->SetValue(0.05);
    // Asking for the offset creates it, and it is then unpinned. It has to come back as an
    // existing offset that is not pinned, which differs from having none.
    cube->FloorOffset()->SetUserDefined(false);
    cube->SetAlignmentRotation(Mat4dMakeRotationY(0.25));
    cube->SetScaleMatrix(Mat4dMakeScale({1, 2, 3}));
    cube->MaterialLink->SetMaterialName("marble");
    cube->SetLocked(true);

    TMemoryStream part = Save(scene.get());
    // The first scene is still alive for the comparison at the end, so this one gets an ID of its
    // own.
    TOwned<TScene> loaded{TBaseObject::CreateWithID<TScene>(nullptr, 501)};
    ASSERT_EQ(Load(part, loaded.get()), 0);
    ASSERT_EQ(loaded->Root->ChildList->Count, 3);
    auto* view = dynamic_cast<TCommonCamera*>(loaded->Root->ChildList->SceneItem(1));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(loaded->ActiveCamera, view);
    EXPECT_EQ(view->Name, "view");
    EXPECT_TRUE(view->Perspective);
    EXPECT_EQ(view->Zoom, 2.5);
    // Frustum keeps the six values in the order SetFrustum takes them: index 1 is the second
    // argument, index 5 the last.
    EXPECT_EQ(view->Frustum[1], 2);
    EXPECT_EQ(view->Frustum[5], 60);
    EXPECT_TRUE(view->AspectMode);
    EXPECT_TRUE(Vec3dEquals(view->Position->GetValue(), {1, 2, 3}));
    auto* box = dynamic_cast<TCube*>(loaded->Root->ChildList->SceneItem(2));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Edges[1], 0.7);
    ASSERT_NE(box->WallOffsetValue, nullptr);
    EXPECT_EQ(box->WallOffsetValue->Value, 0.05);
    EXPECT_TRUE(box->WallOffsetValue->Pinned);
    ASSERT_NE(box->FloorOffsetValue, nullptr);
    EXPECT_FALSE(box->FloorOffsetValue->Pinned);
    ASSERT_NE(box->AlignmentMatrix, nullptr);
    EXPECT_TRUE(Mat4dEquals(*box->AlignmentMatrix, Mat4dMakeRotationY(0.25)));
    ASSERT_NE(box->ScaleMatrix, nullptr);
    EXPECT_EQ((*box->ScaleMatrix)[2].z, 3);
    EXPECT_EQ(box->MaterialLink->MaterialName, "marble");
    EXPECT_EQ(box->Locked, 1);
    // Compares the placement as a whole, in which position, pinned offset, alignment and scale
    // come together.
    EXPECT_TRUE(Mat4dEquals(box->LocalMatrix(), cube->LocalMatrix()));
    // The generated cube mesh is not stored: it is made again from the edges.
    TVec3d size;
    box->GetSize(size);
    // The edge of 0.7 in y times the scale of 2 gives 1.4.
    EXPECT_NEAR(size.y, 1.4, 1e-6);
}

TEST_F(SceneRecords, ActiveCameraForgottenWhenFreed) {
    TOwned<TScene> scene{TBaseObject::CreateWithID<TScene>(nullptr, 500)};
    auto* camera = scene->Root->Children()->AddNew<TCommonCamera>();
    int changes = 0;
    scenetest::TChangeCounter counter;
    scene->OnCameraChanged = counter.Event();
    scene->SetActiveCamera(camera);
    // The count is copied before the camera is deleted, so it covers the one call made by
    // SetActiveCamera.
    changes = counter.Calls;
    EXPECT_EQ(changes, 1);
    // The child list owns the camera and frees it here. The scene's plain pointer has to be
    // cleared with it, or the save that follows would work with a freed object.
    scene->Root->ChildList->Delete(0);
    EXPECT_EQ(scene->ActiveCamera, nullptr);
    TMemoryStream part = Save(scene.get());
    TOwned<TScene> loaded{TBaseObject::CreateWithID<TScene>(nullptr, 501)};
    EXPECT_EQ(Load(part, loaded.get()), 0);
    // A scene without an active camera must load without error and stay without one.
    EXPECT_EQ(loaded->ActiveCamera, nullptr);
}

} // namespace
