/*
 * Tests scene objects as a caller uses them: edits go in through properties and commands, and the
 * checks read back the local matrix, the cached absolute matrices, the child lists and what the
 * journal noted. Matrices are in row form: rows 0 to 2 hold the axes, row 3 the position, and a
 * child's matrix stands to the left of its parent's in a product. Tests on SceneFixture use a
 * counting journal, while those on JournalFixture run a real change monitor, so each step must be
 * committed before it can be undone. Tests that need no shared root build their own objects.
 */
#include "SceneTestSupport.h"

#include "foundation/ChangeMonitor.h"
#include "foundation/VectorMath.h"
#include "geometry/Contours.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace foundation;
using namespace scene;
using namespace scenetest;

namespace {

constexpr double pi = std::numbers::pi;

// Drops the fourth component, so rows 0 to 2 compare as axis directions and row 3 as a position.
TVec3d Row(const TMat4d& m, int i) {
    return {m[i].x, m[i].y, m[i].z};
}

void ExpectNear(const TVec3d& a, const TVec3d& b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectMatNear(const TMat4d& a, const TMat4d& b, double tol = 1e-9) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a[i][j], b[i][j], tol) << "row " << i << " column " << j;
}

// Members are destroyed in reverse order, so the root goes first, while the journal it may still
// report to exists. Keep the root declared last.
struct SceneFixture : ::testing::Test {
    TCountingJournal journal;
    ScopedJournal scoped{&journal};
    TOwned<TBoxObject> root;
    SceneFixture() {
        RegisterTestClasses();
        root.reset(TBaseObject::CreateWithID<TBoxObject>(nullptr, 5000));
        // Without a box of its own the root adds nothing to bounds, so those come from the objects
        // a test adds.
        root->HasBox = false;
    }
    TBoxObject* Add(TBaseSceneObject* parent, const std::string& name) { return AddChildNamed(parent, name); }
};

// The drag distance travels in PickY: 0 stands for a drag that must move nothing, 4 for one that
// must. Callers pass .get() of the returned temporary, which lives until the end of the full
// expression and so outlasts the command.
std::unique_ptr<TMoveParams> Ray(const TVec3d& origin, const TVec3d& direction, int dragDistance = 1) {
    auto p = std::make_unique<TMoveParams>();
    p->RayOrigin = origin;
    p->RayDirection = direction;
    p->PickY = dragDistance;
    return p;
}

} // namespace

TEST_F(SceneFixture, NewObjectPlacement) {
    TBoxObject* obj = Add(root.get(), "a");
    EXPECT_TRUE(Mat4dEquals(obj->Local, IdentityMat4d));
    EXPECT_TRUE(Vec3dEquals(obj->Rotation->GetValue(), {0, 0, 0}));
    EXPECT_TRUE(Vec3dEquals(obj->GetSideVector(), {1, 0, 0}));
    EXPECT_EQ(obj->Parent, root.get());
    EXPECT_EQ(obj->Owner, root->ChildList);
    EXPECT_EQ(obj->Position->PropertyClass(), "TObjectPropertyPos3");
    EXPECT_EQ(obj->YAxis->PropertyClass(), "TObjectPropertyVec3");
    EXPECT_TRUE(Vec4dEquals(obj->Pivot->Value, {0, 0, 0, 1}));
    EXPECT_FALSE(obj->Pivot->OnChange);
    EXPECT_EQ(obj->Visible, 1);
    // Made in a step of its own: journalled as created.
    EXPECT_NE(obj->Flags & cfCreated, 0u);
}

TEST_F(SceneFixture, AxisEditsKeepTheFrameOrthogonal) {
    TBoxObject* obj = Add(root.get(), "a");
    // Clears the flags left by the creation, so that the edit below is met as a fresh change.
    obj->MaskFlags(0);
    // A Y axis leaning towards Z: Y keeps its direction, Z bends to stay perpendicular.
    obj->YAxis->SetPoint({0, 1, 1});
    // The unit vector along (0, 1, 1) is (0, h, h). Taking the share along it away from the old Z
    // axis (0, 0, 1) leaves (0, -0.5, 0.5), which scales to (0, -h, h).
    const double h = std::sqrt(0.5);
    ExpectNear(obj->YAxis->GetValue(), {0, h, h});
    ExpectNear(obj->ZAxis->GetValue(), {0, -h, h});
    ExpectNear(Row(obj->Local, 0), {1, 0, 0});
    ExpectNear(Row(obj->Local, 1), {0, h, h});
    ExpectNear(Row(obj->Local, 2), {0, -h, h});
    // A turn by t about X gives the Y row (0, cos t, sin t); both parts equal h at t = pi / 4.
    ExpectNear(obj->Rotation->GetValue(), {pi / 4, 0, 0});
    // One edit alters both axes, the rotation and the local matrix, yet the object may be
    // journalled as changed just once.
    EXPECT_EQ(journal.ChangedCount(obj), 1);

    // The reverse: a Z axis edit bends the Y axis.
    TBoxObject* other = Add(root.get(), "b");
    // (1, 0, 1) is already perpendicular to the Y axis, so Y has no reason to bend here; the next
    // edit is the one that bends it.
    other->ZAxis->SetPoint({1, 0, 1});
    ExpectNear(other->ZAxis->GetValue(), {h, 0, h});
    ExpectNear(other->YAxis->GetValue(), {0, 1, 0});
    // Now Z has a share along Y: (0, 1, 0) less its part along (0, h, h) is (0, 0.5, -0.5), hence
    // the Y axis (0, h, -h).
    other->ZAxis->SetPoint({0, 1, 1});
    ExpectNear(other->ZAxis->GetValue(), {0, h, h});
    ExpectNear(other->YAxis->GetValue(), {0, h, -h});

    // A rotation edit rebuilds the axes and keeps the position.
    TBoxObject* turned = Add(root.get(), "c");
    // Set before the rotation on purpose: the rebuild of the axes must leave row 3 alone.
    turned->Position->SetPoint({1, 2, 3});
    turned->Rotation->SetPoint({0, 0, pi / 2});
    ExpectNear(turned->YAxis->GetValue(), Row(Mat4dMakeRotationZ(pi / 2), 1));
    ExpectNear(Row(turned->Local, 3), {1, 2, 3});
    ExpectNear(Row(turned->Local, 0), Row(Mat4dMakeRotationZ(pi / 2), 0));
}

