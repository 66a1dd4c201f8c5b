// The design module in the real program on the OpenGL back end under Xvfb (llvmpipe): the main
// window's project switched to the design module, a green 300 x 600 mm tile of the tile set dropped
// at the centre of the view with Shift held (fill up to the end); the pick pass finds the wall, the
// drop lays its rows as one undo step, and the view's centre then shows the tile's colour. Driven by
// mouse, wheel and key events: an angle typed for one surface stays with it when another surface is
// clicked in the view; a view preset button flies the camera to its direction, drawn as it goes;
// the wheel zooms in and out.
#include "AppGLSupport.h"

#include "app/design/DragOptions.h"
#include "app/design/ModDesign.h"
#include "app/design/ModDesignPanel.h"
#include "app/modules/Modules.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/project/Projects.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/shell/Registration.h"

#include "catalogue/TileLib.h"
#include "catalogue/TilePatterns.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/TempFolder.h"
#include "foundation/VectorMath.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFolder.h"
#include "render/RenderServices.h"
#include "render/gl/GLContext.h"
#include "scene/Cameras.h"
#include "scene/SceneServices.h"
#include "services/UserActionsLog.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SurfaceAreas.h"
#include "tiling/TileAreas.h"

#include "ui/LayoutPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QWheelEvent>

#include <cstdlib>
#include <set>

namespace {

using foundation::TBaseObject;

class ModDesignGL : public appgltest::RoomFormGLTest {
protected:
    // A tile of the tile set whose picture is one colour.
    catalogue::TTilePattern* GreenTile() {
        return appgltest::AddSolidTile(project, "Green", "G-36", qRgb(20, 200, 40));
    }
};

TEST_F(ModDesignGL, ADropAtTheViewCentreLaysTheTileThere) {
    catalogue::TTilePattern* tile = GreenTile();
    ASSERT_NE(tile, nullptr);
    foundation::TSwitchModuleParams params;
    params.ModuleClass = &foundation::ClassOf<app::TModDesign>();
    project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
    auto* design = dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule);
    ASSERT_NE(design, nullptr);
    // Looking at the front wall.
    foundation::TSetViewParams front;
    front.View = 1;
    design->ExecuteCommand(foundation::cmSetView, &front);
    design->Camera->StopFlight(true);
    app::TProcessorWindow* view = View();
    ASSERT_NE(view, nullptr);
    const QImage empty = Frame();
    ASSERT_FALSE(empty.isNull());
    const float cx = static_cast<float>(view->width() / 2), cy = static_cast<float>(view->height() / 2);

    project->Controller()->Journal->CommitStep(1);
    const int before = project->Controller()->Journal->CurrentIndex;
    keys.Down = {app::vkShift};
    EXPECT_TRUE(design->DragTileOverSurface(tile, cx, cy, app::dkTile, false));
    EXPECT_TRUE(design->DragTileOverSurface(tile, cx, cy, app::dkTile, true));
    keys.Down.clear();
    EXPECT_EQ(project->Controller()->Journal->CurrentIndex, before + 1);
    ASSERT_NE(design->DragOptions, nullptr);
    EXPECT_EQ(design->DragOptions->Options().UntilEnd, 1);

    const QImage frame = Frame();
    ASSERT_FALSE(frame.isNull());
    const QRgb centre = frame.pixel(frame.width() / 2, frame.height() / 2);
    EXPECT_TRUE(qGreen(centre) > qRed(centre) + 40 && qGreen(centre) > qBlue(centre) + 40)
        << std::hex << centre << " before " << empty.pixel(empty.width() / 2, empty.height() / 2);

    // One undo takes the rows off again.
    ASSERT_TRUE(project->Controller()->Undo());
    const QRgb undone = Frame().pixel(frame.width() / 2, frame.height() / 2);
    EXPECT_FALSE(qGreen(undone) > qRed(undone) + 40 && qGreen(undone) > qBlue(undone) + 40)
        << std::hex << undone;
}

} // namespace
// The design panel in the program's window shows all its controls: the head (view, orientation,
// alignment) above the groups, and every button of a group inside the group, below its header.
TEST_F(ModDesignGL, EveryControlOfTheDesignPanelStandsInsideItsGroup) {
    foundation::TSwitchModuleParams params;
    params.ModuleClass = &foundation::ClassOf<app::TModDesign>();
    project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
    auto* design = dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule);
    ASSERT_NE(design, nullptr);
    appgltest::Settle();
    QWidget* panel = design->SidePanel;
    ASSERT_NE(panel, nullptr);
    auto rectIn = [](QWidget* w, QWidget* in) { return QRect(w->mapTo(in, QPoint(0, 0)), w->size()); };
    auto* head = panel->findChild<QWidget*>(QStringLiteral("DesignHead"));
    auto* tiling = panel->findChild<ui::TRollPanel*>(QStringLiteral("TilingControl"));
    ASSERT_TRUE(head && tiling);
    for (const char* name : {"ViewPanel", "Orientation", "AlignPanel"}) {
        auto* control = head->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(head->rect().contains(rectIn(control, head))) << name;
    }
    EXPECT_LE(rectIn(head, panel).bottom(), rectIn(tiling, panel).top());
    const QRect content(0, ui::TRollPanel::HeaderHeight, tiling->width(),
                        tiling->height() - ui::TRollPanel::HeaderHeight);
    for (const char* name : {"AddRow", "RowAbove", "ClearWall", "Replace", "ReplaceAll"}) {
        auto* button = tiling->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(content.contains(rectIn(button, tiling))) << name;
        EXPECT_TRUE(tiling->GetClientPanel()->rect().contains(rectIn(button, tiling->GetClientPanel())))
            << name;
    }
}

