// The geometry layer's registration routine: in a fresh process, after it and the foundation's, a
// file naming every class of both layers loads.
#include "foundation/Registration.h"
#include "geometry/GeometryClassFileCheck.h"
#include "geometry/Registration.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace classfilecheck;

TEST(RegistrationDeathTest, AFileNamingEveryGeometryClassLoadsInAFreshProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool loads = LoadsOnlyAfterRegistration(
                GeometryAndBelowClasses(),
                [] {
                    foundation::RegisterFoundationClasses();
                    geometry::RegisterGeometryClasses();
                },
                1, &FreeContourSubObjects); // all but the abstract TContourSegment
            std::exit(loads ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
