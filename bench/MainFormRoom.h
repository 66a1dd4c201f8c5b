#pragma once
// The program's main window as the user sees it, in the design module with the view 1280 x 720, and
// its default room made 4 x 3 m, 2.6 m high, with its four walls, then its floor (glossy, so that the
// floor mirrors the room) laid as the user lays them: the surfaces selected, a square tile of the
// tile set made current and Add row pressed with Shift held (the rows fill the surfaces), each an
// undo step. Shared by the benchmarks that run the whole program (memory, project open).
#include "app/design/ModDesign.h"
#include "app/modules/Modules.h"
#include "app/project/Project.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/shell/Registration.h"
#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramHeap.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/ChildList.h"
#include "services/UserActionsLog.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchroom {

constexpr int ViewWidth = 1280, ViewHeight = 720;

// The tile size (mm, square, 2 mm joints) that lays about that many cells on the room's walls and
// floor (48.4 m2).
inline double TileFor(int cells) {
    return cells >= 100000 ? 20 : cells >= 35000 ? 35 : 71;
}

// Shift held while the rows are added: they fill their surfaces.
class TShiftHeld : public services::ILogEnvironment {
public:
    std::int16_t KeyState(int key) override {
        return static_cast<std::int16_t>(key == app::vkShift ? -128 : 0);
    }
};

// A square tile of the size with a picture of 64 x 64 pixels, added to the project's tile set.
inline catalogue::TTilePattern* AddTile(app::TProject* project, const std::string& name, double mm,
                                        QRgb colour) {
    foundation::TOwned<catalogue::TTileInfo> info(
        foundation::TBaseObject::New<catalogue::TTileInfo>(nullptr));
    info->TileName = name;
    info->Code = name;
    info->Width = mm;
    info->Height = mm;
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 90);
    info->Images->Add()->GetStream()->Assign(std::vector<std::uint8_t>(jpeg.begin(), jpeg.end()));
    catalogue::TTilePattern* pattern = nullptr;
    project->TileSetObj->AddTile(info.get(), pattern);
    return pattern;
}

// The room of the project's layout (nil when there is none).
inline tiling::TRoom* RoomOf(app::TProject* project) {
    if (!project || !project->RoomLayout()) return nullptr;
    tiling::TRoom* room = nullptr;
    for (int i = 0; !room && i < project->RoomLayout()->Children()->Count; ++i)
        room = dynamic_cast<tiling::TRoom*>(project->RoomLayout()->Children()->SceneItem(i));
    return room;
}

inline int CellsOf(tiling::TRoom* room) {
    int cells = 0;
    for (int i = 0; room && room->ProxyCaps && i < room->ProxyCaps->Count; ++i) {
        tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, i);
        for (int a = 0; a < cap->Areas->Count; ++a) {
            tiling::TTileAreas* bands = cap->Areas->Area(a)->TileAreas;
            for (int b = 0; b < bands->Count; ++b)
                if (tiling::TTileAreaRows* rows = bands->Band(b)->Rows)
                    for (int r = 0; r < rows->Count; ++r)
                        cells += rows->Row(r)->CellCount();
        }
    }
    return cells;
}

// The application, the GL back end and the main window shown in the design module with its view
// 1280 x 720, the program folder in folder; nil when the window could not be made so.
inline app::TValtiroWebMainForm* ShowMainForm(const char* programName, const std::filesystem::path& folder) {
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    // As the program starts (app::RunProgram).
    platform::SetUpProgramHeap();
    render::gl::EnableContextSharing();
    static int qtArgc = 1;
    static std::string name = programName;
    static char* qtArgv[] = {name.data(), nullptr};
    new QApplication(qtArgc, qtArgv);
    std::filesystem::create_directories(folder);
    app::RegisterAllClasses();
    platform::OverrideProgramFolder(folder);
    render::gl::InstallGLBackEnd();
    render::FreeRenderEngine();
    render::CreateRenderEngine(0, &render::Make2DRender<render::T2DRender>,
                               &render::Make2DRender<render::T2DRender>);
    auto* form = new app::TValtiroWebMainForm;
    form->resize(ViewWidth + 600, ViewHeight + 200);
    form->show();
    if (!QTest::qWaitForWindowExposed(form)) return nullptr;
    QCoreApplication::processEvents();
    auto* project = dynamic_cast<app::TProject*>(form->Project);
    if (!project || !project->Controller() || !RoomOf(project)) return nullptr;
    foundation::TSwitchModuleParams module;
    module.ModuleClass = &foundation::ClassOf<app::TModDesign>();
    project->ExecuteProjectCommand(foundation::cmSwitchModule, &module);
    if (!dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule)) return nullptr;
    const QList<app::TProcessorWindow*> views = form->findChildren<app::TProcessorWindow*>();
    if (views.size() != 1) return nullptr;
    for (int i = 0; i < 5 && views[0]->size() != QSize(ViewWidth, ViewHeight); ++i) {
        form->resize(form->width() + ViewWidth - views[0]->width(),
                     form->height() + ViewHeight - views[0]->height());
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
    return views[0]->size() == QSize(ViewWidth, ViewHeight) ? form : nullptr;
}

// The project's room made 4 x 3 m, 2.6 m high, its walls and floor laid with tiles of mm (none for 0)
// as the user lays them; false when the design module or the room is missing.
inline bool LayRoom(app::TProject* project, double mm) {
    tiling::TRoom* room = RoomOf(project);
    auto* design = dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule);
    if (!room || !design) return false;
    tiling::ShapeParameter(room->Shape, 0)->SetValue(3.0);
    tiling::ShapeParameter(room->Shape, 1)->SetValue(4.0);
    room->Height->SetValue(2.6);
    room->InvalidateProxyCaps();
    room->RebuildProxyCaps();
    project->Controller()->Journal->CommitStep(1);
    if (mm <= 0) return true;
    TShiftHeld shift;
    services::SetLogEnvironment(&shift);
    catalogue::TTilePattern* wall = AddTile(project, "Wall", mm, qRgb(200, 190, 170));
    catalogue::TTilePattern* floor = AddTile(project, "Floor", mm, qRgb(120, 110, 100));
    if (auto* info = dynamic_cast<catalogue::TPatternTileInfo*>(floor->Tile)) info->Glossy = true;
    for (std::uint8_t kind : {tiling::pkWall, tiling::pkFloor}) {
        for (int i = 0; i < room->ProxyCaps->Count; ++i) {
            tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, i);
            cap->Selected = cap->Kind == kind ? 1 : 0;
        }
        foundation::TCurrentTileParams current;
        current.Tile = kind == tiling::pkWall ? wall : floor;
        design->ExecuteCommand(foundation::cmSetCurrentTile, &current);
        design->ExecuteCommand(foundation::cmAddRow, nullptr);
    }
    for (int i = 0; i < room->ProxyCaps->Count; ++i)
        tiling::proxycaps::Item(room->ProxyCaps, i)->Selected = 0;
    services::SetLogEnvironment(nullptr);
    return true;
}

} // namespace benchroom
