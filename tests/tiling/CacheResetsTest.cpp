// A move of a tiled surface reaches every area, band, row and cell below it: each of them is a
// child of the object whose lists hold it, and none keeps a matrix or light position from before.
#include "RowsTestSupport.h"

#include "scene/ChildList.h"

#include <gtest/gtest.h>

#include <vector>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

TEST(CacheResets, AMovedTiledSurfaceLeavesNoStaleMatrixOrLightBelowIt) {
    TRowsScene project;
    TTileSurface* s = project.AddSurface(6.0, 8.0);
    TInsertRowParams p;
    RowParams(p, project.SceneTile(300, 300), 0.002, PackAlignment(1, 1), true);
    s->ExecuteCommand(cmAddRow, &p);
    ASSERT_TRUE(p.Handled);
    std::vector<scene::TBaseSceneObject*> branch;
    CollectBranch(s, branch, true);
    int cells = 0;
    for (scene::TBaseSceneObject* o : branch)
        if (dynamic_cast<TRowCell*>(o)) ++cells;
    ASSERT_GE(cells, 100);

    // Every cache filled, each object's place in the surface's frame noted.
    std::vector<TMat4d> inSurface;
    for (scene::TBaseSceneObject* o : branch) {
        inSurface.push_back(Mat4dMultiply(o->AbsoluteMatrix(), s->InverseAbsoluteMatrix()));
        o->InverseAbsoluteMatrix();
        o->LightPositionValid = 1;
    }
    const TMat4d before = s->AbsoluteMatrix();
    s->Position->SetPoint({0.75, -0.5, 0.25});
    ASSERT_FALSE(Mat4dEquals(s->AbsoluteMatrix(), before));
    for (std::size_t i = 1; i < branch.size(); ++i) {
        scene::TBaseSceneObject* o = branch[i];
        EXPECT_EQ(o->CacheValid & (1u << scene::cvAbsolute), 0) << o->Name;
        EXPECT_FALSE(o->LightPositionValid) << o->Name;
        const TMat4d now = Mat4dMultiply(o->AbsoluteMatrix(), s->InverseAbsoluteMatrix());
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(now[r][c], inSurface[i][r][c], 1e-9)
                    << o->Name << " row " << r << " column " << c;
        const TMat4d identity = Mat4dMultiply(o->AbsoluteMatrix(), o->InverseAbsoluteMatrix());
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(identity[r][c], r == c ? 1.0 : 0.0, 1e-9) << o->Name;
    }
}
