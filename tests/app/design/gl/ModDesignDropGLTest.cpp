// Tiles dragged onto every surface of the room in the program's main window, on the OpenGL back end
// under Xvfb (llvmpipe), for each plan shape the room builder offers and a table of sizes. The drag
// starts with a press and a move on the tile's cell of the tileboard and is carried across the
// window as the window system hands it over, so the view first sees it where the pointer crosses
// its edge, often over the background beside the room; the real pick finds the surface under the
// drop. Each drop lays rows on that surface only, as one undo step; so after File > New too. A
// plan-shape change keeps the floor's and the ceiling's tiles, the new walls take drops, and one
// undo brings back the old shape with its walls' tiles.
#include "AppGLSupport.h"
#include "DragPath.h"
#include "LaidRows.h"
#include "common/FuzzSeeds.h"

#include "app/design/ModDesign.h"
#include "app/design/ModDesignPanel.h"
#include "app/design/TileCatalogPanel.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/rooms/RoomBuilder.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"

#include "catalogue/Compute.h"
#include "catalogue/ComputeForm.h"
#include "catalogue/TileLib.h"
#include "catalogue/TileLibraryBox.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BaseLists.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/ClassRegistry.h"
#include "foundation/Commands.h"
#include "foundation/Matrices.h"
#include "scene/Cameras.h"
#include "services/UserActionsLog.h"
#include "tests/tiling/ArchedWallGeos.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"
#include "tiling/TileRows.h"

#include <gtest/gtest.h>

#include <QDrag>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

namespace {

using foundation::TBaseObject;
using tiling::TSimpleBoxProxyCap;

using apptest::LaidRows;

// The shapes in the order of the room builder's chooser.
enum TShape { shRectangle, shL, shSkew };

struct TRoomCase {
    const char* Name;
    TShape Shape;
    const char* Settings; // the shape's section of conf.ini
};

std::ostream& operator<<(std::ostream& os, const TRoomCase& c) {
    return os << c.Name;
}

// A view preset and a pixel of the view under which a surface lies.
struct TAim {
    int Preset = 0;
    QPoint At;
};

class ModDesignDropGL : public appgltest::MainFormGLTest {
protected:
    catalogue::TTilePattern* tile = nullptr;

    void Show(const std::string& shapeSettings, int height = 700) {
        ShowMainForm("[Common]\nLanguage=1\n[Project]\nUpdateMode=1\n" + shapeSettings, 900, height);
    }

