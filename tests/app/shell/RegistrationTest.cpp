// The program's registration: in a fresh process, after RegisterAllClasses, a file naming every
// persistent class of every layer loads.
#include "app/shell/Registration.h"
#include "geometry/GeometryClassFileCheck.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace classfilecheck;

// Checks class registration in child processes, each reporting its result as exit code 0 or 1.
// Registration lasts as long as its process, so the threadsafe style, which runs the test binary
// anew for the child, keeps one test's registration out of the other.
TEST(RegistrationDeathTest, AFileNamingEveryClassLoadsAfterRegisterAllClasses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Every class loads but the abstract TContourSegment.
            const bool loads = LoadsOnlyAfterRegistration(GeometryAndBelowClasses(), &app::RegisterAllClasses,
                                                          1, &FreeContourSubObjects);
            std::exit(loads ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

namespace {

std::vector<std::string> UpperLayerClasses() {
    return {"TMaterialList",    "TColorMaterial",   "TMeshData", "TChildList",
            "TBaseObjectsList", "TBaseSceneObject", "TDB",       "TPrice",
            "TDBRecord",        "TDBField"};
}

bool UpperLayersLoad() {
    const std::vector<std::string> names = UpperLayerClasses();
    // This load has to come before RegisterAllClasses: it shows that none of the names loads
    // unregistered.
    const bool before = LoadFileNaming(names).empty();
    app::RegisterAllClasses();
    const std::vector<std::string> made = LoadFileNaming(names);
    // The size check rejects a list shortened by Creatable: nine objects from the ten names would
    // fail even if both lists agreed.
    return before && AllRegistered(names) && made == Creatable(names) && made.size() == names.size();
}

} // namespace

TEST(RegistrationDeathTest, TheUpperLayersClassesLoadAfterRegisterAllClasses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT({ std::exit(UpperLayersLoad() ? 0 : 1); }, ::testing::ExitedWithCode(0), "");
}
