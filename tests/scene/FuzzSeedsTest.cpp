// The scene seeds of the scene record fuzz target: written from the fuzz target's own scene (run
// with VALTIRO_WRITE_FUZZ_SEEDS=1 to write them again) and read back as a project would be.
#include "fuzz/SceneFuzzTree.h"

#include "common/FuzzSeeds.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/FileStreams.h"
#include "foundation/Streams.h"
#include "scene/Cameras.h"
#include "scene/Mirror.h"
#include "scene/Snapshots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace foundation;
using namespace scene;

// Ends with a slash because the seed's file name is appended to it as it stands.
const std::string Corpus = std::string(VALTIRO_SOURCE_DIR) + "/fuzz/corpus/scene_records/";

// Builds one of the fuzz target's scenes and returns it as the bytes of a project file. With
// writeAll false the scene is saved twice: once to settle it, then again after a few edits, so the
// returned bytes hold just those edits.
std::vector<std::uint8_t> SceneBytes(std::int32_t compression, bool writeAll, bool mirrors = false,
                                     bool snapshots = false) {
    TOwned<TScene> s = mirrors ? scenefuzz::MakeMirrorScene() : scenefuzz::MakeScene();
    // Both views are taken from the same active camera, so they differ by name alone. The order
    // front, top is what the read-back test expects.
    if (snapshots)
        for (const char* name : {"front", "top"}) {
            TCommonCamera* stored = SnapshotsOf(s.get())->AddSnapshot(s->ActiveCamera);
            stored->Name = name;
        }
    if (!writeAll) {
        // Only what changed since the last save: the scene, the box and one camera.
        s->Root->ResetCaches();
        // This full save is thrown away. It makes the present state count as saved, so that the
        // edits below are the difference the second save writes.
        TMemoryStream discard;
        SaveClusterFile(discard, s.get(), ckProgramData, ctProject, compression, true);
        auto* box = s->Root->ChildList->SceneItem(0)->ChildList->SceneItem(0);
        box->Position->SetPoint({0.3, 0.4, 0.5});
        // The camera made active here is the one named "side", by which the test tells a seed of
        // changes from a full one.
        s->SetActiveCamera(s->Root->ChildList->SceneItem(3));
        if (mirrors) {
            auto* mirror = static_cast<TMirror*>(s->Root->ChildList->SceneItem(0)->ChildList->SceneItem(1));
            // Just the x size changes, from 1.6 to 0.8. The y size stays 1.2, so a reader must get
            // it from the scene it loads into.
            mirror->SetSizeComponent(0, 0.8);
            mirror->Position->SetPoint({-0.2, 0.3, 0});
        }
    }
    TMemoryStream out;
    SaveClusterFile(out, s.get(), ckProgramData, ctProject, compression, writeAll);
    return out.Bytes();
}

// Reads the stored files, after writing them anew when asked to, and checks that each loads into a
// fresh scene of its own kind.
TEST(SceneFuzzSeeds, SeedsReadBack) {
    struct TSeed {
        const char* Name;
        std::int32_t Compression;
        bool WriteAll;
        bool Mirrors;
        bool Snapshots = false;
    };
    // The values are compression, write all, mirrors and snapshots. The rows that leave out the
    // last one get false.
    const TSeed seeds[] = {
        {"scene.qdp", ccStored, true, false},           {"scene-zlib.qdp", 1, true, false},
        {"scene-changes.qdp", ccStored, false, false},  {"mirrors.qdp", ccStored, true, true},
        {"mirrors-changes.qdp", ccStored, false, true}, {"snapshots.qdp", ccStored, true, false, true}};
    const bool write = testsupport::WriteFuzzSeeds();
    for (const TSeed& seed : seeds) {
        SCOPED_TRACE(seed.Name);
        const std::string path = Corpus + seed.Name;
        if (write)
            testsupport::WriteSeedFile(
                path, SceneBytes(seed.Compression, seed.WriteAll, seed.Mirrors, seed.Snapshots));
        TMemoryStream stream;
        ASSERT_TRUE(testsupport::ReadSeedFile(path, stream));
        // The scene must be of the kind the seed was saved from: a seed of changes names objects
        // that have to be there already, and what it leaves out keeps the fresh scene's values.
        TOwned<TScene> loaded = seed.Mirrors ? scenefuzz::MakeMirrorScene() : scenefuzz::MakeScene();
        ASSERT_EQ(LoadClusterFile(stream, loaded.get(), 0, ctProject), clrOK);
        ASSERT_NE(loaded->ActiveCamera, nullptr);
        EXPECT_EQ(loaded->ActiveCamera->Name, seed.WriteAll ? "view" : "side");
        // The stored views come back in their order, as cameras of the view.
        TSnapshots* stored = SnapshotsOf(loaded.get());
        ASSERT_NE(stored, nullptr);
        // Seeds without snapshots must still give a list, an empty one.
        ASSERT_EQ(stored->Count, seed.Snapshots ? 2 : 0);
        if (seed.Snapshots) {
            EXPECT_EQ(stored->Snapshot(0)->Name, "front");
            EXPECT_EQ(stored->Snapshot(1)->Name, "top");
            EXPECT_TRUE(stored->Snapshot(1)->IsPerspective());
            EXPECT_EQ(stored->Snapshot(1)->Frustum[fiFar], 50);
        }
        if (!seed.Mirrors) continue;
        // The mirror is the second child of the first root child, the same place SceneBytes edits
        // it in.
        auto* mirror = dynamic_cast<TMirror*>(loaded->Root->ChildList->SceneItem(0)->ChildList->SceneItem(1));
        ASSERT_NE(mirror, nullptr);
        EXPECT_EQ(mirror->Size.x, seed.WriteAll ? 1.6 : 0.8);
        EXPECT_EQ(mirror->Size.y, 1.2);
        EXPECT_EQ(mirror->CutsTiles, 1);
    }
}

} // namespace