    tiling::TRoom* Room() {
        app::TLayout* layout = project->RoomLayout();
        return layout && layout->Children()->Count == 1
                   ? dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(0))
                   : nullptr;
    }
    // The room's walls, floor and ceiling.
    std::vector<TSimpleBoxProxyCap*> Surfaces() {
        std::vector<TSimpleBoxProxyCap*> caps;
        tiling::TRoom* room = Room();
        for (int c = 0; room && room->ProxyCaps && c < room->ProxyCaps->Count; ++c)
            if (TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, c))
                if (cap->Kind != tiling::pkSlope) caps.push_back(cap);
        return caps;
    }
    std::map<TSimpleBoxProxyCap*, int> RowsNow() {
        std::map<TSimpleBoxProxyCap*, int> rows;
        for (TSimpleBoxProxyCap* cap : Surfaces())
            rows[cap] = LaidRows(cap);
        return rows;
    }
    app::TModule* Active() { return project->Controller()->ActiveModule; }
    app::TModDesign* Design() { return dynamic_cast<app::TModDesign*>(Active()); }
    int Step() { return project->Controller()->Journal->CurrentIndex; }

    void SwitchTo(const foundation::TBaseClass& module) {
        foundation::TSwitchModuleParams params;
        params.ModuleClass = &module;
        project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
        appgltest::Settle();
    }
    // The shape chosen in the room builder, as its chooser sends it.
    void ChooseShape(TShape shape) {
        SwitchTo(foundation::ClassOf<app::TRoomBuilder>());
        auto* builder = dynamic_cast<app::TRoomBuilder*>(Active());
        ASSERT_NE(builder, nullptr);
        builder->ShapeClicked(shape);
        appgltest::Settle();
    }
    void StartTiling() {
        SwitchTo(foundation::ClassOf<app::TModDesign>());
        ASSERT_NE(Design(), nullptr);
        if (!tile) tile = appgltest::AddSolidTile(project, "Green", "G-36", qRgb(20, 200, 40));
        ASSERT_NE(tile, nullptr);
        appgltest::Settle();
    }

    // The view turned to a preset, the flight ended.
    void Look(const TAim& aim) {
        app::TModDesign* design = Design();
        foundation::TSetViewParams view;
        view.View = aim.Preset;
        design->ExecuteCommand(foundation::cmSetView, &view);
        design->Camera->StopFlight(true);
        View()->update();
        appgltest::Settle();
    }
    // The surface the controller picks under a view pixel (the nearest), or none.
    TSimpleBoxProxyCap* PickedAt(QPoint at) {
        foundation::TOwned<foundation::TBaseList> picked(TBaseObject::New<foundation::TBaseList>(nullptr));
        project->Controller()->PickObjects(at.x(), at.y(), 0, picked.get(), 0);
        return picked->Count > 0
                   ? dynamic_cast<TSimpleBoxProxyCap*>(static_cast<foundation::TObject*>(picked->Items[0]))
                   : nullptr;
    }
    // For every surface, a view and a pixel well inside it (the same surface picked around it, so
    // that the drop's snapping keeps to it), from the first of the view presets that shows it.
    std::map<TSimpleBoxProxyCap*, TAim> Aims() {
        std::map<TSimpleBoxProxyCap*, TAim> aims;
        const std::size_t wanted = Surfaces().size();
        for (int preset : {1, 3, 2, 4, 0, -1}) {
            if (aims.size() == wanted) break;
            Look({preset, {}});
            const QSize size = View()->size();
            const int margin = 24, grid = 36;
            for (int y = margin; y < size.height() - margin; y += grid)
                for (int x = margin; x < size.width() - margin; x += grid) {
                    TSimpleBoxProxyCap* cap = PickedAt({x, y});
                    if (!cap || aims.count(cap)) continue;
                    bool inside = true;
                    for (QPoint d :
                         {QPoint(-margin, 0), QPoint(margin, 0), QPoint(0, -margin), QPoint(0, margin)})
                        inside = inside && PickedAt(QPoint(x, y) + d) == cap;
                    if (inside) aims[cap] = {preset, {x, y}};
                }
        }
        return aims;
    }

    // The tile dragged from its tileboard cell to the view pixel: a press and a move on the cell
    // start the drag, which the window carries to the pixel. Whether the drop was taken.
    bool DragTileTo(QPoint at) {
        app::TTileCatalogPanel* panel = Design()->CatalogPanel();
        catalogue::TTileLibraryBox* board = panel ? panel->Tileboard : nullptr;
        if (!board) return false;
        board->Refresh();
        appgltest::Settle();
        int index = -1;
        for (int i = 0; i < project->TileSetObj->Count; ++i)
            if (project->TileSetObj->Items[i] == tile) index = i;
        const QPoint cell = board->GetItemRect(index, false).center();
        QWidget* grid = board->viewport();
        bool dropped = false;
        int runs = 0;
        app::SetDesignDragRunner([&](QWidget*) {
            ++runs;
            const apptest::TDragPathResult carried =
                apptest::CarryDrag(form.get(), apptest::StraightPath(apptest::InWindow(grid, cell),
                                                                     apptest::InWindow(View(), at), 12));
            dropped = carried.Dropped;
            return dropped;
        });
        apptest::PressAndMoveOn(grid, cell);
        // The button comes up where the drag ended, over the view.
        QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier,
                            grid->mapFromGlobal(View()->mapToGlobal(at)));
        app::SetDesignDragRunner(nullptr);
        appgltest::Settle();
        EXPECT_EQ(runs, 1) << "the press and the move on the tileboard started one drag";
        return dropped;
    }

    // Every surface of the room (or every wall) takes a drop: rows on it alone, one undo step each.
    void DropOnEverySurface(bool wallsOnly = false) {
        const std::vector<TSimpleBoxProxyCap*> surfaces = Surfaces();
        ASSERT_GE(surfaces.size(), 6u);
        std::map<TSimpleBoxProxyCap*, TAim> aims = Aims();
        for (TSimpleBoxProxyCap* cap : surfaces) {
            if (wallsOnly && cap->Kind != tiling::pkWall) continue;
            SCOPED_TRACE(cap->DisplayName());
            auto aim = aims.find(cap);
            ASSERT_NE(aim, aims.end()) << "no view shows the surface";
            Look(aim->second);
            ASSERT_EQ(PickedAt(aim->second.At), cap);
            project->Controller()->Journal->CommitStep(1);
            const int before = Step();
            std::map<TSimpleBoxProxyCap*, int> rows = RowsNow();
            EXPECT_TRUE(DragTileTo(aim->second.At)) << "the drop was taken";
            EXPECT_EQ(Step(), before + 1);
            EXPECT_GT(LaidRows(cap), rows[cap]) << "rows on the surface under the drop";
            rows[cap] = LaidRows(cap);
            EXPECT_EQ(RowsNow(), rows) << "no other surface changed";
        }
    }
};

