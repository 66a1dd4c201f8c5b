// The scene seeds of the scene record fuzz target: written from the fuzz target's own scene (run
// with VALTIRO_WRITE_FUZZ_SEEDS=1 to write them again) and read back as a project would be.
#include "fuzz/SceneFuzzTree.h"

#include "common/FuzzSeeds.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/FileStreams.h"
#include "foundation/Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace foundation;
using namespace scene;

const std::string Corpus = std::string(VALTIRO_SOURCE_DIR) + "/fuzz/corpus/scene_records/";

std::vector<std::uint8_t> SceneBytes(std::int32_t compression, bool writeAll) {
    TOwned<TScene> s = scenefuzz::MakeScene();
    if (!writeAll) {
        // Only what changed since the last save: the scene, the box and one camera.
        s->Root->ResetCaches();
        TMemoryStream discard;
        SaveClusterFile(discard, s.get(), ckProgramData, ctProject, compression, true);
        auto* box = s->Root->ChildList->SceneItem(0)->ChildList->SceneItem(0);
        box->Position->SetPoint({0.3, 0.4, 0.5});
        s->SetActiveCamera(s->Root->ChildList->SceneItem(3));
    }
    TMemoryStream out;
    SaveClusterFile(out, s.get(), ckProgramData, ctProject, compression, writeAll);
    return out.Bytes();
}

TEST(SceneFuzzSeeds, SeedsReadBack) {
    struct TSeed {
        const char* Name;
        std::int32_t Compression;
        bool WriteAll;
    };
    const TSeed seeds[] = {
        {"scene.qdp", ccStored, true}, {"scene-zlib.qdp", 1, true}, {"scene-changes.qdp", ccStored, false}};
    const bool write = testsupport::WriteFuzzSeeds();
    for (const TSeed& seed : seeds) {
        SCOPED_TRACE(seed.Name);
        const std::string path = Corpus + seed.Name;
        if (write) testsupport::WriteSeedFile(path, SceneBytes(seed.Compression, seed.WriteAll));
        TMemoryStream stream;
        ASSERT_TRUE(testsupport::ReadSeedFile(path, stream));
        TOwned<TScene> loaded = scenefuzz::MakeScene();
        ASSERT_EQ(LoadClusterFile(stream, loaded.get(), 0, ctProject), clrOK);
        ASSERT_NE(loaded->ActiveCamera, nullptr);
        EXPECT_EQ(loaded->ActiveCamera->Name, seed.WriteAll ? "view" : "side");
    }
}

} // namespace
