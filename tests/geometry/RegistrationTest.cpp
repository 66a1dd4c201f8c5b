// The geometry layer's registration routine: in a fresh process, after it and the foundation's, a
// file naming every class of both layers loads.
#include "foundation/Registration.h"
#include "foundation/ClassFileCheck.h"
#include "geometry/Contours.h"
#include "geometry/Registration.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace classfilecheck;

namespace {

// The spline vertex and the cluster do not free the sub-objects they make (their slopes, their
// object list); the check frees them so that the leak checker sees only what the load itself
// leaves.
void FreeSubObjects(foundation::TBaseObject* obj) {
    if (auto* spline = dynamic_cast<geometry::TContourSplinePoint*>(obj)) {
        foundation::FreeObject(spline->StartSlope);
        foundation::FreeObject(spline->ExitSlope);
        spline->StartSlope = nullptr;
        spline->ExitSlope = nullptr;
    } else if (auto* cluster = dynamic_cast<geometry::TContourCluster*>(obj)) {
        foundation::FreeObject(cluster->Objects);
        cluster->Objects = nullptr;
    }
}

std::vector<std::string> GeometryAndBelow() {
    return {"TVirtualFS", "TVirtualDirectory", "TVirtualFile", "TResourceTypesDirectory",
            "TResourcesDirectory", "TMemoryFile", "TResourceFile", "TStorableVirtualFile",
            "TStorableVirtualDirectory", "TStorableVirtualDirectoryList",
            // contours
            "TContours", "TContour", "TContourPoint", "TContourSlope", "TContourStartSlope",
            "TContourExitSlope", "TContourSegmentCenter", "TContourSegmentControlPoint",
            "TIntersectPointInfoList", "TContourSegment", "TContourLineSegment", "TGLExContourLineSegment",
            "TContourPointBooleanInfo", "TContourSplinePoint", "TContourGeomPoint", "TContourPointList",
            "TSegmentList", "TGeomPointsList", "TContourCluster", "TContourClusters",
            "TContourSplinePointList", "TContourPointsGroup", "TGroupedContourPoints", "TSharedPointsList",
            "TSimpleContours"};
}

} // namespace

TEST(RegistrationDeathTest, AFileNamingEveryGeometryClassLoadsInAFreshProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::vector<std::string> names = GeometryAndBelow();
            const bool before = LoadFileNaming(names).empty();
            foundation::RegisterFoundationClasses();
            geometry::RegisterGeometryClasses();
            geometry::RegisterGeometryClasses(); // harmless
            const std::vector<std::string> made = LoadFileNaming(names, &FreeSubObjects);
            for (const std::string& name : made)
                std::fprintf(stderr, "made %s\n", name.c_str());
            const std::vector<std::string> creatable = Creatable(names);
            std::exit(before && AllRegistered(names) && creatable.size() + 1 == names.size() &&
                              made == creatable
                          ? 0
                          : 1); // all but the abstract TContourSegment
        },
        ::testing::ExitedWithCode(0), "");
}