class ModDesignDropOnRooms : public ModDesignDropGL, public ::testing::WithParamInterface<TRoomCase> {};

TEST_P(ModDesignDropOnRooms, EverySurfaceTakesATileDraggedFromTheTileboard) {
    if (Stopped()) return;
    Show(GetParam().Settings);
    if (HasFatalFailure()) return;
    if (GetParam().Shape != shRectangle) {
        ASSERT_NO_FATAL_FAILURE(ChooseShape(GetParam().Shape));
    }
    ASSERT_NO_FATAL_FAILURE(StartTiling());
    DropOnEverySurface();
}

const TRoomCase RoomCases[] = {
    {"Rectangle2000x2000", shRectangle, ""},
    {"Rectangle2500x2000", shRectangle, "[TRectBoxShape]\nWidth=2.5\nLength=2\n"},
    {"Rectangle3000x2000", shRectangle, "[TRectBoxShape]\nWidth=3\nLength=2\n"},
    {"Rectangle2000x3000", shRectangle, "[TRectBoxShape]\nWidth=2\nLength=3\n"},
    {"Rectangle3000x2500", shRectangle, "[TRectBoxShape]\nWidth=3\nLength=2.5\n"},
    {"Rectangle2700x2700", shRectangle, "[TRectBoxShape]\nWidth=2.7\nLength=2.7\n"},
    {"Rectangle3000x3000High", shRectangle, "[TRectBoxShape]\nWidth=3\nLength=3\nBoxHeight=3\n"},
    {"LShape2000and1000", shL, ""},
    {"LShape3000x2500", shL, "[TGBoxShape]\nAF=3\nAB=2.5\nBC=1.8\nDE=1.2\nCD=1\nEF=1.5\n"},
    {"SkewedCorner", shSkew, ""},
    {"SkewedCorner3000x2500", shSkew, "[TSkewBoxShape]\nAE=3\nAB=2.5\nBC=2\nCD=1.4142135623730951\nDE=1.5\n"},
};
INSTANTIATE_TEST_SUITE_P(Rooms, ModDesignDropOnRooms, ::testing::ValuesIn(RoomCases),
                         [](const ::testing::TestParamInfo<TRoomCase>& info) { return info.param.Name; });

