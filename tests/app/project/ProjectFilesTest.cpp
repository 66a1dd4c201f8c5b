// The header check of project files against what the cluster loader answers for the same bytes, and
// the next free snapshot name.
#include "app/project/ProjectFiles.h"

#include "app/project/ProjectHistory.h"
#include "foundation/ClusterFormat.h"
#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "foundation/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using foundation::TBaseObject;

// Gives the bytes of one whole project file whose history already carries events. Each whole-file
// save adds an event to the history object itself, so the four saves into "earlier" are made only
// for that effect and their bytes are dropped; the returned file is the fifth save alone.
std::string ProjectBytes(std::int32_t compression) {
    foundation::TOwned<app::TProjectHistory> history(TBaseObject::New<app::TProjectHistory>(nullptr));
    foundation::TMemoryStream earlier; // four earlier saves: five events, a body of several clusters
    for (int i = 0; i < 4; ++i)
        foundation::SaveClusterFile(earlier, history.get(), app::ProjectFileKind, app::ProjectContentType,
                                    compression, true);
    foundation::TMemoryStream last;
    foundation::SaveClusterFile(last, history.get(), app::ProjectFileKind, app::ProjectContentType,
                                compression, true);
    return std::string(reinterpret_cast<const char*>(last.Memory()), last.Bytes().size());
}

// Copies the bytes into a stream of its own and rewinds it, because both the check and the loader
// start reading at the magic bytes.
foundation::TMemoryStream StreamOf(const std::string& bytes) {
    foundation::TMemoryStream s;
    s.Assign(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    s.SetPosition(0);
    return s;
}

// Overwrites four bytes in place, low byte first. The offset counts from the start of the file, so
// a header field lies 3 further on than its offset in the header; the caller keeps offset + 4
// within the string.
void PutInt(std::string& bytes, int offset, std::int32_t value) {
    foundation::PutLE32(reinterpret_cast<std::uint8_t*>(bytes.data() + offset),
                        static_cast<std::uint32_t>(value));
}

TEST(ProjectFiles, TheHeaderCheckAnswersWhatTheLoaderWould) {
    for (std::int32_t compression : {0, 1}) {
        SCOPED_TRACE(compression);
        const std::string good = ProjectBytes(compression);
        // Offsets in the header after the 3 magic bytes: Version 0, Kind 4, BodySize 8,
        // Compression 12, ContentType 16.
        struct Case {
            const char* name;
            std::function<void(std::string&)> change;
            // The one answer that both the check and the loader must give. Kind, for example, is
            // at 4 in the header and so at 3 + 4 = 7 in the file. Cutting to 20 bytes ends inside
            // ContentType, which begins at 19; "body cut" leaves the header whole, so the answer
            // -1 has to come from the missing end of the stream.
            int expected;
        } cases[] = {
            {"good", [](std::string&) {}, 0},
            {"empty", [](std::string& b) { b.clear(); }, -1},
            {"not a cluster file", [](std::string& b) { b[0] = 'Q'; }, 1},
            {"newer", [](std::string& b) { PutInt(b, 3, 11); }, 2},
            {"wrong kind", [](std::string& b) { PutInt(b, 7, 98); }, 3},
            {"wrong content type", [](std::string& b) { PutInt(b, 19, 6); }, 4},
            {"compression", [](std::string& b) { PutInt(b, 15, 7); }, 5},
            {"header cut", [](std::string& b) { b.resize(20); }, -1},
            {"body cut", [](std::string& b) { b.resize(b.size() - 10); }, -1},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Every case changes a fresh copy, so that no damage carries over from the case
            // before.
            std::string bytes = good;
            c.change(bytes);
            foundation::TMemoryStream stream = StreamOf(bytes);
            EXPECT_EQ(app::CheckProjectFileHeader(stream), c.expected);
            // The check must put the stream back at its start: the loader below reads the same
            // stream without rewinding it.
            EXPECT_EQ(stream.Position(), 0);
            foundation::TOwned<app::TProjectHistory> target(TBaseObject::New<app::TProjectHistory>(nullptr));
            EXPECT_EQ(foundation::LoadClusterFile(stream, target.get(), app::ProjectFileKind,
                                                  app::ProjectContentType),
                      c.expected);
        }
    }
}

TEST(ProjectFiles, TheNextSnapshotName) {
    TempFolder temp;
    // Looks into the folder anew at each call, so every answer reflects the files written up to
    // then.
    auto next = [&] { return app::NextSnapshotFileName(temp.path, "snp", ".jpg").filename().string(); };
    EXPECT_EQ(next(), "snp001.jpg");
    // A folder that does not exist counts as an empty one.
    EXPECT_EQ(app::NextSnapshotFileName(temp.path / "missing", "snp", ".jpg").filename(), "snp001.jpg");
    WriteWholeFile(temp.path / "snp001.jpg", "");
    WriteWholeFile(temp.path / "snp007.jpg", "");
    WriteWholeFile(temp.path / "snp050.png", ""); // another extension
    WriteWholeFile(temp.path / "pic099.jpg", ""); // another prefix
    std::filesystem::create_directory(temp.path / "snp080.jpg");
    // The highest number in use plus one, 7 + 1, and not the first gap, which would be 2. The
    // directory numbered 80 does not count.
    EXPECT_EQ(next(), "snp008.jpg");
    WriteWholeFile(temp.path / "snp009.jpg", "");
    WriteWholeFile(temp.path / "snpx.jpg", "");
    WriteWholeFile(temp.path / "SNP 004 .JPG", "");
    // 9 + 1: a name without a number changes nothing, and the loosely written 004 is below the
    // highest in any case.
    EXPECT_EQ(next(), "snp010.jpg");
    WriteWholeFile(temp.path / "snp1234.jpg", "");
    // Three digits are the least width, not a limit: 1234 is counted whole and followed by 1235.
    EXPECT_EQ(next(), "snp1235.jpg");
    EXPECT_EQ(app::NextSnapshotFileName(temp.path, "snp", ".jpg").parent_path(), temp.path);
}

} // namespace
