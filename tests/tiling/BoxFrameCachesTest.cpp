// A box whose alignment matrix changes (a load, an undo or redo of a turn of the box) hands its
// walls, caps and everything below them a frame whose matrix and inverse agree: the box's child
// frame is made again with its inverse.
#include "TilingTestSupport.h"

#include "foundation/VectorMath.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// Every object of the branch (caches filled) whose absolute matrix and inverse disagree, and how
// many objects the branch has.
std::string Disagreeing(scene::TBaseSceneObject* root, std::size_t* count = nullptr) {
    std::vector<scene::TBaseSceneObject*> branch;
    CollectBranch(root, branch);
    if (count) *count = branch.size();
    std::string found;
    for (scene::TBaseSceneObject* o : branch) {
        const TMat4d product = Mat4dMultiply(o->AbsoluteMatrix(), o->InverseAbsoluteMatrix());
        double worst = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::fabs(product[r][c] - (r == c ? 1.0 : 0.0)));
        if (worst > 1e-9) found += o->ClassName() + " off by " + std::to_string(worst) + "; ";
    }
    return found;
}

class BoxFrameCaches : public ::testing::Test {
protected:
    void SetUp() override { RegisterRoomModelClasses(); }
    TProjectScene Project;
};

TEST_F(BoxFrameCaches, ANewAlignmentMatrixKeepsEveryMatrixBelowTheBoxWithItsInverse) {
    auto* room = Project.Root()->AddNew<TRoom>();
    room->SetSeenFromInside(true);
    ASSERT_TRUE(room->SetBoxShapeClass(&ClassOf<TRectBoxShape>()));
    room->Position->SetPoint({0.5, 0.25, 0});
    Project.Commit(1);
    std::size_t objects = 0;
    ASSERT_EQ(Disagreeing(room, &objects), "");
    ASSERT_GE(objects, 5u) << "the room, its walls and caps";

    // The box turned as a load or a replay of the journal sets it: the alignment matrix alone.
    for (double turn : {0.5, 1.25, 0.0}) {
        room->SetAlignmentMatrix(Mat4dMakeRotationY(turn));
        EXPECT_EQ(Disagreeing(room), "") << "turned by " << turn;
        // And the walls moved with the box: a wall's origin in the world is its place in the box's
        // child frame taken through that frame.
        for (int i = 0; i < room->Planes->Count; ++i) {
            TSimpleBoxPlane* plane = room->Planes->Plane(i);
            const TMat4d& absolute = plane->AbsoluteMatrix();
            const TVec3d world{absolute[3].x, absolute[3].y, absolute[3].z};
            const TVec3d expected =
                Vec3dTransformPoint(plane->Position->GetValue(), room->ChildFrameMatrix());
            ASSERT_NE(room->PlanMatrix, nullptr);
            const TMat4d parentFrame = room->Parent ? room->Parent->ChildFrameMatrix() : IdentityMat4d;
            const TVec3d fresh = Vec3dTransformPoint(
                plane->Position->GetValue(),
                Mat4dMultiply(Mat4dMultiply(*room->PlanMatrix, room->LocalMatrix()), parentFrame));
            EXPECT_NEAR(Vec3dLength(Vec3dSub(world, expected)), 0, 1e-9) << "wall " << i;
            EXPECT_NEAR(Vec3dLength(Vec3dSub(world, fresh)), 0, 1e-9)
                << "wall " << i << " turned by " << turn;
        }
    }
}

TEST_F(BoxFrameCaches, UndoAndRedoOfATurnOfTheRoomKeepEveryMatrixBelowItWithItsInverse) {
    auto* room = Project.Root()->AddNew<TRoom>();
    room->SetSeenFromInside(true);
    ASSERT_TRUE(room->SetBoxShapeClass(&ClassOf<TRectBoxShape>()));
    Project.Commit(1);
    ASSERT_EQ(Disagreeing(room), "");
    const TMat4d before = room->Planes->Plane(0)->AbsoluteMatrix();
    room->AlignmentRotation->SetPoint({0, 0.75, 0});
    Project.Commit(scene::cmSetAlignmentRotation);
    ASSERT_EQ(Disagreeing(room), "");
    const TMat4d turned = room->Planes->Plane(0)->AbsoluteMatrix();
    ASSERT_FALSE(Mat4dEquals(turned, before));

    ASSERT_TRUE(Project.Journal->Undo());
    auto* undone = dynamic_cast<TRoom*>(Project.Root()->Items[0]);
    ASSERT_NE(undone, nullptr);
    EXPECT_EQ(Disagreeing(undone), "");
    EXPECT_TRUE(Mat4dEquals(undone->Planes->Plane(0)->AbsoluteMatrix(), before));
    ASSERT_TRUE(Project.Journal->Redo());
    auto* redone = dynamic_cast<TRoom*>(Project.Root()->Items[0]);
    ASSERT_NE(redone, nullptr);
    EXPECT_EQ(Disagreeing(redone), "");
    const TMat4d again = redone->Planes->Plane(0)->AbsoluteMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(again[r][c], turned[r][c], 1e-9);
}

} // namespace