// The toolkit's own drag, no stand-in: a press and a move on the tileboard start it, the tile's
// picture follows the pointer in a window of its own, and the pointer's moves and release (events
// the drag's loop takes from the application, as it takes the window system's) carry it over to a
// wall, which the drop tiles.
TEST_F(ModDesignDropGL, TheTilesPictureFollowsTheToolkitsDragToTheWallItTiles) {
    if (Stopped()) return;
    Show("");
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StartTiling());
    std::map<TSimpleBoxProxyCap*, TAim> aims = Aims();
    TSimpleBoxProxyCap* wall = nullptr;
    for (const auto& [cap, aim] : aims)
        if (cap->Kind == tiling::pkWall && aim.Preset == 1) wall = cap;
    ASSERT_NE(wall, nullptr) << "the front view shows a wall";
    const QPoint target = aims[wall].At;
    Look(aims[wall]);
    catalogue::TTileLibraryBox* board = Design()->CatalogPanel()->Tileboard;
    board->Refresh();
    appgltest::Settle();
    QWidget* grid = board->viewport();
    const QPoint cell = board->GetItemRect(0, false).center();
    ASSERT_EQ(project->TileSetObj->Items[0], tile);

    struct TSeen {
        bool Ran = false;
        QImage Picture;
        QRect PictureWindow; // the visible window that shows it, in screen coordinates
    } seen;
    QTimer::singleShot(0, [&] {
        seen.Ran = true;
        if (auto* drag = board->findChild<QDrag*>()) seen.Picture = drag->pixmap().toImage();
        for (QWindow* window : QGuiApplication::allWindows())
            if (window->isVisible() && qstrcmp(window->metaObject()->className(), "QShapedPixmapWindow") == 0)
                seen.PictureWindow = window->geometry();
        for (const QPoint& at :
             apptest::StraightPath(grid->mapToGlobal(cell), View()->mapToGlobal(target), 12)) {
            QMouseEvent move(QEvent::MouseMove, View()->mapFromGlobal(at), at, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(View(), &move);
            QCoreApplication::processEvents();
        }
        const QPoint end = View()->mapToGlobal(target);
        QMouseEvent release(QEvent::MouseButtonRelease, target, end, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(View(), &release);
    });
    project->Controller()->Journal->CommitStep(1);
    const int before = Step();
    apptest::PressAndMoveOn(grid, cell);
    appgltest::Settle();
    ASSERT_TRUE(seen.Ran) << "the drag ran its loop";
    ASSERT_FALSE(seen.Picture.isNull()) << "the drag carries a picture";
    EXPECT_EQ(seen.Picture.size(), QSize(app::DragPictureSize, app::DragPictureSize));
    const QRgb middle = seen.Picture.pixel(seen.Picture.width() / 2, seen.Picture.height() / 2);
    EXPECT_TRUE(qGreen(middle) > 150 && qRed(middle) < 80 && qBlue(middle) < 100) << std::hex << middle;
    EXPECT_FALSE(seen.PictureWindow.isEmpty()) << "a window shows the picture by the pointer";
    EXPECT_EQ(Step(), before + 1);
    EXPECT_GT(LaidRows(wall), 0) << "the drop tiled the wall";
}

// A click on a surface after a drop closes the drag options; the groups under them stay where they
// are, and the next drop's options open in the same place. The emptied group goes when the module
// does. (The window is tall enough for the side
// panel to need no scroll bar when the surface's properties show too.)
TEST_F(ModDesignDropGL, AClickOnASurfaceClosesTheDragOptionsWithoutMovingTheGroupsUnderThem) {
    if (Stopped()) return;
    Show("", 1000);
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StartTiling());
    std::map<TSimpleBoxProxyCap*, TAim> aims = Aims();
    ASSERT_FALSE(aims.empty());
    const TAim aim = aims.begin()->second;
    Look(aim);
    app::TModDesignPanel* panel = Design()->Panel;
    auto place = [&](QWidget* w) {
        const QPoint at = w->mapTo(panel, QPoint(0, 0));
        return std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(w->width()) +
               "x" + std::to_string(w->height());
    };

    ASSERT_TRUE(DragTileTo(aim.At));
    ASSERT_NE(Design()->DragOptions, nullptr);
    appgltest::Settle();
    const std::string settings = place(panel->TileSettings), gap = place(panel->Gap);
    const std::string options = place(Design()->DragOptions);
    QTest::mouseClick(View(), Qt::LeftButton, Qt::NoModifier, aim.At);
    appgltest::Settle();
    EXPECT_EQ(Design()->DragOptions, nullptr) << "the press in the view closed the options";
    EXPECT_EQ(place(panel->TileSettings), settings);
    EXPECT_EQ(place(panel->Gap), gap);
    // The emptied group is not left blank: a note stands in it, whole inside the group.
    ASSERT_NE(panel->OptionsNote, nullptr);
    EXPECT_TRUE(panel->OptionsNote->isVisible());
    EXPECT_FALSE(panel->OptionsNote->text().isEmpty());
    EXPECT_TRUE(panel->OperationOptions->GetClientPanel()->rect().contains(panel->OptionsNote->geometry()));
    EXPECT_LE(panel->OptionsNote->fontMetrics()
                  .boundingRect(panel->OptionsNote->contentsRect(), Qt::AlignCenter | Qt::TextWordWrap,
                                panel->OptionsNote->text())
                  .height(),
              panel->OptionsNote->height());

    ASSERT_TRUE(DragTileTo(aim.At));
    ASSERT_NE(Design()->DragOptions, nullptr);
    appgltest::Settle();
    EXPECT_EQ(place(Design()->DragOptions), options);
    EXPECT_EQ(place(panel->TileSettings), settings);
    EXPECT_EQ(panel->OptionsNote, nullptr) << "the options took the note's place";

    // Away from the module and back: the emptied group is gone until the next drop.
    SwitchTo(foundation::ClassOf<app::TRoomBuilder>());
    ASSERT_NO_FATAL_FAILURE(StartTiling());
    EXPECT_TRUE(panel->OperationOptions->isHidden());
    EXPECT_EQ(panel->OptionsNote, nullptr);
}

