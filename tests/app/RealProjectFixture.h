#pragma once
// The program's own project on a temporary program folder, for the tests of the project and its
// work modules: every class registered, the folder's conf.ini, message boxes answered by a script,
// the recording render back end (or one whose pick the test decides), the recording main and view
// windows, a file dialog that is cancelled, and a new project of a projects list with its real
// rectangular room. Helpers find the room's surfaces, add tiles to the tile set and walk the rows
// laid on a surface.
#include "AppTestSupport.h"
#include "LaidRows.h"
#include "catalogue/CatalogueTestSupport.h"

#include "app/design/ModDesign.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/Project.h"
#include "app/project/Projects.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "foundation/TextFile.h"
#include "foundation/UIText.h"
#include "platform/ProgramFolder.h"
#include "scene/ChildList.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"
#include "tiling/TileSurface.h"

#include <QApplication>
#include <QFileDialog>
#include <QTest>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace apptest {

// The rooms of a project's room layout.
inline std::vector<tiling::TRoom*> Rooms(app::TProject* project) {
    std::vector<tiling::TRoom*> rooms;
    if (app::TLayout* layout = project->RoomLayout())
        for (int i = 0; i < layout->Children()->Count; ++i)
            if (auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(i)))
                rooms.push_back(room);
    return rooms;
}

// The surfaces of one kind (tiling::pkWall, pkFloor...) of a room, in the room's order.
inline std::vector<tiling::TSimpleBoxProxyCap*> Caps(tiling::TRoom* room, std::uint8_t kind) {
    std::vector<tiling::TSimpleBoxProxyCap*> caps;
    for (int i = 0; room && room->ProxyCaps && i < room->ProxyCaps->Count; ++i)
        if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, i))
            if (cap->Kind == kind) caps.push_back(cap);
    return caps;
}

// The project's object dump with the automatic IDs numbered in the order they appear (a loaded
// file keeps the objects' own IDs), less the lines leaveOut answers true for. The default colour
// material the first drawing adds is always left out: it is made on demand, and the project file
// keeps no materials.
inline std::string NumberedDump(app::TProject* project,
                                const std::function<bool(const std::string&)>& leaveOut = nullptr) {
    std::ostringstream out;
    {
        foundation::TTextFile writer(out, foundation::TTextFile::fmCreate);
        project->Dump(&writer, "");
    }
    std::string dump;
    {
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);)
            if (!(leaveOut && leaveOut(line)) && !(line.find("TColorMaterial (") != std::string::npos &&
                                                   line.find(") default") != std::string::npos))
                dump += line + "\n";
    }
    std::map<std::string, int> numbers;
    std::string result;
    const std::regex id("ID=0x([0-9A-F]+)h");
    std::size_t last = 0;
    for (auto it = std::sregex_iterator(dump.begin(), dump.end(), id); it != std::sregex_iterator(); ++it) {
        result += dump.substr(last, static_cast<std::size_t>(it->position()) - last);
        const std::string hex = (*it)[1];
        if (std::stoul(hex, nullptr, 16) < foundation::FirstAutomaticID)
            result += it->str();
        else
            result +=
                "ID=#" + std::to_string(numbers.emplace(hex, static_cast<int>(numbers.size())).first->second);
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    return result + dump.substr(last);
}

// What the fixture's set-up makes differently for a test.
struct TRealProjectOptions {
    // The program folder's conf.ini ("" writes none).
    std::string ConfIni = "[TRectBoxShape]\nBoxHeight=2.7\n";
    // The interface language of the test (reset to 0 at the end), or -1 to leave it.
    int Language = -1;
    // The render back end's factory class; nullptr: the recording back end.
    render::TRenderContextFactoryClass Factory = nullptr;
};

class RealProjectTest : public ::testing::Test {
protected:
    TempFolder temp;
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;
    TRecordingMainWindow mainWindow;
    TRecordingView view;
    TRecordingWindowFactory windows{&view, &mainWindow};
    foundation::TOwned<app::TProjectsList> list;
    app::TProject* project = nullptr;
    TRealProjectOptions options;

    void SetUp() override { SetUpProject({}); }
    void TearDown() override {
        PickAt() = nullptr;
        FreeProject();
        app::SetFileDialogRunner(nullptr);
        app::ProjectWindowFactory = nullptr;
        answering.reset();
        platform::OverrideProgramFolder({});
        if (options.Language >= 0) foundation::SetLanguageIndex(0);
    }

    // The set-up with the options given; a fixture of its own calls it first in its SetUp.
    void SetUpProject(const TRealProjectOptions& given) {
        options = given;
        RegisterTestClasses();
        if (options.Language >= 0) foundation::SetLanguageIndex(options.Language);
        platform::OverrideProgramFolder(temp.path);
        if (!options.ConfIni.empty()) WriteWholeFile(temp.path / "conf.ini", options.ConfIni);
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        Events().clear();
        app::ProjectWindowFactory = &windows;
        app::SetFileDialogRunner([](QFileDialog*, std::string&) { return false; });
        MakeProject();
    }
    // A new project of a new list on a render engine of its own (its own textures list).
    void MakeProject() {
        RestartRenderEngine(options.Factory);
        NewList();
    }
    // A new list in place of the old one, with a new project of its own (on the same engine).
    void NewList() {
        list.reset(foundation::TBaseObject::New<app::TProjectsList>(nullptr));
        list->ProjectClass = &foundation::ClassOf<app::TProject>();
        project = static_cast<app::TProject*>(list->NewProject());
    }
    // The list and its projects freed, and the render engine.
    void FreeProject() {
        list.reset();
        project = nullptr;
        FreeTestRenderEngine();
    }