namespace {

// Counts the view's paints, and those made while the camera flies.
class TPaintWatch : public QObject {
public:
    TPaintWatch(QWidget* view, scene::TCamera* camera) : camera_(camera) { view->installEventFilter(this); }
    int Paints = 0, InFlight = 0;
    bool LastInFlight = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++Paints;
            LastInFlight = camera_->Flying();
            InFlight += LastInFlight;
        }
        return false;
    }

private:
    scene::TCamera* camera_;
};

// The design module active in the program's window, driven by mouse, wheel and key events.
class DesignViewGL : public ModDesignGL {
protected:
    app::TModDesign* design = nullptr;

    void SetUp() override {
        ModDesignGL::SetUp();
        if (Stopped()) return;
        foundation::TSwitchModuleParams params;
        params.ModuleClass = &foundation::ClassOf<app::TModDesign>();
        project->ExecuteProjectCommand(foundation::cmSwitchModule, &params);
        design = dynamic_cast<app::TModDesign*>(project->Controller()->ActiveModule);
        ASSERT_NE(design, nullptr);
        appgltest::Settle();
    }

    // The surfaces of the layout's rooms (walls, floor, ceiling).
    std::vector<tiling::TSimpleBoxProxyCap*> Surfaces() {
        std::vector<tiling::TSimpleBoxProxyCap*> all;
        app::TLayout* layout = project->RoomLayout();
        for (int r = 0; layout && r < layout->Children()->Count; ++r)
            if (auto* room = dynamic_cast<tiling::TRoom*>(layout->Children()->SceneItem(r)))
                for (int i = 0; room->ProxyCaps && i < room->ProxyCaps->Count; ++i)
                    if (tiling::TSimpleBoxProxyCap* cap = tiling::proxycaps::Item(room->ProxyCaps, i))
                        all.push_back(cap);
        return all;
    }
    static tiling::TTileArea* FirstBand(tiling::TTileSurface* s) {
        return s && s->Areas->Count > 0 && s->Areas->Area(0)->TileAreas->Count > 0
                   ? s->Areas->Area(0)->TileAreas->Band(0)
                   : nullptr;
    }
    // The tile dropped at a view point with Shift held (rows up to the end): the surface laid.
    tiling::TTileSurface* DropAt(catalogue::TTilePattern* tile, QPoint at) {
        std::set<tiling::TTileSurface*> bare;
        for (tiling::TSimpleBoxProxyCap* s : Surfaces())
            if (!FirstBand(s)) bare.insert(s);
        keys.Down = {app::vkShift};
        const float x = static_cast<float>(at.x()), y = static_cast<float>(at.y());
        design->DragTileOverSurface(tile, x, y, app::dkTile, false);
        design->DragTileOverSurface(tile, x, y, app::dkTile, true);
        keys.Down.clear();
        for (tiling::TSimpleBoxProxyCap* s : Surfaces())
            if (bare.count(s) && FirstBand(s)) return s;
        return nullptr;
    }
    // Whether a tile laid on the surface is selected.
    static bool TileSelected(tiling::TTileSurface* s) {
        tiling::TTileArea* band = FirstBand(s);
        for (int r = 0; band && r < band->Rows->Count; ++r)
            for (int c = 0; c < band->Rows->Row(r)->CellCount(); ++c)
                if (band->Rows->Row(r)->Cell(c)->Selected) return true;
        return false;
    }
    void Click(QWidget* w, QPoint at, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(w, Qt::LeftButton, modifiers, at);
        appgltest::Settle();
    }
    void TypeAngle(const char* text, bool enter) {
        ui::TEditControl* box = design->Panel->Angle;
        Click(box, box->rect().center());
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, QString::fromLatin1(text));
        if (enter) QTest::keyClick(box, Qt::Key_Return);
        appgltest::Settle();
    }
};