// File > New makes the default room again, on which every surface takes a drop.
TEST_F(ModDesignDropGL, EverySurfaceOfTheRoomOfFileNewTakesADrop) {
    if (Stopped()) return;
    Show("");
    if (HasFatalFailure()) return;
    form->miNewClick();
    appgltest::Settle();
    project = dynamic_cast<app::TProject*>(form->Project);
    ASSERT_NE(project, nullptr);
    ASSERT_NE(Room(), nullptr);
    ASSERT_NO_FATAL_FAILURE(StartTiling());
    DropOnEverySurface();
}

// A plan-shape change replaces the walls and keeps the floor and the ceiling with their tiles; the
// new walls take drops; one undo brings back the rectangle with its walls' tiles.
TEST_F(ModDesignDropGL, AShapeChangeKeepsTheFloorsTilesAndOneUndoBringsBackTheOldWalls) {
    if (Stopped()) return;
    Show("");
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(StartTiling());
    ASSERT_NO_FATAL_FAILURE(DropOnEverySurface());
    // The surfaces by ID (the change frees the walls), and the rows by kind of surface.
    std::map<std::uint32_t, int> laid;
    std::map<int, int> laidByKind;
    for (TSimpleBoxProxyCap* cap : Surfaces()) {
        laid[cap->ID] = LaidRows(cap);
        laidByKind[cap->Kind] += LaidRows(cap);
    }
    const int before = Step();

    ASSERT_NO_FATAL_FAILURE(ChooseShape(shL));
    ASSERT_NE(dynamic_cast<tiling::TGBoxShape*>(Room()->Shape), nullptr);
    EXPECT_EQ(Step(), before + 1) << "the shape change is one step";
    int walls = 0;
    for (TSimpleBoxProxyCap* cap : Surfaces()) {
        SCOPED_TRACE(cap->DisplayName());
        if (cap->Kind == tiling::pkWall) {
            ++walls;
            EXPECT_EQ(LaidRows(cap), 0) << "a new wall";
        } else {
            ASSERT_EQ(laid.count(cap->ID), 1u) << "the floor and the ceiling stay";
            EXPECT_GT(LaidRows(cap), 0) << "with their tiles";
        }
    }
    EXPECT_EQ(walls, 6);
    ASSERT_NO_FATAL_FAILURE(StartTiling());
    ASSERT_NO_FATAL_FAILURE(DropOnEverySurface(true));

    // Back to before the shape change: the undo steps of the drops on the L room, then the change.
    while (Step() > before + 1)
        ASSERT_TRUE(project->Controller()->Undo());
    ASSERT_TRUE(project->Controller()->Undo());
    appgltest::Settle();
    ASSERT_NE(dynamic_cast<tiling::TRectBoxShape*>(Room()->Shape), nullptr);
    std::map<int, int> rowsByKind;
    for (TSimpleBoxProxyCap* cap : Surfaces())
        rowsByKind[cap->Kind] += LaidRows(cap);
    EXPECT_EQ(rowsByKind, laidByKind);
    EXPECT_EQ(Surfaces().size(), laid.size());
}

