// A project whose body is compressed in several pieces: its file holds one zlib stream that zlib's
// own inflate reads whole, about as long as one compression call makes it, and the program opens it
// to the same tree.
#include "RealProjectFixture.h"

#include "app/project/Project.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/ZlibPieces.h"
#include "scene/ChildList.h"
#include "scene/GeometryObjects.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

class ProjectLargeSaveTest : public apptest::RealProjectTest {
protected:
    scene::TChildList* Root() { return project->SceneObj->Root->Children(); }

    // The tree as text: the numbered dump and every scene object's name and place.
    std::string TreeText() {
        std::string text = apptest::NumberedDump(project, [](const std::string& line) {
            return line.find("TAlignedOffset (") != std::string::npos;
        });
        for (int i = 0; i < Root()->Count; ++i)
            if (scene::TBaseSceneObject* obj = Root()->SceneItem(i))
                text += obj->Name + " " + std::to_string(obj->Local[3].x) + "," +
                        std::to_string(obj->Local[3].z) + "\n";
        return text;
    }
    std::size_t StoredBodySize() {
        foundation::TMemoryStream stored;
        foundation::SaveClusterFile(stored, project, 99, 5, foundation::ccStored, true);
        return static_cast<std::size_t>(stored.Size()) - foundation::ClusterPartStartSize;
    }
};

TEST_F(ProjectLargeSaveTest, ABodyOfManyPiecesIsOneZlibStreamThatOpensToTheSameTree) {
    // Boxes until the body is more than two pieces long.
    int boxes = 0;
    while (StoredBodySize() < foundation::ZlibPieceSize * 2 + 100000)
        for (int i = 0; i < 500; ++i, ++boxes) {
            auto* box = Root()->AddNew<scene::TCube>();
            box->SetName("Box " + std::to_string(boxes));
            box->Local[3] = {0.01 * boxes, 0.25, -0.02 * (boxes % 97), 1.0};
        }
    Journal()->CommitStep(1);
    const std::string file = (temp.path / "large.qdp").string();
    ASSERT_TRUE(project->SaveToFile(file));
    const std::string before = TreeText();
    const int count = Root()->Count;

    const std::string bytes = ReadWholeFile(file);
    ASSERT_GT(bytes.size(), static_cast<std::size_t>(foundation::ClusterPartStartSize));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const foundation::TClusterHeader header = foundation::TClusterHeader::Decode(data + 3);
    ASSERT_EQ(header.Compression, foundation::ccZlib);
    ASSERT_GT(static_cast<std::size_t>(header.BodySize), foundation::ZlibPieceSize * 2);
    EXPECT_EQ(header.EndPosition, bytes.size());

    // zlib's inflate: one stream to the end of the file, the body's length, its check right.
    const std::uint8_t* packed = data + foundation::ClusterPartStartSize;
    const std::size_t packedSize = bytes.size() - foundation::ClusterPartStartSize;
    std::vector<std::uint8_t> body(static_cast<std::size_t>(header.BodySize) + 1);
    z_stream z{};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = static_cast<uInt>(packedSize);
    z.next_out = body.data();
    z.avail_out = static_cast<uInt>(body.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u);
    EXPECT_EQ(z.total_out, static_cast<uLong>(header.BodySize));
    inflateEnd(&z);
    body.resize(static_cast<std::size_t>(header.BodySize));
    // libdeflate: the same body.
    std::vector<std::uint8_t> again;
    ASSERT_TRUE(foundation::InflateZlibBody(packed, packedSize, body.size(), again));
    EXPECT_TRUE(again == body);
    // About the length one call gives.
    const std::size_t whole = foundation::CompressZlibBody(body.data(), body.size()).size();
    EXPECT_LE(packedSize, whole + whole / 50);

    // Opened into a project made new: the same tree.
    project->Clear();
    ASSERT_NE(TreeText(), before);
    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_EQ(TreeText(), before);
    EXPECT_EQ(Root()->Count, count);
}

} // namespace