TEST_F(SceneFixture, EqualLocalMatrixJournalsNothingAndKeepsCaches) {
    TBoxObject* obj = Add(root.get(), "a");
    obj->Position->SetPoint({1, 0, 0});
    obj->MaskFlags(0);
    // The position edit above has been journalled already; with an empty list, an entry found
    // later can come only from SetLocalMatrix.
    journal.Changed.clear();
    const TMat4d abs = obj->AbsoluteMatrix();
    obj->InverseAbsoluteMatrix();
    const std::uint16_t valid = obj->CacheValid;
    // Guards the test itself: if the absolute matrix were not cached at this point, the comparison
    // of the valid bits below would prove little. CacheValid holds one bit per cached value, at
    // the position given by its cv constant.
    ASSERT_NE(valid & (1 << cvAbsolute), 0);
    obj->SetLocalMatrix(obj->Local);
    EXPECT_TRUE(journal.Changed.empty());
    EXPECT_EQ(obj->CacheValid, valid);
    EXPECT_TRUE(Mat4dEquals(obj->AbsoluteMatrix(), abs));

    TMat4d moved = obj->Local;
    moved[3].y = 5;
    obj->SetLocalMatrix(moved);
    EXPECT_EQ(journal.ChangedCount(obj), 1);
    ExpectNear(obj->Position->GetValue(), {1, 5, 0});
    // A real change must drop the cached absolute matrix, or the next reader would get the old
    // placement.
    EXPECT_EQ(obj->CacheValid & (1 << cvAbsolute), 0);
}

TEST_F(SceneFixture, ParentMoveReachesEveryDescendant) {
    TBoxObject* a = Add(root.get(), "a");
    TBoxObject* b = Add(a, "b");
    TBoxObject* c = Add(b, "c");
    b->Position->SetPoint({0, 1, 0});
    c->Rotation->SetPoint({0, 0, pi / 2});
    c->Position->SetPoint({1, 0, 0});
    // Fills the caches of c before its grandparent moves, so a move that failed to reach c would
    // show up as an old matrix. The copy keeps the old values for the comparison.
    const TMat4d before = c->AbsoluteMatrix();
    c->InverseAbsoluteMatrix();
    a->Position->SetPoint({10, 0, 0});
    // The object's own matrix comes first and its ancestors follow outwards. The root is still the
    // identity here and can be left out.
    const TMat4d expected = Mat4dMultiply(Mat4dMultiply(c->Local, b->Local), a->Local);
    ExpectMatNear(c->AbsoluteMatrix(), expected);
    // Nothing turns above a, so its shift of 10 along x must arrive in c unchanged, whatever the
    // rotation of c itself.
    EXPECT_NEAR(c->AbsoluteMatrix()[3].x - before[3].x, 10, 1e-12);
    ExpectMatNear(Mat4dMultiply(c->AbsoluteMatrix(), c->InverseAbsoluteMatrix()), IdentityMat4d);
    // Turning the root turns the branch.
    root->Rotation->SetPoint({0, pi / 2, 0});
    // The root is the outermost frame, so its matrix is multiplied on at the right end of the
    // earlier product.
    ExpectMatNear(c->AbsoluteMatrix(), Mat4dMultiply(expected, root->Local));
}

