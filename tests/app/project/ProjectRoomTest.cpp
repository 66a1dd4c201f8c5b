// The project with the real room model: a new project's rectangular room from the program folder's
// conf.ini, its floor laid with rows of a tile of the tile set, saved and opened into a fresh project
// (the same tree, cells and GUID, the caption from the file's base name), and cleared back to one
// rectangular room; a file whose room names a class the program does not know.
#include "RealProjectFixture.h"
#include "common/RecordPatch.h"

#include "app/project/Project.h"
#include "app/project/ProjectFiles.h"
#include "app/project/ProjectHistory.h"
#include "app/project/Projects.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/Clusters.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "foundation/TextFile.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "scene/ChildList.h"
#include "services/UserActionsLog.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"

#include <QFileDialog>

#include <map>
#include <regex>
#include <sstream>

namespace {

using foundation::TBaseObject;
using foundation::TOwned;

// The project's dump with the automatic IDs numbered in the order they appear.
std::string DumpText(app::TProject* project) {
    return apptest::NumberedDump(project);
}

using apptest::Rooms;

tiling::TSimpleBoxProxyCap* FloorOf(tiling::TRoom* room) {
    const std::vector<tiling::TSimpleBoxProxyCap*> floors = apptest::Caps(room, tiling::pkFloor);
    return floors.empty() ? nullptr : floors.front();
}

// The cells laid on a surface, with the text of their places and tiles.
int Cells(tiling::TTileSurface* s, std::string* text = nullptr) {
    int count = 0;
    std::ostringstream out;
    apptest::ForEachRow(s, [&](tiling::TTileRow* row) {
        for (int c = 0; c < row->CellCount(); ++c, ++count) {
            tiling::TRowCell* cell = row->Cell(c);
            const auto p = cell->Position->GetValue();
            out << p.x << "," << p.y << "," << p.z;
            if (auto* t = dynamic_cast<tiling::TPatternRowCell*>(cell))
                out << " " << (t->Tile ? t->Tile->TileKey() : "-") << " cut=" << (t->CutContour ? 1 : 0);
            out << "\n";
        }
    });
    if (text) *text = out.str();
    return count;
}

class ProjectRoomTest : public apptest::RealProjectTest {
protected:
    void SetUp() override {
        apptest::RegisterTestClasses();
        ASSERT_EQ(foundation::BaseClassRegistry().TryFind("TRoom"), &foundation::ClassOf<tiling::TRoom>());
        SetUpProject({});
    }

    // One rectangular room of the settings' height, with its four walls, floor and ceiling.
    void ExpectDefaultRoom() {
        const std::vector<tiling::TRoom*> rooms = Rooms(project);
        ASSERT_EQ(rooms.size(), 1u);
        tiling::TRoom* room = rooms[0];
        ASSERT_NE(room->Shape, nullptr);
        EXPECT_STREQ(room->Shape->ClassName().c_str(), "TRectBoxShape");
        EXPECT_NE(dynamic_cast<tiling::TRectBoxShape*>(room->Shape), nullptr);
        EXPECT_DOUBLE_EQ(room->Height->GetValue(), 2.7);
        ASSERT_NE(room->ProxyCaps, nullptr);
        EXPECT_EQ(room->ProxyCaps->Count, 6);
        EXPECT_NE(FloorOf(room), nullptr);
    }