// A wall whose explicit area has an arched top (the arch one arc segment) is written to a project
// file, which File > Open brings back; a tile dragged onto the arch with Shift held fills the area:
// the tiles show just below the arch and not above it, and the calculation counts the square metres
// the tiles cover inside the outline.
TEST_F(ModDesignDropGL, AnArchedWallOpenedFromAFileIsFilledAlongItsArch) {
    if (Stopped()) return;
    Show("[TRectBoxShape]\nBoxHeight=2.7\nWidth=4\nLength=4\n");
    if (HasFatalFailure()) return;
    using archedwall::kRadius;
    using archedwall::kSide;
    using archedwall::kWidth;
    // The wall of the front view, and where the arched outline stands on it: its foot on the floor,
    // in the middle of the wall.
    SwitchTo(foundation::ClassOf<app::TModDesign>());
    int wallIndex = -1;
    for (const auto& [cap, aim] : Aims())
        if (cap->Kind == tiling::pkWall && aim.Preset == 1) {
            const std::vector<TSimpleBoxProxyCap*> all = Surfaces();
            wallIndex = static_cast<int>(std::find(all.begin(), all.end(), cap) - all.begin());
        }
    ASSERT_GE(wallIndex, 0) << "the front view shows a wall";
    TSimpleBoxProxyCap* wall = Surfaces()[static_cast<std::size_t>(wallIndex)];
    foundation::TVec3d lo, hi;
    {
        foundation::TOwned<geometry::TContours> outline(wall->WorkingContour(nullptr));
        ASSERT_NE(outline, nullptr);
        outline->GetBounds(lo, hi);
    }
    ASSERT_GE(hi.x - lo.x, kWidth + 0.2);
    ASSERT_GE(hi.y - lo.y, kSide + kRadius + 0.2);
    const foundation::TVec3d foot{(lo.x + hi.x - kWidth) / 2, lo.y, 0};
    {
        auto* area = wall->Areas->AddNew<tiling::TSurfaceArea>();
        area->Explicit = 1;
        foundation::TOwned<geometry::TContours> arched(TBaseObject::New<geometry::TSimpleContours>(nullptr));
        archedwall::AddOutline(*arched);
        arched->TransformByMat4d(foundation::Mat4dMakeTranslation(foot), false);
        area->GetContour()->Assign(arched.get());
        area->CentreContour();
    }
    SwitchTo(foundation::ClassOf<app::TRoomBuilder>());
    const std::string file = (temp.path / "arched.qdp").string();
    ASSERT_TRUE(project->SaveToFile(file));
    // The project file is a seed of the project file's fuzz target.
    if (testsupport::WriteFuzzSeeds())
        std::filesystem::copy_file(
            file, std::string(VALTIRO_SOURCE_DIR) + "/fuzz/corpus/app_projectfile/arched.qdp",
            std::filesystem::copy_options::overwrite_existing);

    form->miNewClick();
    appgltest::Settle();
    AnswerFileDialogs();
    dialogAnswers = {file};
    form->miOpenClick();
    appgltest::Settle();
    ASSERT_EQ(project->FileName, file);
    ASSERT_GT(Surfaces().size(), static_cast<std::size_t>(wallIndex));
    wall = Surfaces()[static_cast<std::size_t>(wallIndex)];
    ASSERT_EQ(wall->Areas->Count, 1);
    tiling::TSurfaceArea* area = wall->Areas->Area(0);
    ASSERT_EQ(area->Explicit, 1);
    ASSERT_NE(area->Contour, nullptr);
    bool hasArc = false;
    for (int i = 0; i < area->Contour->Count; ++i)
        for (int k = 0; k < area->Contour->GetContour(i)->Count; ++k)
            hasArc = hasArc ||
                     dynamic_cast<geometry::TContourArcSegment*>(area->Contour->GetContour(i)->GetPoint(k));
    ASSERT_TRUE(hasArc) << "the file kept the arch as an arc";
    // The outline's frame: the area's contour is the arched outline moved by the centring.
    foundation::TVec3d clo, chi;
    area->Contour->GetBounds(clo, chi);
    const foundation::TVec3d origin{clo.x, clo.y, 0}; // the outline's foot corner in the contour
    EXPECT_NEAR(chi.x - clo.x, kWidth, 1e-9);
    EXPECT_NEAR(chi.y - clo.y, kSide + kRadius, 1e-9) << "the arc's bounds reach the arch's top";
    auto world = [&](double x, double y) {
        return foundation::Vec3dTransformPoint({origin.x + x, origin.y + y, 0}, area->AbsoluteMatrix());
    };

    // A tile of 100 x 100 mm dragged onto the middle of the arch with Shift held: the area filled.
    tile = appgltest::AddSolidTile(project, "Green", "G-10", qRgb(20, 200, 40), 100, 100);
    ASSERT_NO_FATAL_FAILURE(StartTiling());
    Look({1, {}});
    const render::TPoint drop =
        project->Controller()->Context->WorldToScreenPixel(world(kWidth / 2, kSide + kRadius / 2));
    const QPoint at(drop.X, drop.Y);
    ASSERT_EQ(PickedAt(at), wall);
    apptest::THeldKeys keys;
    keys.Down.insert(app::vkShift);
    services::SetLogEnvironment(&keys);
    const bool dropped = DragTileTo(at);
    services::SetLogEnvironment(nullptr);
    ASSERT_TRUE(dropped);
    const foundation::TMat4d toOutline = area->InverseAbsoluteMatrix();
    std::vector<foundation::TBox3d> cells; // in the outline's frame
    archedwall::ForEachCell(wall, [&](tiling::TRowCell* cell) {
        foundation::TBox3d b =
            tiling::BoxUnderMatrix(cell->Box, foundation::Mat4dMultiply(cell->AbsoluteMatrix(), toOutline));
        b.min = {b.min.x - origin.x, b.min.y - origin.y, 0};
        b.max = {b.max.x - origin.x, b.max.y - origin.y, 0};
        cells.push_back(b);
    });
    ASSERT_GT(cells.size(), 600u) << "the fill reached the arch";

    // Just below the arch a tile shows (the point taken on a tile, clear of the joints), just
    // above it the wall.
    const QImage frame = Frame();
    ASSERT_FALSE(frame.isNull());
    render::TRenderContext* context = project->Controller()->Context;
    auto pixel = [&](double x, double y) {
        const render::TPoint p = context->WorldToScreenPixel(world(x, y));
        EXPECT_TRUE(p.X >= 0 && p.Y >= 0 && p.X < frame.width() && p.Y < frame.height());
        return frame.pixel(std::clamp(p.X, 0, frame.width() - 1), std::clamp(p.Y, 0, frame.height() - 1));
    };
    auto onTile = [&](double x, double y) {
        for (const foundation::TBox3d& b : cells)
            if (x > b.min.x + 0.01 && x < b.max.x - 0.01 && y > b.min.y + 0.01 && y < b.max.y - 0.01)
                return true;
        return false;
    };
    auto isTile = [](QRgb p) { return qGreen(p) > qRed(p) + 60 && qGreen(p) > qBlue(p) + 60; };
    for (int degrees = 15; degrees <= 165; degrees += 15) {
        SCOPED_TRACE(degrees);
        const double a = degrees * std::numbers::pi / 180, cx = kWidth / 2;
        const double ux = std::cos(a), uy = std::sin(a); // out of the arch; (-uy, ux) along it
        // The nearest point to the arch that lies on a tile, within 12 cm of it.
        double bx = 0, by = 0;
        bool found = false;
        for (double depth = 0.03; depth < 0.125 && !found; depth += 0.01)
            for (double along : {0.0, 0.02, -0.02, 0.04, -0.04}) {
                bx = cx + (kRadius - depth) * ux - along * uy;
                by = kSide + (kRadius - depth) * uy + along * ux;
                if ((found = onTile(bx, by))) break;
            }
        ASSERT_TRUE(found);
        EXPECT_TRUE(isTile(pixel(bx, by))) << "below the arch";
        const double out = kRadius + 0.04;
        EXPECT_FALSE(isTile(pixel(cx + out * std::cos(a), kSide + out * std::sin(a)))) << "above the arch";
    }

    // The calculation's square metres: what the tiles cover inside the outline, each tile's piece
    // clipped by GEOS against the outline with a dense arch (a piece of more than half a tile counts
    // as a whole tile). The same areas integrated here across each tile from the outline's height
    // check the clipping.
    auto top = [&](double x) {
        const double d = x - kWidth / 2;
        return kSide + std::sqrt(std::max(0.0, kRadius * kRadius - d * d));
    };
    const std::vector<double> clipped = archedwall::GeosInsideAreas(cells);
    double inside = 0, expected = 0, integrated = 0;
    const double tileArea = 0.1 * 0.1;
    for (std::size_t k = 0; k < cells.size(); ++k) {
        const foundation::TBox3d& b = cells[k];
        const double x0 = std::max(b.min.x, 0.0), x1 = std::min(b.max.x, kWidth);
        const int steps = 2000;
        const double dx = (x1 - x0) / steps;
        double a = 0;
        for (int i = 0; x1 > x0 && i < steps; ++i) {
            const double x = x0 + (i + 0.5) * dx;
            a += std::max(0.0, std::min(b.max.y, top(x)) - std::max(b.min.y, 0.0)) * dx;
        }
        integrated += a;
        EXPECT_NEAR(a, clipped[k], 1e-4 * tileArea) << "tile " << k;
        inside += clipped[k];
        if (clipped[k] > 1e-12) expected += clipped[k] <= 0.5 * tileArea ? clipped[k] : tileArea;
    }
    EXPECT_NEAR(integrated, inside, 1e-4 * inside);
    EXPECT_LT(inside, archedwall::kArea) << "the joints take their share";
    EXPECT_GT(inside, 0.9 * archedwall::kArea);
    ASSERT_TRUE(project->Compute());
    ASSERT_NE(project->ComputeFormObj, nullptr);
    catalogue::TComputeList* rows = project->ComputeFormObj->Viewer()->List();
    double counted = 0;
    for (int i = 0; i < rows->Count; ++i)
        if (catalogue::TComputeInfo* row = rows->Item(i); !dynamic_cast<catalogue::TTotalInfo*>(row)) {
            row->EnsureTexts();
            counted += row->PieceAreaSum;
        }
    EXPECT_NEAR(counted, expected, 0.005 * expected);
}

} // namespace