TEST_F(SceneFixture, MoveAtEveryLevelOfADeepChainKeepsNoStaleMatrix) {
    // A chain below the root, every cache filled before each move; after moving any level, every
    // node's absolute matrix is the fresh product of the local matrices up the chain.
    std::vector<TBaseSceneObject*> chain{root.get()};
    for (int i = 0; i < 6; ++i) {
        TBoxObject* next = Add(chain.back(), "n" + std::to_string(i));
        next->Position->SetPoint({0.5, 0.25 * i, 0});
        next->Rotation->SetPoint({0, 0.1 * i, 0});
        chain.push_back(next);
    }
    // Recomputes an absolute matrix from the local ones alone, without touching a cache. The index
    // is unsigned, so the test comes before the decrement: level 2 visits 2, 1, 0 and then stops.
    auto fresh = [&](std::size_t level) {
        TMat4d m = IdentityMat4d;
        for (std::size_t i = level + 1; i-- > 0;)
            m = Mat4dMultiply(m, chain[i]->Local);
        return m;
    };
    for (std::size_t moved = 0; moved < chain.size(); ++moved) {
        // Refilled before each move: a node left uncached by the previous round would be computed
        // afresh and could hide a missed invalidation.
        for (TBaseSceneObject* node : chain) {
            node->AbsoluteMatrix();
            node->InverseAbsoluteMatrix();
        }
        // The new x is at least 1 while the nodes start at 0 or 0.5, so each move is a real change
        // and cannot be skipped as an equal value.
        chain[moved]->Position->SetPoint({1.0 + moved, -2.0, 0.5 * moved});
        chain[moved]->Rotation->SetPoint({0, 0, 0.3 * (moved + 1)});
        for (std::size_t i = 0; i < chain.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "moved " << moved << ", node " << i);
            ExpectMatNear(chain[i]->AbsoluteMatrix(), fresh(i));
            ExpectMatNear(Mat4dMultiply(chain[i]->AbsoluteMatrix(), chain[i]->InverseAbsoluteMatrix()),
                          IdentityMat4d);
        }
    }
}

TEST_F(SceneFixture, MoveCommands) {
    TBoxObject* obj = root.get();
    // The ray goes straight down from (0.2, 0.3, 5) and meets the object's plane z = 0 at (0.2,
    // 0.3, 0), which becomes the anchor: the spot that stays under the pointer during the drag.
    obj->ExecuteCommand(cmMoveStart, Ray({0.2, 0.3, 5}, {0, 0, -1}).get());
    EXPECT_TRUE(obj->IsMoving());
    ExpectNear(obj->MoveAnchor, {0.2, 0.3, 0});
    // No distance from where the drag began: nothing moves.
    obj->ExecuteCommand(cmMove, Ray({1, 1, 5}, {0, 0, -1}, 0).get());
    ExpectNear(obj->Position->GetValue(), {0, 0, 0});
    // The position is the new hit less the anchor: (1, 1, 0) - (0.2, 0.3, 0) = (0.8, 0.7, 0).
    obj->ExecuteCommand(cmMove, Ray({1, 1, 5}, {0, 0, -1}, 4).get());
    ExpectNear(obj->Position->GetValue(), {0.8, 0.7, 0});
    // The end command still applies its own ray before it finishes the drag: (2, 1, 0) - (0.2,
    // 0.3, 0) = (1.8, 0.7, 0).
    obj->ExecuteCommand(cmMoveEnd, Ray({2, 1, 5}, {0, 0, -1}, 4).get());
    ExpectNear(obj->Position->GetValue(), {1.8, 0.7, 0});
    EXPECT_FALSE(obj->IsMoving());

    // A child moves in its parent's frame; an object that cannot move passes the command on.
    TBoxObject* child = Add(obj, "child");
    obj->Movable = false;
    obj->Commands.clear();
    obj->ExecuteCommand(cmMoveStart, Ray({3, 3, 5}, {0, 0, -1}).get());
    EXPECT_FALSE(obj->IsMoving());
    EXPECT_TRUE(child->IsMoving());
    // The parent now stands at (1.8, 0.7, 0), so the hit at (3, 3, 0) in the world is (1.2, 2.3,
    // 0) in the child's frame.
    ExpectNear(child->MoveAnchor, {3 - 1.8, 3 - 0.7, 0});
    // A ray parallel to the plane has no hit.
    TBoxObject* lone = Add(root.get(), "lone");
    lone->ExecuteCommand(cmMoveStart, Ray({0, 0, 1}, {1, 0, 0}).get());
    EXPECT_FALSE(lone->IsMoving());
}