    app::TProcessor* Controller() const { return project->Controller(); }
    foundation::TChangeMonitor* Journal() const { return project->Controller()->Journal; }
    int Steps() const { return Journal()->CurrentIndex; }

    // The first room of the project's room layout.
    tiling::TRoom* FirstRoom() const {
        const std::vector<tiling::TRoom*> rooms = Rooms(project);
        return rooms.empty() ? nullptr : rooms.front();
    }
    // The walls of every room of the layout, in order.
    std::vector<tiling::TSimpleBoxProxyCap*> AllWalls() const {
        std::vector<tiling::TSimpleBoxProxyCap*> walls;
        for (tiling::TRoom* room : Rooms(project))
            for (tiling::TSimpleBoxProxyCap* wall : Caps(room, tiling::pkWall))
                walls.push_back(wall);
        return walls;
    }

    // A tile of the given size in millimetres added to the project's tile set, new to it: its
    // pattern there.
    catalogue::TTilePattern* AddTile(const std::string& name, const std::string& code, double width,
                                     double height) {
        return cattest::AddSizedTile(project->TileSetObj, name, width, height, "", code);
    }

    // The journal file as a killed run leaves it (copied aside), loaded into the project emptied.
    void RecoverFromCopiedJournal() {
        ASSERT_TRUE(Journal()->JournalFile);
        std::filesystem::create_directories(temp.path / "crashed");
        const std::string crashed = (temp.path / "crashed" / "1.dat").string();
        WriteWholeFile(crashed, ReadWholeFile(Journal()->JournalFile->FileName));
        project->Clear();
        Journal()->LoadJournal(crashed);
    }

    // One row of the pattern laid on the first room's floor (2 mm gaps, centred), as the design
    // module lays it: whether the floor took it.
    bool LayFloorRow(catalogue::TTilePattern* pattern) {
        tiling::TSimpleBoxProxyCap* floor = Caps(FirstRoom(), tiling::pkFloor).front();
        floor->Selected = 1;
        foundation::TInsertRowParams p;
        p.SetSource(pattern);
        p.Gap = 0.002;
        p.Alignment = foundation::PackAlignment(1, 1);
        p.ShiftDown = 1;
        p.RowCount = 1;
        floor->ExecuteCommand(foundation::cmAddRow, &p);
        floor->Selected = 0;
        return p.Handled;
    }

    // The design module with its side panel made, switched to as the active module.
    app::TModDesign* ActivateDesign() {
        auto* design = dynamic_cast<app::TModDesign*>(project->GetModule("TModDesign", false));
        if (!design) return nullptr;
        design->CreateSidePanel();
        Controller()->SwitchModule(design);
        return design;
    }
};

// The design module on the new project's room, 4 m high, with a 300 x 600 mm tile "Wall" in the
// tile set, on a back end whose pick answers the room's first wall in the view's left half, the
// second in its right half, and nothing in the bottom strip (from y = 400).
class DesignOnWallsTest : public RealProjectTest {
protected:
    app::TModDesign* design = nullptr;
    catalogue::TTilePattern* tile = nullptr;
    std::vector<tiling::TSimpleBoxProxyCap*> walls;

    // In SetUp, under ASSERT_NO_FATAL_FAILURE: the design module's side panel is made, the module
    // not yet active.
    void SetUpDesignOnWalls() {
        SetUpProject({.ConfIni = "[TRectBoxShape]\nBoxHeight=4\n",
                      .Factory = &render::MakeRenderContextFactory<TPickingFactory>});
        ASSERT_NE(project->Controller(), nullptr);
        tile = AddTile("Wall", "W-36", 300, 600);
        ASSERT_NE(tile, nullptr);
        ASSERT_NE(project->RoomLayout(), nullptr);
        walls = AllWalls();
        ASSERT_GE(walls.size(), 2u);
        PickAt() = [this](int x, int y) -> foundation::TObject* {
            if (y >= 400) return nullptr;
            return x < 320 ? walls[0] : walls[1];
        };
        design = static_cast<app::TModDesign*>(project->GetModule("TModDesign", false));
        ASSERT_NE(design, nullptr);
        design->CreateSidePanel();
        ASSERT_NE(design->Panel, nullptr);
    }
    // Under ASSERT_NO_FATAL_FAILURE, after SetUpDesignOnWalls: the module made active and its
    // catalogue panel shown, 700 px high, into catalogPanel.
    void ShowCatalogPanel(app::TTileCatalogPanel*& catalogPanel) {
        catalogPanel = design->CatalogPanel();
        ASSERT_NE(catalogPanel, nullptr);
        project->Controller()->SwitchModule(design);
        ASSERT_TRUE(design->Active);
        catalogPanel->resize(catalogPanel->width(), 700);
        catalogPanel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(catalogPanel));
        QApplication::processEvents();
    }
    void TearDown() override {
        walls.clear();
        RealProjectTest::TearDown();
    }
};

} // namespace apptest