TEST_F(DesignViewGL, AnAngleTypedForOneSurfaceStaysWithItWhenAnotherIsClicked) {
    catalogue::TTilePattern* tile = GreenTile();
    ASSERT_NE(tile, nullptr);
    foundation::TSetViewParams front;
    front.View = 1;
    design->ExecuteCommand(foundation::cmSetView, &front);
    design->Camera->StopFlight(true);
    app::TProcessorWindow* view = View();
    ASSERT_NE(view, nullptr);
    // The wall ahead at the view's centre, the floor's strip below it (the framed room fills most
    // of the view's width; the floor's near edge lies 0.45 of the width below the centre).
    const QPoint wallPoint(view->width() / 2, view->height() / 2);
    const QPoint floorPoint(view->width() / 2, view->height() / 2 + view->width() * 45 / 100);
    tiling::TTileSurface* wall = DropAt(tile, wallPoint);
    tiling::TTileSurface* floor = DropAt(tile, floorPoint);
    ASSERT_TRUE(wall && floor);
    ASSERT_NE(wall, floor);

    struct {
        const char* Name;
        bool Enter;
    } cases[] = {{"typed, then the floor clicked", false}, {"typed and entered", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (tiling::TTileSurface* s : {wall, floor})
            FirstBand(s)->RotateChildFrame({0, 0, 0}, -FirstBand(s)->Angle);
        // A tile of the wall selected: the first click takes the wall, the next one its tile.
        for (int i = 0; i < 2 && !TileSelected(wall); ++i)
            Click(view, wallPoint);
        ASSERT_TRUE(TileSelected(wall));
        TypeAngle("30", c.Enter);
        EXPECT_NEAR(FirstBand(wall)->Angle, 30, 1e-9);
        Click(view, floorPoint);
        EXPECT_NEAR(FirstBand(wall)->Angle, 30, 1e-9);
        EXPECT_NEAR(FirstBand(floor)->Angle, 0, 1e-9);
        // The box shows the floor's angle now; clicking the wall again changes neither.
        Click(view, wallPoint);
        EXPECT_NEAR(FirstBand(wall)->Angle, 30, 1e-9);
        EXPECT_NEAR(FirstBand(floor)->Angle, 0, 1e-9);
    }
    // A floor tile added with Shift: the selected angles differ and the box goes blank. It shows
    // them without setting them, and entering and leaving it untouched sets nothing either.
    for (int i = 0; i < 2 && !TileSelected(floor); ++i)
        Click(view, floorPoint, Qt::ShiftModifier);
    ASSERT_TRUE(TileSelected(wall) && TileSelected(floor));
    EXPECT_EQ(design->Panel->Angle->text(), QString());
    Click(design->Panel->Angle, design->Panel->Angle->rect().center());
    Click(design->Panel->Gap, design->Panel->Gap->rect().center());
    EXPECT_NEAR(FirstBand(wall)->Angle, 30, 1e-9);
    EXPECT_NEAR(FirstBand(floor)->Angle, 0, 1e-9);
}

TEST_F(DesignViewGL, AViewPresetButtonFliesTheCameraThereDrawnAsItGoes) {
    app::TProcessorWindow* view = View();
    ASSERT_NE(view, nullptr);
    Frame();
    const struct {
        const char* Button;
        foundation::TVec3d Up, Back;
    } presets[] = {{"View2", {0, 1, 0}, {-1, 0, 0}}, {"View3", {0, 1, 0}, {0, 0, -1}}};
    for (const auto& preset : presets) {
        SCOPED_TRACE(preset.Button);
        auto* button = design->Panel->findChild<QWidget*>(QString::fromLatin1(preset.Button));
        ASSERT_NE(button, nullptr);
        TPaintWatch paints(view, design->Camera);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(design->Camera->Flying());
        // Nothing but the event loop: the flight's timer drives it and asks for each frame.
        QElapsedTimer clock;
        clock.start();
        while (design->Camera->Flying() && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        appgltest::Settle();
        EXPECT_FALSE(design->Camera->Flying());
        EXPECT_TRUE(foundation::Vec3dSameWithin(design->Camera->YAxis->GetValue(), preset.Up, 1e-9));
        EXPECT_TRUE(foundation::Vec3dSameWithin(design->Camera->ZAxis->GetValue(), preset.Back, 1e-9));
        EXPECT_GE(paints.InFlight, 5) << "frames of the flight";
        EXPECT_GT(paints.Paints, paints.InFlight);
        EXPECT_FALSE(paints.LastInFlight) << "the view at the preset drawn last";
    }
}

TEST_F(DesignViewGL, TheWheelZoomsInAndBackOut) {
    app::TProcessorWindow* view = View();
    ASSERT_NE(view, nullptr);
    const QPoint at(view->width() / 2, view->height() / 2);
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    };
    for (auto [modifiers, factor] : {std::pair{Qt::NoModifier, 1.05}, std::pair{Qt::ShiftModifier, 1.2}}) {
        SCOPED_TRACE(factor);
        const double start = design->Camera->Zoom;
        wheel(120, modifiers);
        EXPECT_NEAR(design->Camera->Zoom, start * factor, 1e-9 * start) << "up: in";
        wheel(-120, modifiers);
        EXPECT_NEAR(design->Camera->Zoom, start, 1e-9 * start) << "down: out again";
    }
}

} // namespace