TEST_F(SceneFixture, QuarterCircleOnScreenTurnsNinetyDegrees) {
    // Two views: straight down with a roll, and oblique with a roll.
    for (TVec3d back : {TVec3d{0, 0, 1}, TVec3d{0.3, -0.5, 1}}) {
        // Made anew for each view, so the second view does not start from the turn of the first.
        TOwned<TBoxObject> obj{TBaseObject::New<TBoxObject>(nullptr)};
        TOwned<TBaseSceneObject> camera{TBaseObject::New<TBaseSceneObject>(nullptr)};
        const TVec3d b = Vec3dNormalize(back);
        // Builds a right-handed camera frame from the backward direction b. The cross product
        // needs b not to be parallel to the Y axis, which holds for both views.
        TVec3d r = Vec3dNormalize(Vec3dCross({0, 1, 0}, b));
        TVec3d u = Vec3dCross(b, r);
        const double roll = 0.7;
        // Rolling the right vector within the view plane, and deriving the up vector from it,
        // keeps the frame orthonormal. The roll makes sure screen directions do not line up with
        // the object's axes.
        const TVec3d r2 = Vec3dAdd(Vec3dScale(r, std::cos(roll)), Vec3dScale(u, std::sin(roll)));
        const TVec3d u2 = Vec3dCross(b, r2);
        const TVec3d eye = Vec3dScale(b, 10);
        TMat4d cam = IdentityMat4d;
        cam[0] = {r2.x, r2.y, r2.z, 0};
        cam[1] = {u2.x, u2.y, u2.z, 0};
        cam[2] = {b.x, b.y, b.z, 0};
        cam[3] = {eye.x, eye.y, eye.z, 1};
        camera->SetLocalMatrix(cam);
        // A parallel pick ray through the screen point (dx, dy) around the pivot's image.
        auto screenRay = [&](double angle) {
            auto p =
                Ray(Vec3dAdd(eye, Vec3dAdd(Vec3dScale(r2, std::cos(angle)), Vec3dScale(u2, std::sin(angle)))),
                    Vec3dNegate(b));
            p->Camera = camera.get();
            return p;
        };
        // The pivot has to be in place before the turn starts, as the angles are taken around it.
        obj->ExecuteCommand(cmSetPivot, Ray({0, 0, 5}, {0, 0, -1}).get());
        ExpectNear(obj->TurnPivotPoint, {0, 0, 0});
        obj->ExecuteCommand(cmTurnStart, screenRay(0).get());
        EXPECT_TRUE(obj->IsMoving());
        obj->ExecuteCommand(cmTurn, screenRay(pi / 4).get());
        // The angle counts from the start of the turn: 45 and then 90 degrees must end at 90, not
        // at their sum of 135.
        obj->ExecuteCommand(cmTurnEnd, screenRay(pi / 2).get());
        EXPECT_FALSE(obj->IsMoving());
        const TVec3d side = Row(obj->Local, 0);
        // Only the size of the turn is checked; its sign is left open.
        EXPECT_NEAR(std::fabs(std::atan2(side.y, side.x)), pi / 2, 1e-9);
        ExpectNear(Row(obj->Local, 2), {0, 0, 1});
        EXPECT_NEAR(std::fabs(obj->Rotation->GetValue().z), pi / 2, 1e-9);
    }
}

TEST_F(SceneFixture, OrbitKeepsTheObjectUpright) {
    TBoxObject* obj = root.get();
    // Practically at the centre of the orbit, where no usable direction exists: the call must
    // leave the matrix exactly as it was.
    obj->Position->SetPoint({0.0005, 0, 0});
    const TMat4d before = obj->Local;
    obj->OrbitAround({0, 0, 0}, 1, 1);
    EXPECT_TRUE(Mat4dEquals(obj->Local, before));

    obj->Position->SetPoint({2, 0, 0});
    // The amount acts like an arc length: pi along a circle of radius 2 is pi / 2 radians.
    obj->OrbitAround({0, 0, 0}, 0, pi); // a quarter turn about the world's Y axis at distance 2
    EXPECT_NEAR(Vec3dLength(obj->Position->GetValue()), 2, 1e-9);
    EXPECT_NEAR(obj->Position->GetValue().x, 0, 1e-9);
    ExpectNear(obj->YAxis->GetValue(), {0, 1, 0});
    obj->OrbitAround({0, 0, 0}, 0.5, 0.3);
    EXPECT_NEAR(Vec3dDot(Row(obj->Local, 0), {0, 1, 0}), 0, 1e-9); // the side stays level
    EXPECT_NEAR(Vec3dLength(Row(obj->Local, 1)), 1, 1e-9);
}

TEST_F(SceneFixture, BoundingBoxCommand) {
    TOwned<TBoxObject> bare{TBaseObject::New<TBoxObject>(nullptr)};
    bare->HasBox = false;
    TAddAABBParams none;
    bare->ExecuteCommand(cmAddAABB, &none);
    EXPECT_FALSE(none.Handled);
    none.Which = 1;
    // The same parameters are sent again, now asking for the children too. With no box and no
    // children the command must still stay unhandled.
    bare->ExecuteCommand(cmAddAABB, &none);
    EXPECT_FALSE(none.Handled);

    TBoxObject* a = Add(root.get(), "a");
    TBoxObject* b = Add(a, "b");
    a->Position->SetPoint({1, 0, 0});
    b->Position->SetPoint({0, 2, 0});
    TAddAABBParams own;
    a->ExecuteCommand(cmAddAABB, &own);
    EXPECT_TRUE(own.Handled);
    ExpectNear(own.Box.max, {0.5, 0.5, 0.5}); // under the identity, not the object's placement
    TAddAABBParams total;
    // With Which at 1 the children are included: b sits 2 higher, so the top is 2 + 0.5 = 2.5,
    // while a's own shift along x stays out of the result.
    total.Which = 1;
    a->ExecuteCommand(cmAddAABB, &total);
    ExpectNear(total.Box.min, {-0.5, -0.5, -0.5});
    ExpectNear(total.Box.max, {0.5, 2.5, 0.5});
    // Through the list: the children answer under the list owner's frame.
    TBox3d box;
    ASSERT_TRUE(root->Children()->SendAddBoundingBox(box, nullptr, true));
    ExpectNear(box.max, {0.5, 2.5, 0.5});
    TBox3d all;
    // Here a's placement does count: its shift of 1 along x moves the right side from 0.5 to 1.5.
    ASSERT_TRUE(root->GetTotalBounds(all, nullptr));
    ExpectNear(all.max, {1.5, 2.5, 0.5});
}

