// The project's part classes: fixed IDs as they start tracking, the scene's own root, and their
// registration by name.
#include "app/project/ProjectParts.h"

#include "app/shell/Registration.h"
#include "foundation/ClassRegistry.h"

#include <gtest/gtest.h>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;

// Each part is made through its registry entry alone, with null passed to Create, so the ID and
// both flags must come from the class itself and not from a project that takes the part in.
TEST(ProjectParts, EachPartHasItsFixedIDAndIsMadeByName) {
    app::RegisterAllClasses();
    struct Case {
        const char* name;
        std::uint32_t id;
    } cases[] = {{"TProjectMaterials", 20}, {"TProjectScene", 30}, {"TProjectSceneRoot", 110}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const foundation::TBaseClass* cls = foundation::BaseClassRegistry().TryFind(c.name);
        ASSERT_NE(cls, nullptr);
        TOwned<TBaseObject> part(cls->Create(nullptr));
        EXPECT_EQ(part->ID, c.id);
        EXPECT_TRUE(part->FixedID);
        EXPECT_TRUE(part->Tracked);
        EXPECT_EQ(part->ClassName(), c.name);
    }
    app::RegisterAllClasses(); // again: nothing
}

TEST(ProjectParts, TheProjectSceneMakesTheProjectRoot) {
    TOwned<app::TProjectScene> scene(TBaseObject::New<app::TProjectScene>(nullptr));
    // A null Root also casts to null, so this stops the test before the lines below use the
    // pointer.
    ASSERT_NE(dynamic_cast<app::TProjectSceneRoot*>(scene->Root), nullptr);
    EXPECT_EQ(scene->Root->ID, app::ProjectSceneRootID);
    // The scene's lookup must give the very object it holds as Root, not another with the same ID.
    EXPECT_EQ(scene->FindByID(app::ProjectSceneRootID), scene->Root);
}

} // namespace
