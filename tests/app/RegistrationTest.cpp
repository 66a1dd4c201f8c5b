// The program's registration: in a fresh process, after RegisterAllClasses, a file naming every
// persistent class of every layer loads.
#include "app/Registration.h"
#include "foundation/ClassFileCheck.h"
#include "geometry/Contours.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace classfilecheck;

namespace {

// The spline vertex and the cluster do not free the sub-objects they make (their slopes, their
// object list); the check frees them so that the leak checker sees only what the load itself
// leaves.
void FreeSubObjects(foundation::TBaseObject* obj) {
    // The run-time class decides, so an object of neither class passes through untouched, and so
    // does a null one, because the cast of null gives null.
    if (auto* spline = dynamic_cast<geometry::TContourSplinePoint*>(obj)) {
        foundation::FreeObject(spline->StartSlope);
        foundation::FreeObject(spline->ExitSlope);
        // Cleared once their objects are freed, so whatever handles the vertex afterwards finds
        // null instead of a dangling pointer.
        spline->StartSlope = nullptr;
        spline->ExitSlope = nullptr;
    } else if (auto* cluster = dynamic_cast<geometry::TContourCluster*>(obj)) {
        foundation::FreeObject(cluster->Objects);
        cluster->Objects = nullptr;
    }
}

// Exactly one of these 35 names, the abstract TContourSegment, may be impossible to create. The
// test below counts on it: 34 creatable names plus one equal 35, so another abstract class added
// here means changing that sum.
std::vector<std::string> EveryClass() {
    return {"TVirtualFS",
            "TVirtualDirectory",
            "TVirtualFile",
            "TResourceTypesDirectory",
            "TResourcesDirectory",
            "TMemoryFile",
            "TResourceFile",
            "TStorableVirtualFile",
            "TStorableVirtualDirectory",
            "TStorableVirtualDirectoryList",
            "TContours",
            "TContour",
            "TContourPoint",
            "TContourSlope",
            "TContourStartSlope",
            "TContourExitSlope",
            "TContourSegmentCenter",
            "TContourSegmentControlPoint",
            "TIntersectPointInfoList",
            "TContourSegment",
            "TContourLineSegment",
            "TGLExContourLineSegment",
            "TContourPointBooleanInfo",
            "TContourSplinePoint",
            "TContourGeomPoint",
            "TContourPointList",
            "TSegmentList",
            "TGeomPointsList",
            "TContourCluster",
            "TContourClusters",
            "TContourSplinePointList",
            "TContourPointsGroup",
            "TGroupedContourPoints",
            "TSharedPointsList",
            "TSimpleContours"};
}

} // namespace

TEST(RegistrationDeathTest, AFileNamingEveryClassLoadsAfterRegisterAllClasses) {
    // The threadsafe style runs the test binary anew for the child. Registrations made by earlier
    // tests in this process therefore do not reach it, and the load before RegisterAllClasses
    // starts without them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code alone. The made names go to stderr to help with a
    // failure, and the empty pattern accepts them. Comparing made with creatable also checks their
    // order.
    EXPECT_EXIT(
        {
            const std::vector<std::string> names = EveryClass();
            const bool before = LoadFileNaming(names).empty();
            app::RegisterAllClasses();
            app::RegisterAllClasses(); // harmless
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

namespace {

// Unlike the list above, this one has no room for an abstract class: UpperLayersLoad wants an
// object made for each name.
std::vector<std::string> UpperLayerClasses() {
    return {"TMaterialList",    "TColorMaterial",   "TMeshData", "TChildList",
            "TBaseObjectsList", "TBaseSceneObject", "TDB",       "TPrice",
            "TDBRecord",        "TDBField"};
}

// The first load has to come before RegisterAllClasses, since it must make nothing; only then does
// the second load show that the registration made the difference.
bool UpperLayersLoad() {
    const std::vector<std::string> names = UpperLayerClasses();
    const bool before = LoadFileNaming(names).empty();
    app::RegisterAllClasses();
    const std::vector<std::string> made = LoadFileNaming(names);
    // Equality with the creatable names is not enough: nine made and nine creatable out of ten
    // would still match. The size comparison catches that.
    return before && AllRegistered(names) && made == Creatable(names) && made.size() == names.size();
}

} // namespace

TEST(RegistrationDeathTest, TheUpperLayersClassesLoadAfterRegisterAllClasses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The checks run in the child, so the bool is turned into exit code 0 or 1 for the parent to
    // read.
    EXPECT_EXIT({ std::exit(UpperLayersLoad() ? 0 : 1); }, ::testing::ExitedWithCode(0), "");
}
