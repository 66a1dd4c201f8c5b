// The room box fuzz target's seed with proxy caps and a sloped plane (run with
// VALTIRO_WRITE_FUZZ_SEEDS=1 to write it again), read back into a new scene as a project is opened.
#include "fuzz/RoomBoxFuzzTree.h"

#include "common/FuzzSeeds.h"

#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "tiling/ProxyCaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace foundation;
using namespace tiling;

// A null list entry is passed over before its Kind is read. The list itself is used untested, so
// the box must already have its ProxyCaps.
int CountKind(TSimpleBox* box, std::uint8_t kind) {
    int n = 0;
    for (int i = 0; i < box->ProxyCaps->Count; ++i)
        if (TSimpleBoxProxyCap* cap = proxycaps::Item(box->ProxyCaps, i); cap && cap->Kind == kind) ++n;
    return n;
}

TEST(RoomBoxFuzzSeeds, ProxyCapSeedReadsBack) {
    const std::string path =
        std::string(VALTIRO_SOURCE_DIR) + "/fuzz/corpus/tiling_roombox/room-proxycaps.qdp";
    // Writing comes before reading, so a run that renews the seed goes on to check the very file
    // it has just written.
    if (testsupport::WriteFuzzSeeds()) {
        TOwned<scene::TScene> s = roomboxfuzz::MakeScene();
        auto* room = dynamic_cast<TSimpleBox*>(s->Root->ChildList->SceneItem(0));
        ASSERT_NE(room, nullptr);
        room->InvalidateProxyCaps();
        room->RebuildProxyCaps();
        // Stops the test before the file is overwritten if the rebuilt room has no slope, since
        // the read below counts on one.
        ASSERT_EQ(CountKind(room, pkSlope), 1);
        TMemoryStream out;
        SaveClusterFile(out, s.get(), ckProgramData, ctProject, ccStored, true);
        testsupport::WriteSeedFile(path, out.Bytes());
    }
    RegisterTilingClasses();
    TMemoryStream stream;
    ASSERT_TRUE(testsupport::ReadSeedFile(path, stream));
    TOwned<scene::TScene> loaded{TBaseObject::CreateWithID<scene::TScene>(nullptr, 400)};
    ASSERT_EQ(LoadClusterFile(stream, loaded.get(), 0, ctProject), clrOK);
    // SceneItem(0) below needs at least one child of the root.
    ASSERT_GE(loaded->Root->Children()->Count, 1);
    auto* room = dynamic_cast<TSimpleBox*>(loaded->Root->ChildList->SceneItem(0));
    ASSERT_NE(room, nullptr);
    // The counts are taken from the caps as loaded, with no rebuild in between: 5 walls, 1
    // ceiling, 1 floor and 1 slope.
    EXPECT_EQ(CountKind(room, pkWall), 5);
    EXPECT_EQ(CountKind(room, pkCeiling), 1);
    EXPECT_EQ(CountKind(room, pkFloor), 1);
    EXPECT_EQ(CountKind(room, pkSlope), 1);
}

} // namespace