TEST_F(SceneFixture, ReparentRefusesAForeignOwnerList) {
    TBoxObject* a = Add(root.get(), "a");
    TBoxObject* b = Add(root.get(), "b");
    TBoxObject* c = Add(a, "c");
    // c claims b as its parent but lives in a's list.
    c->Parent = b;
    EXPECT_FALSE(c->ReparentTo(root.get()));
    EXPECT_EQ(c->Owner, a->ChildList);
    c->Parent = a;
    // Nor into its own branch.
    EXPECT_FALSE(a->ReparentTo(c));
    EXPECT_TRUE(c->ReparentTo(b));
    EXPECT_EQ(c->Parent, b);
    EXPECT_EQ(c->Owner, b->ChildList);
    EXPECT_EQ(a->ChildList->Count, 0);
    EXPECT_EQ(b->ChildList->Count, 1);
    // A move to the present parent counts as success, so false stays reserved for a refusal.
    EXPECT_TRUE(c->ReparentTo(b)); // already there
}

TEST_F(SceneFixture, SelectionAsksTheModule) {
    TBoxObject* a = Add(root.get(), "a");
    {
        // Lives only inside this block. While it exists, its Select value decides whether a
        // request to select goes through.
        TTestModule module;
        module.Select = false;
        a->SetSelected(true);
        EXPECT_FALSE(a->IsSelected());
        module.Select = true;
        a->SetSelected(true);
        EXPECT_TRUE(a->IsSelected());
    }
    // Set by hand, without a drag, to show that deselecting also ends a move in progress. The
    // command goes to the root and has to reach the child.
    a->Moving = 1;
    root->ExecuteCommand(cmDeselect, nullptr);
    EXPECT_FALSE(a->IsSelected());
    EXPECT_FALSE(a->IsMoving());
}

TEST_F(SceneFixture, PropertiesOfTheSelection) {
    TBoxObject* a = Add(root.get(), "a");
    TBoxObject* b = Add(root.get(), "b");
    Add(root.get(), "unselected");
    a->SetSelected(true);
    b->SetSelected(true);
    b->Position->SetPoint({5, 5, 5});
    TOwned<TRecordingPropertyList> list{TBaseObject::New<TRecordingPropertyList>(nullptr)};
    TGetPropertiesParams gather;
    gather.PropertyList = list.get();
    root->ExecuteCommand(cmGetProperties, &gather);
    // Two selected objects with a position and a rotation each make four offers; the third child
    // adds none. An assertion, because the lines below index into the list.
    ASSERT_EQ(list->Offers.size(), 4u);
    EXPECT_EQ(list->Offers[0].Id, cmSetPosition);
    EXPECT_EQ(list->Offers[0].CallerData, skPosition);
    EXPECT_EQ(list->Offers[1].Id, cmSetRotation);
    EXPECT_EQ(list->Offers[1].CallerData, skRotation);
    // The offers follow the child order, so a's two come first and the third is b's position.
    EXPECT_EQ(list->Offers[2].Source, b->Position);

    // One relative drag moves both by the same delta.
    auto edit = MakeEdit(list.get(), TVec3d{1, 0, 0}, true, ekFinal);
    root->ExecuteCommand(cmSetPosition, edit.get());
    ExpectNear(a->Position->GetValue(), {1, 0, 0});
    ExpectNear(b->Position->GetValue(), {6, 5, 5});
    ExpectNear(Row(b->Local, 3), {6, 5, 5});
    EXPECT_TRUE(edit->Handled);
}

TEST_F(SceneFixture, FacingQueries) {
    TBoxObject* a = Add(root.get(), "a");
    // The face looks along +z, so (0, 0, -5) is on its back side and (0, 0, 5) in front of it.
    EXPECT_TRUE(a->IsFacingAway({0, 0, -5}, IdentityMat4d));
    EXPECT_FALSE(a->IsFacingAway({0, 0, 5}, IdentityMat4d));
    TMat4d eye = Mat4dMakeTranslation({0, 0, 5});
    EXPECT_TRUE(a->FacesPoint(eye));
    EXPECT_FALSE(a->FacesPoint(Mat4dMakeTranslation({0, 0, -5})));
    TVec3d point, normal;
    EXPECT_TRUE(a->IntersectSegment({0.25, 0, 3}, {0, 0, -1}, point, normal));
    // The hit lies on the object's plane z = 0 and not on the front of its box at z = 0.5.
    ExpectNear(point, {0.25, 0, 0});
    EXPECT_FALSE(a->IntersectSegment({0.25, 0, -3}, {0, 0, 1}, point, normal)); // from behind
}

// ---------------------------------------------------------------------------------------------
// The light position

