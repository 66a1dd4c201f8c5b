// The foundation's registration routine: in a fresh process, a file naming every foundation class
// loads after it, and nothing of it loads before.
#include "foundation/Registration.h"
#include "foundation/ClassFileCheck.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace classfilecheck;

namespace {

const std::vector<std::string> kFoundationClasses = FoundationClasses();

bool Report(const std::vector<std::string>& made, const std::vector<std::string>& expected) {
    if (made == expected) return true;
    std::fprintf(stderr, "made %zu of %zu classes\n", made.size(), expected.size());
    for (const std::string& name : made)
        std::fprintf(stderr, "  %s\n", name.c_str());
    return false;
}

} // namespace

TEST(RegistrationDeathTest, AFileNamingEveryFoundationClassLoadsInAFreshProcess) {
    // "threadsafe" runs the statement in a fresh run of this program: nothing is registered yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = LoadFileNaming(kFoundationClasses).empty();
            foundation::RegisterFoundationClasses();
            foundation::RegisterFoundationClasses(); // harmless
            const bool after = Report(LoadFileNaming(kFoundationClasses), kFoundationClasses);
            std::exit(before && after ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
