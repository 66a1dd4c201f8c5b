// The seeds of the room box fuzz target: written from the fuzz target's own scene (run with
// VALTIRO_WRITE_FUZZ_SEEDS=1 to write them again) and read back as a project would be.
#include "fuzz/RoomBoxFuzzTree.h"

#include "common/FuzzSeeds.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace foundation;
using namespace tiling;

const std::string Corpus = std::string(VALTIRO_SOURCE_DIR) + "/fuzz/corpus/tiling_roombox/";

// With writeAll false the same scene is saved twice. The first save goes to a stream nobody reads
// and only sets the state that the second, partial save measures changes against. The bytes
// returned then hold the edits made in between, not the whole scene.
std::vector<std::uint8_t> SceneBytes(std::int32_t compression, bool writeAll) {
    TOwned<scene::TScene> s = roomboxfuzz::MakeScene();
    if (!writeAll) {
        // Only what changed since the last save: one wall's height and the room's caps.
        TMemoryStream discard;
        SaveClusterFile(discard, s.get(), ckProgramData, ctProject, compression, true);
        auto* room = dynamic_cast<TSimpleBox*>(s->Root->ChildList->SceneItem(0));
        room->Planes->Plane(2)->WallHeight->SetValue(2.0);
        room->SetCaps(cmFloorWanted);
    }
    TMemoryStream out;
    SaveClusterFile(out, s.get(), ckProgramData, ctProject, compression, writeAll);
    return out.Bytes();
}

TEST(RoomBoxFuzzSeeds, SeedsReadBack) {
    struct TSeed {
        const char* Name;
        std::int32_t Compression;
        bool WriteAll;
    };
    const TSeed seeds[] = {
        {"room.qdp", ccStored, true}, {"room-zlib.qdp", ccZlib, true}, {"room-changes.qdp", ccStored, false}};
    const bool write = testsupport::WriteFuzzSeeds();
    for (const TSeed& seed : seeds) {
        SCOPED_TRACE(seed.Name);
        const std::string path = Corpus + seed.Name;
        if (write) testsupport::WriteSeedFile(path, SceneBytes(seed.Compression, seed.WriteAll));
        TMemoryStream stream;
        ASSERT_TRUE(testsupport::ReadSeedFile(path, stream));
        // The seed is loaded over a freshly made scene, not an empty one. The partial seed carries
        // just its edits, so the room and its walls must already be there for them to land on.
        TOwned<scene::TScene> loaded = roomboxfuzz::MakeScene();
        ASSERT_EQ(LoadClusterFile(stream, loaded.get(), 0, ctProject), clrOK);
        auto* room = dynamic_cast<TSimpleBox*>(loaded->Root->ChildList->SceneItem(0));
        ASSERT_NE(room, nullptr);
        ASSERT_EQ(room->Planes->Count, 5);
        EXPECT_DOUBLE_EQ(room->Planes->Plane(1)->WallHeight->Value, 1.8);
        // SceneBytes drops the ceiling cap before the partial save, so that seed must remove the
        // ceiling the fresh scene came with, while the full seeds keep it. Wall 1, checked above,
        // is not the wall that was edited (that is wall 2) and reads 1.8 from each seed.
        EXPECT_EQ(room->CeilingCap != nullptr, seed.WriteAll);
        ASSERT_NE(room->Shape, nullptr);
        EXPECT_EQ(room->Shape->ClassName(), "TSkewBoxShape");
        auto* cd = dynamic_cast<TBoxShapeLockedParameter*>(room->Shape->Parameter(TSkewBoxShape::pCD));
        ASSERT_NE(cd, nullptr);
        EXPECT_EQ(cd->Locked, 1);
    }
}

} // namespace