TEST(SceneLight, FoldTurnsTheAngleFromOnePlaneToTheOther) {
    // Elevation 63.4 degrees above plane b (x = 0) becomes the same elevation above plane a (y = 0).
    ExpectNear(Fold({2, 1, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}), {1, 2, 0}, 1e-5);
    // Parallel planes keep the point; facing planes mirror it at plane a.
    ExpectNear(Fold({2, 1, 3}, {0, 0, 0}, {0, 1, 0}, {0, 1, 0}), {2, 1, 3});
    // The point is 2 in front of the plane z = 1, so its mirror image is 2 behind it: 1 - 2 = -1,
    // with x and y unchanged.
    ExpectNear(Fold({2, 1, 3}, {0, 0, 1}, {0, 0, 1}, {0, 0, -1}), {2, 1, -1});
}

TEST_F(SceneFixture, GrazingLightIsFoldedOverTheFloor) {
    TBoxObject* wall = Add(root.get(), "wall");
    wall->Box = {{-1, -1, 0}, {1, 1, 0.1}};
    // Not grazing: the light itself, through the source matrix.
    TLightSource light;
    light.Position = {0, 0, 5};
    light.Matrix = Mat4dMakeTranslation({1, 0, 0});
    // The position goes through the light's matrix: (0, 0, 5) shifted by (1, 0, 0) gives (1, 0,
    // 5).
    wall->UpdateLightPosition(light);
    EXPECT_TRUE(wall->LightPositionValid);
    EXPECT_FLOAT_EQ(wall->LightPosition.x, 1);
    EXPECT_FLOAT_EQ(wall->LightPosition.z, 5);
    // Valid until the caches are reset.
    light.Position = {0, 5, 0.5};
    light.Matrix = IdentityMat4d;
    // The light has changed but the stored position is still marked valid, so this call must not
    // recompute it; x stays 1.
    wall->UpdateLightPosition(light);
    EXPECT_FLOAT_EQ(wall->LightPosition.x, 1);
    wall->ResetCaches();
    // Grazing (5.7 degrees over the face): edges 1 and 3 are vertical in plan view, so the first
    // edge's fold is taken: the light's 84.3 degrees over the floor become 84.3 degrees over the
    // face, at the same distance from the edge's line.
    wall->UpdateLightPosition(light);
    EXPECT_NEAR(wall->LightPosition.x, 0, 1e-5);
    // The fold swaps the light's y and z: (0, 5, 0.5) becomes (0, 0.5, 5), so a light almost in
    // the plane of the face ends up well in front of it.
    EXPECT_NEAR(wall->LightPosition.y, 0.5, 1e-5);
    EXPECT_NEAR(wall->LightPosition.z, 5, 1e-5);
}

// ---------------------------------------------------------------------------------------------
// Footprints

namespace {

// The area left of a 4 x 3 wall rectangle after the box footprints cut into it.
double CutArea(const TMat4d& objectPlacement, const TMat4d& surfacePlacement, const TBox3d& box) {
    TOwned<TBoxObject> surface{TBaseObject::New<TBoxObject>(nullptr)};
    surface->SetLocalMatrix(surfacePlacement);
    TOwned<TBoxObject> obj{TBaseObject::New<TBoxObject>(nullptr)};
    obj->Box = box;
    // Needed for a cut at all: an object without it leaves the parameters unhandled.
    obj->CutsTiles = 1;
    obj->SetLocalMatrix(objectPlacement);
    TOwned<geometry::TContours> wall{
        geometry::TContours::CreateRectangleFromBox(nullptr, {{0, 0, 0}, {4, 3, 0}})};
    TGetAffectingObjectsParams params;
    params.Surface = surface.get();
    params.Contours = wall.get();
    // The wall is flat, so the bounds get a depth of 1 on both sides to let a box that straddles
    // the wall count as touching it.
    params.Bounds = {{0, 0, -1}, {4, 3, 1}};
    obj->AddFootprint(&params);
    EXPECT_TRUE(params.Handled);
    // The footprint was cut into the wall's contours in place, so the result is read from the wall
    // itself: 4 x 3 = 12 when nothing is cut, 11.5 after a box outline of 1 x 0.5.
    return wall->ContoursTotalArea();
}

} // namespace

TEST(SceneFootprint, BoxCutsItsOutlineUnderRotatingAndMirroringFrames) {
    const TBox3d box{{-0.5, -0.25, -0.2}, {0.5, 0.25, 0.2}}; // 1 x 0.5 in the wall's plane
    // Placed straight in the wall's frame.
    EXPECT_NEAR(CutArea(Mat4dMakeTranslation({2, 1.5, 0}), IdentityMat4d, box), 12 - 0.5, 1e-6);
    // A surface turned about its normal and moved: the object's placement follows it.
    const TMat4d surface = Mat4dMultiply(Mat4dMakeRotationZ(0.6), Mat4dMakeTranslation({3, -1, 2}));
    // Placed first within the wall's frame and then carried along by the surface, so relative to
    // the wall the box is still at (2, 1.5, 0) and has to cut the same area.
    const TMat4d onSurface = Mat4dMultiply(Mat4dMakeTranslation({2, 1.5, 0}), surface);
    EXPECT_NEAR(CutArea(onSurface, surface, box), 12 - 0.5, 1e-6);
    // A mirroring surface frame (x flipped): the same outline still cuts.
    const TMat4d mirror = Mat4dMakeScale({-1, 1, 1});
    EXPECT_NEAR(CutArea(Mat4dMultiply(Mat4dMakeTranslation({2, 1.5, 0}), mirror), mirror, box), 12 - 0.5,
                1e-6);
    // A box turned by 90 degrees in the wall's plane.
    EXPECT_NEAR(CutArea(Mat4dMultiply(Mat4dMakeRotationZ(pi / 2), Mat4dMakeTranslation({1, 1, 0})),
                        IdentityMat4d, box),
                12 - 0.5, 1e-6);
}