    // The floor of the project's room filled with rows of a 100 x 100 mm tile of the tile set.
    tiling::TSimpleBoxProxyCap* LayFloor() {
        catalogue::TTilePattern* pattern = AddTile("Mosaic", "MO-10", 100, 100);
        const std::vector<tiling::TRoom*> rooms = Rooms(project);
        tiling::TSimpleBoxProxyCap* floor = rooms.empty() ? nullptr : FloorOf(rooms[0]);
        if (!floor || !pattern) return nullptr;
        floor->Selected = 1;
        foundation::TInsertRowParams p;
        p.SetSource(pattern);
        p.Gap = 0.002;
        p.Alignment = foundation::PackAlignment(1, 1);
        p.ShiftDown = 1; // fill the whole surface
        p.RowCount = 1;
        floor->ExecuteCommand(foundation::cmAddRow, &p);
        floor->Selected = 0;
        EXPECT_TRUE(p.Handled);
        project->Controller()->Journal->CommitStep(1);
        return floor;
    }
};

TEST_F(ProjectRoomTest, ANewProjectHoldsOneRectangularRoomOfTheSettings) {
    ExpectDefaultRoom();
}

TEST_F(ProjectRoomTest, ARoomWithLaidRowsIsSavedAndOpenedWhole) {
    tiling::TSimpleBoxProxyCap* floor = LayFloor();
    ASSERT_NE(floor, nullptr);
    std::string cells;
    const int laid = Cells(floor, &cells);
    // A 2 x 2 m floor of 102 mm pitch: 20 x 20 cells, the last ones cut.
    EXPECT_GE(laid, 19 * 19);
    ASSERT_TRUE(project->IsModified());
    const std::string file = (temp.path / "laid room.qdp").string();
    ASSERT_TRUE(project->SaveToFile(file));
    const std::string before = DumpText(project);
    const app::TProject::TGuid guid = project->Guid;

    // Cleared, the project is back to one empty rectangular room of the settings.
    project->Clear();
    project->Guid = app::NewProjectGuid();
    ExpectDefaultRoom();
    EXPECT_EQ(Cells(FloorOf(Rooms(project)[0])), 0);
    ASSERT_NE(DumpText(project), before);

    // Opened, the same tree, cells and GUID; the caption is the file's base name.
    ASSERT_TRUE(project->OpenProjectFile(file));
    EXPECT_EQ(DumpText(project), before);
    EXPECT_EQ(project->Guid, guid);
    EXPECT_EQ(project->FileName, file);
    EXPECT_EQ(view.Caption, "laid room");
    EXPECT_FALSE(project->IsModified());
    EXPECT_EQ(answers.Questions().size(), 0u);
    const std::vector<tiling::TRoom*> rooms = Rooms(project);
    ASSERT_EQ(rooms.size(), 1u);
    std::string opened;
    EXPECT_EQ(Cells(FloorOf(rooms[0]), &opened), laid);
    EXPECT_EQ(opened, cells);

    // And into a second, fresh project of the list.
    auto* fresh = static_cast<app::TProject*>(list->NewProject());
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(fresh->OpenProjectFile(file));
    EXPECT_EQ(DumpText(fresh), before);
    EXPECT_EQ(fresh->Guid, guid);
}

TEST_F(ProjectRoomTest, AFileWhoseRoomNamesAnUnknownClassOpensWithoutItAndSaysSo) {
    // The project file as saved, but its room's group names a class of no known name.
    foundation::TMemoryStream stored;
    foundation::SaveClusterFile(stored, project, app::ProjectFileKind, app::ProjectContentType,
                                foundation::ccStored, true);
    ASSERT_EQ(testsupport::RenameClassRecords(stored, "TRoom", "TRuum"), 1);
    const std::string file = (temp.path / "unknown room.qdp").string();
    WriteWholeFile(file, std::string(reinterpret_cast<const char*>(stored.Memory()), stored.Bytes().size()));

    services::StartUserActionsLog(temp.path / "UsageLog", "Software\\ValtiroWeb");
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        foundation::SetLanguageIndex(language);
        const std::size_t shown = answers.Questions().size();
        ASSERT_TRUE(project->OpenProjectFile(file));
        // What was read stays: the layout without its room, under the file's name.
        EXPECT_TRUE(Rooms(project).empty());
        ASSERT_NE(project->RoomLayout(), nullptr);
        EXPECT_EQ(project->FileName, file);
        ASSERT_EQ(answers.Questions().size(), shown + 1);
        const platform::TScriptedAnswerer::Question message = answers.Questions().back();
        EXPECT_EQ(message.text, std::string(foundation::UIText(foundation::uitext::ProjectPartsNotRead)) +
                                    file + "\nTRuum");
        EXPECT_EQ(message.flags & platform::MB_ICONMASK, platform::MB_ICONWARNING);
    }
    foundation::SetLanguageIndex(0);
    services::UserActionsLog()->Flush();
    const std::string log = ReadWholeFile(services::UserActionsLog()->FileName());
    services::StopUserActionsLog();
    EXPECT_NE(log.find("not read: TRuum"), std::string::npos) << log;
}

} // namespace
