#pragma once
// A new project with its real rectangular room (walls, floor and ceiling) and one 300 x 600 tile
// in its tile set, for the design panel's tests: the walls, rows dropped on them as the design
// module drops them (one journal step 111), and the cells laid.
#include "AppTestSupport.h"

#include "app/Modules.h"
#include "app/Processor.h"
#include "app/Project.h"
#include "app/Projects.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "platform/ProgramFolder.h"
#include "scene/ChildList.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"

#include <QFileDialog>

#include <fstream>
#include <vector>

namespace designtest {

using foundation::TBaseObject;
using foundation::TOwned;

class DesignRoomTest : public ::testing::Test {
protected:
    TempFolder temp;
    platform::TScriptedAnswerer answers;
    std::unique_ptr<platform::ScopedMessageBoxAnswerer> answering;
    apptest::TRecordingMainWindow mainWindow;
    apptest::TRecordingView view;
    apptest::TRecordingWindowFactory windows{&view, &mainWindow};
    TOwned<app::TProjectsList> list;
    app::TProject* project = nullptr;
    catalogue::TTilePattern* pattern = nullptr;

    void SetUp() override {
        apptest::RegisterTestClasses();
        platform::OverrideProgramFolder(temp.path);
        std::ofstream(temp.path / "conf.ini") << "[TRectBoxShape]\nBoxHeight=2.7\n";
        answering = std::make_unique<platform::ScopedMessageBoxAnswerer>(answers);
        render::ResetRenderServices();
        render::fake::InstallFakeBackEnd();
        render::FreeRenderEngine();
        render::CreateRenderEngine(0, &render::Make2DRender<render::fake::TFake2DRender>,
                                   &render::Make2DRender<render::T2DRender>);
        app::ProjectWindowFactory = &windows;
        app::SetFileDialogRunner([](QFileDialog*, std::string&) { return false; });
        list.reset(TBaseObject::New<app::TProjectsList>(nullptr));
        list->ProjectClass = &foundation::ClassOf<app::TProject>();
        project = static_cast<app::TProject*>(list->NewProject());
        TOwned<catalogue::TTileInfo> tile(TBaseObject::New<catalogue::TTileInfo>(nullptr));
        tile->TileName = "Wall tile";
        tile->Code = "WT-3060";
        tile->Width = 300;
        tile->Height = 600;
        project->TileSetObj->AddTile(tile.get(), pattern);
        // The panel's controls and the menu work while the design module is active: it decides what
        // the scene lets select (a room's surfaces, not the room).
        if (auto* design = dynamic_cast<app::TPanelModule*>(project->GetModule("TModDesign", false))) {
            design->CreateSidePanel();
            Controller()->SwitchModule(design);
        }
        Journal()->CommitStep(1);
    }
    void TearDown() override {
        list.reset();
        app::SetFileDialogRunner(nullptr);
        app::ProjectWindowFactory = nullptr;
        render::CurrentContext = nullptr;
        render::FreeRenderEngine();
        render::ResetRenderServices();
        render::fake::InstallFakeBackEnd();
        answering.reset();
        platform::OverrideProgramFolder({});
    }

    app::TProcessor* Controller() const { return project->Controller(); }
    foundation::TChangeMonitor* Journal() const { return project->Controller()->Journal; }

    tiling::TRoom* Room() const {
        if (app::TLayout* layout = project->RoomLayout())
            for (int i = 0; i < layout->Children()->Count; ++i)
                if (auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(i))) return room;
        return nullptr;
    }
    std::vector<tiling::TSimpleBoxProxyCap*> Caps(std::uint8_t kind) const {
        std::vector<tiling::TSimpleBoxProxyCap*> caps;
        tiling::TRoom* room = Room();
        for (int i = 0; room && room->ProxyCaps && i < room->ProxyCaps->Count; ++i)
            if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, i))
                if (cap->Kind == kind) caps.push_back(cap);
        return caps;
    }
    tiling::TSimpleBoxProxyCap* Wall(int n = 0) const {
        auto walls = Caps(tiling::pkWall);
        return n < static_cast<int>(walls.size()) ? walls[static_cast<std::size_t>(n)] : nullptr;
    }

    // The drop parameters of the tile with the row count, as a drop of the design module makes them.
    void MakeDrop(foundation::TDragRowParams& p, int rows) const {
        p.Drop = 1;
        p.Inner->SetSource(pattern);
        p.Inner->Gap = 0.002;
        p.Inner->Alignment = foundation::PackAlignment(0, 0);
        p.Inner->RowCount = rows;
    }
    // The drop on the surface, closed as one journal step 111 when handled.
    bool Drop(foundation::TBaseObject* surface, foundation::TDragRowParams& p) const {
        surface->ExecuteCommand(foundation::cmDragRowPreview, &p);
        if (p.Handled) Journal()->CommitStep(foundation::cmDragRowPreview);
        return p.Handled;
    }

    // The rows and cells laid on a surface.
    static int Rows(tiling::TTileSurface* s, int* cells = nullptr) {
        int rows = 0, count = 0;
        for (int a = 0; s && a < s->Areas->Count; ++a) {
            tiling::TTileAreas* bands = s->Areas->Area(a)->TileAreas;
            for (int b = 0; bands && b < bands->Count; ++b) {
                tiling::TTileAreaRows* list = bands->Band(b)->Rows;
                for (int r = 0; list && r < list->Count; ++r, ++rows)
                    count += list->Row(r)->CellCount();
            }
        }
        if (cells) *cells = count;
        return rows;
    }
};

} // namespace designtest