TEST(SceneFootprint, NothingWhenMovingOrOutsideOrNotCutting) {
    TOwned<TBoxObject> surface{TBaseObject::New<TBoxObject>(nullptr)};
    TOwned<TBoxObject> obj{TBaseObject::New<TBoxObject>(nullptr)};
    TOwned<geometry::TContours> wall{
        geometry::TContours::CreateRectangleFromBox(nullptr, {{0, 0, 0}, {4, 3, 0}})};
    TGetAffectingObjectsParams params;
    params.Surface = surface.get();
    params.Contours = wall.get();
    params.Bounds = {{0, 0, -1}, {4, 3, 1}};
    // Inside the wall, so the first two attempts can fail only for the reason each one sets up: no
    // cutting, then moving.
    obj->Position->SetPoint({2, 1.5, 0});
    obj->AddFootprint(&params); // does not cut tiles
    EXPECT_FALSE(params.Handled);
    obj->CutsTiles = 1;
    obj->Moving = 1;
    obj->AddFootprint(&params);
    EXPECT_FALSE(params.Handled);
    obj->Moving = 0;
    // Far outside the wall, which ends at x = 4; with cutting on and the move over, only the place
    // can rule the object out.
    obj->Position->SetPoint({20, 1.5, 0});
    obj->AddFootprint(&params);
    EXPECT_FALSE(params.Handled);
    EXPECT_NEAR(wall->ContoursTotalArea(), 12, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Undo and redo through the journal

namespace {

// Sets up a change monitor over a small project. The pointers are raw, so TearDown has to free
// both objects.
struct JournalFixture : ::testing::Test {
    TChangeMonitor* monitor = nullptr;
    TBoxObject* project = nullptr;
    void SetUp() override {
        RegisterTestClasses();
        project = TBaseObject::CreateWithID<TBoxObject>(nullptr, 500);
        project->HasBox = false;
        monitor = TBaseObject::New<TChangeMonitor>(nullptr);
        monitor->Root = project;
        // Made current last, so the creation of the project itself is not reported to the monitor.
        SetCurrentJournal(monitor);
    }
    void TearDown() override {
        // Detached before anything is freed; otherwise freeing the project would report to a
        // monitor that is already gone.
        SetCurrentJournal(nullptr);
        FreeAndNil(monitor);
        FreeAndNil(project);
    }
    TBoxObject* Item(TBaseSceneObject* parent, int i) {
        // The cast is unchecked and relies on these trees holding nothing but TBoxObject. The
        // child list must exist and reach beyond i, which is why the tests assert the count first.
        return static_cast<TBoxObject*>(parent->ChildList->Items[i]);
    }
};

} // namespace

TEST_F(JournalFixture, UndoAndRedoOfAMove) {
    TBoxObject* a = AddChildNamed(project, "a");
    TBoxObject* b = AddChildNamed(a, "b");
    // Closes the creations into a step of their own, so the first undo takes back the move and
    // leaves a and b in place.
    monitor->CommitStep(1);
    // Fills the cache of the child, so that both the move and its undo have to invalidate it.
    b->AbsoluteMatrix();

    a->Position->SetPoint({1, 2, 3});
    monitor->CommitStep(3);
    EXPECT_NEAR(b->AbsoluteMatrix()[3].x, 1, 1e-12);

    ASSERT_TRUE(monitor->Undo());
    ASSERT_EQ(project->ChildList->Count, 1);
    // Undo must restore the object in place: the checks below go on using the pointers a and b.
    ASSERT_EQ(Item(project, 0), a);
    ExpectNear(a->Position->GetValue(), {0, 0, 0});
    EXPECT_TRUE(Mat4dEquals(a->Local, IdentityMat4d));
    EXPECT_TRUE(Mat4dEquals(b->AbsoluteMatrix(), IdentityMat4d));

    ASSERT_TRUE(monitor->Redo());
    ExpectNear(a->Position->GetValue(), {1, 2, 3});
    ExpectNear(Row(a->Local, 3), {1, 2, 3});
    EXPECT_NEAR(b->AbsoluteMatrix()[3].z, 3, 1e-12);
}

TEST_F(JournalFixture, UndoAndRedoOfAReparent) {
    TBoxObject* a = AddChildNamed(project, "a");
    TBoxObject* b = AddChildNamed(project, "b");
    TBoxObject* c = AddChildNamed(project, "c");
    // Gives the two parents different frames, so a's absolute x tells where it hangs: 0 under the
    // project, 5 under b. Reparenting keeps the local matrix, hence the jump.
    b->Position->SetPoint({5, 0, 0});
    monitor->CommitStep(1);

    ASSERT_TRUE(a->ReparentTo(b));
    monitor->CommitStep(2);
    EXPECT_NEAR(a->AbsoluteMatrix()[3].x, 5, 1e-12);

    ASSERT_TRUE(monitor->Undo());
    ASSERT_EQ(project->ChildList->Count, 3);
    // The object returns to its old index 0, not to the end of the list.
    EXPECT_EQ(Item(project, 0), a);
    EXPECT_EQ(Item(project, 1), b);
    EXPECT_EQ(Item(project, 2), c);
    EXPECT_EQ(a->Parent, project);
    EXPECT_EQ(a->Owner, project->ChildList);
    // The list made for the move may stay behind, as long as it is empty.
    EXPECT_TRUE(!b->ChildList || b->ChildList->Count == 0);
    EXPECT_NEAR(a->AbsoluteMatrix()[3].x, 0, 1e-12);

    ASSERT_TRUE(monitor->Redo());
    ASSERT_EQ(project->ChildList->Count, 2);
    EXPECT_EQ(Item(project, 0), b);
    ASSERT_TRUE(b->ChildList);
    ASSERT_EQ(b->ChildList->Count, 1);
    EXPECT_EQ(Item(b, 0), a);
    EXPECT_EQ(a->Parent, b);
    EXPECT_NEAR(a->AbsoluteMatrix()[3].x, 5, 1e-12);
}

TEST_F(JournalFixture, UndoOfACreationAndOfADeletion) {
    TBoxObject* a = AddChildNamed(project, "a");
    a->Deletable = true;
    monitor->CommitStep(1);
    // Copied now, because a is not used again after the deletion: the restored object is found
    // through the list and recognised by its name and ID.
    const std::uint32_t id = a->ID;

    AddChildNamed(project, "new");
    monitor->CommitStep(2);
    ASSERT_TRUE(monitor->Undo());
    ASSERT_EQ(project->ChildList->Count, 1);
    EXPECT_EQ(Item(project, 0)->Name, "a");

    TCommandParamsBase params;
    project->ExecuteCommand(cmDeleteSelected, &params);
    ASSERT_EQ(project->ChildList->Count, 0);
    monitor->CommitStep(60);
    ASSERT_TRUE(monitor->Undo());
    ASSERT_EQ(project->ChildList->Count, 1);
    EXPECT_EQ(Item(project, 0)->Name, "a");
    EXPECT_EQ(Item(project, 0)->ID, id);
    EXPECT_EQ(Item(project, 0)->Parent, project);
}

namespace {

// A scene as the scene objects see it: it counts shadow invalidations and box shape requests.
class TTestScene : public TBaseObject, public IScene {
public:
    int ShadowInvalidations = 0;
    std::vector<TObject*> ShapeRequests;
    void InvalidateShadow() override { ++ShadowInvalidations; }
    TBaseObject* SceneObject() override { return this; }
    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        // The command code tells which type the parameters have, so the cast is valid only under
        // this test.
        if (code == cmUpdateBoxShape)
            ShapeRequests.push_back(static_cast<TUpdateBoxShapeParams*>(params)->Sender);
    }
};

} // namespace

TEST(SceneServices, OwningSceneAndProjectShadow) {
    RegisterTestClasses();
    TTestScene scene;
    // Declared after the scene, so it is destroyed first, while its owner still exists.
    TOwned<TBoxObject> root{TBaseObject::New<TBoxObject>(&scene)};
    TBoxObject* a = AddChildNamed(root.get(), "a");
    EXPECT_EQ(a->OwningScene(), &scene);
    a->RequestBoxShapeUpdate();
    ASSERT_EQ(scene.ShapeRequests.size(), 1u);
    EXPECT_EQ(scene.ShapeRequests[0], a);

    SetProjectScene(&scene);
    a->Position->SetPoint({1, 0, 0});
    // An edit of the position may invalidate more than once, so only a lower bound is checked; the
    // change of visibility below must count exactly once.
    EXPECT_GT(scene.ShadowInvalidations, 0);
    const int before = scene.ShadowInvalidations;
    a->SetVisible(false);
    EXPECT_EQ(scene.ShadowInvalidations, before + 1);
    // A selection changes nothing that casts or receives light.
    a->SetSelected(true);
    a->SetSelected(false);
    EXPECT_EQ(scene.ShadowInvalidations, before + 1);
    // Taken back before the local scene goes out of scope, or later edits would call a destroyed
    // object.
    SetProjectScene(nullptr);

    TOwned<TBoxObject> loose{TBaseObject::New<TBoxObject>(nullptr)};
    EXPECT_EQ(loose->OwningScene(), nullptr);
    loose->RequestBoxShapeUpdate(); // nobody to ask: nothing happens
    TVec3d point, normal;
    // The box of a spans x from 0.5 to 1.5, so x = 0.9 hits it. It was hidden above, which does
    // not keep the segment from finding it.
    EXPECT_TRUE(root->Children()->IntersectSegmentAny({0.9, 0.2, 3}, {0, 0, -1}, point, normal));
    ExpectNear(point, {0.9, 0.2, 0});
}
