// The object installation module in the real program on the OpenGL back end under Xvfb (llvmpipe):
// the main window's project switched to "Installation of objects", the camera looking at the front
// wall, and a box, a mirror or a niche dragged from its option panel's picture into the view, the
// pick pass finding the surface under the pointer. A drop on a wall is one undo step; a drop where
// nothing hosts the object, a drag that leaves the view or one that is cancelled leaves nothing
// behind. A niche stays flush with its wall and takes its opening out of the wall's tiles; a
// mirror stands 1 mm in front of its wall. Placed boxes are moved (snapping to each other's
// corners), nudged with Scroll Lock, deselected and deleted.
#include "AppGLSupport.h"
#include "ComputedTiles.h"

#include "app/design/ModDesign.h"
#include "app/objects/ModObjectCatalog.h"
#include "app/objects/ObjectPropertyPanel.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/MainForm.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"
#include "app/view/ModView.h"

#include "catalogue/ComputeForm.h"
#include "catalogue/ComputeServices.h"
#include "catalogue/TilePatterns.h"
#include "foundation/BoundingBox.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/Matrices.h"
#include "foundation/VectorMath.h"
#include "render/RenderServices.h"
#include "scene/Mirror.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "ui/LogHooks.h"
#include "ui/PropertyList.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using foundation::TVec3d;

// The objects of a class anywhere under a scene object.
using appgltest::Collect;

using apptest::CountedTiles;

class ModObjectCatalogGL : public appgltest::RoomFormGLTest {
protected:
    app::TModObjectCatalog* objects = nullptr;

    // The view keeps its width between the property panel and the object catalogue.
    ModObjectCatalogGL() { formWidth = 900 + ui::ScaledPanelWidth(); }

    void SetUp() override {
        RoomFormGLTest::SetUp();
        if (Stopped()) return;
        objects = SwitchTo<app::TModObjectCatalog>();
        ASSERT_NE(objects, nullptr) << "\"Installation of objects\" switches to the module";
        ASSERT_NE(objects->Panel, nullptr);
        EXPECT_TRUE(objects->Panel->isVisible());
        // Looking at the front wall.
        foundation::TSetViewParams front;
        front.View = 1;
        objects->ExecuteCommand(foundation::cmSetView, &front);
        objects->Camera->StopFlight(true);
        Frame();
        Journal()->CommitStep(1);
    }
    void TearDown() override {
        app::SetDesignDragRunner(nullptr);
        keys.Down.clear();
        keys.Toggled.clear();
        RoomFormGLTest::TearDown();
    }

    foundation::TChangeMonitor* Journal() { return project->Controller()->Journal; }
    render::TRenderContext* Context() { return project->Controller()->ModuleContext; }
    app::TProcessorWindow* ViewWindow() { return View(); }
    float CentreX() { return static_cast<float>(ViewWindow()->width() / 2); }
    float CentreY() { return static_cast<float>(ViewWindow()->height() / 2); }

    template <class T>
    std::vector<T*> All() {
        std::vector<T*> out;
        Collect<T>(project->RoomLayout(), out);
        return out;
    }

    // A drag of the option panel of the kind (1 box, 2 mirror, 3 niche) through the view's points,
    // dropped at the last one (or cancelled, or left); the runner stands in for the window
    // system's drag loop.
    enum TEnd { endDrop, endCancel, endLeave };
    void DragIn(int kind, const std::vector<QPointF>& path, TEnd end = endDrop) {
        app::SetDesignDragRunner([&](QWidget* source) {
            EXPECT_EQ(objects->DragKind(source), kind);
            bool accept = false;
            for (std::size_t i = 0; i < path.size(); ++i)
                objects->DragOver(nullptr, static_cast<float>(path[i].x()), Context(),
                                  static_cast<float>(path[i].y()), i == 0 ? 0 : 2, accept);
            if (end == endLeave) objects->DragOver(nullptr, 0, Context(), 0, 1, accept);
            if (end != endDrop) return false;
            objects->DragDrop(nullptr, static_cast<float>(path.back().x()), Context(),
                              static_cast<float>(path.back().y()));
            return true;
        });
        app::TBoxOptionsPanel* panel = objects->Panel->Geometry->Options[static_cast<std::size_t>(kind - 1)];
        ASSERT_TRUE(panel->OnStartDrag);
        panel->OnStartDrag(panel);
        app::SetDesignDragRunner(nullptr);
        Frame();
    }
    std::vector<QPointF> AtCentre(double dx = 0) {
        return {QPointF(CentreX() + dx - 30, CentreY() + 20), QPointF(CentreX() + dx, CentreY())};
    }

    // The surface of the kind facing the camera tiled up to the end, the calculation window
    // open: the surface.
    tiling::TSimpleBoxProxyCap* TileTheFrontWall(std::uint8_t kind = tiling::pkWall) {
        return TileTheSurface(kind, 1, "Green", "G-36", qRgb(20, 200, 40));
    }
    // The surface of the kind facing the camera (facing 1) or turned away from it, behind the
    // camera (facing -1), tiled with a tile of the colour.
    tiling::TSimpleBoxProxyCap* TileTheSurface(std::uint8_t kind, int facing, const std::string& name,
                                               const std::string& code, QRgb colour) {
        catalogue::TTilePattern* tile = appgltest::AddSolidTile(project, name, code, colour);
        tiling::TSimpleBoxProxyCap* wall = nullptr;
        for (tiling::TSimpleBoxProxyCap* cap : All<tiling::TSimpleBoxProxyCap>())
            if (cap->Kind == kind &&
                facing * foundation::Vec3dDot(TVec3d{cap->AbsoluteMatrix()[2].x, cap->AbsoluteMatrix()[2].y,
                                                     cap->AbsoluteMatrix()[2].z},
                                              objects->Camera->ZAxis->GetValue()) >
                    0.9)
                wall = cap;
        if (!tile || !wall) return nullptr;
        foundation::TDragRowParams row;
        row.Drop = 1;
        row.Inner->SetSource(tile);
        row.Inner->Gap = 0.002;
        row.Inner->RowCount = 1;
        row.Inner->ShiftDown = 1;
        wall->ExecuteCommand(foundation::cmDragRowPreview, &row);
        if (!row.Handled) return nullptr;
        Journal()->CommitStep(foundation::cmDragRowPreview);
        return project->Compute() ? wall : nullptr;
    }

    // The screen point of a world point in the view.
    QPointF Screen(const TVec3d& world) {
        TVec3d s{};
        Context()->WorldToScreen(world, s);
        return {s.x, s.y};
    }
};

tiling::TSimpleBoxProxyCap* HostWall(scene::TBaseSceneObject* obj) {
    auto* cap = obj ? dynamic_cast<tiling::TSimpleBoxProxyCap*>(obj->Parent) : nullptr;
    return cap && cap->Kind == tiling::pkWall ? cap : nullptr;
}

TEST_F(ModObjectCatalogGL, ABoxDroppedOnTheWallIsOneStepThatUndoTakesBack) {
    const int before = Journal()->CurrentIndex;
    DragIn(app::okBox, AtCentre());
    auto walls = All<tiling::TWall>();
    ASSERT_EQ(walls.size(), 1u);
    tiling::TWall* box = walls[0];
    EXPECT_NE(HostWall(box), nullptr) << "on the wall under the pointer";
    EXPECT_FALSE(box->Moving);
    EXPECT_TRUE(box->Selected);
    EXPECT_EQ(Journal()->CurrentIndex, before + 1);
    EXPECT_EQ(objects->PlacedObject, nullptr);
    EXPECT_FALSE(render::SomethingMoving);
    // Its sizes are the panel's: a box of 0.5 m.
    foundation::TBox3d bounds;
    ASSERT_TRUE(box->GetBoundingBox(bounds, nullptr));
    EXPECT_NEAR(bounds.max.x - bounds.min.x, 0.5, 1e-6);
    // Standing on the wall: its lowest z in the wall's frame is the wall's plane.
    const foundation::TBox3d inWall = foundation::Box3dTransformCopy(bounds, box->LocalMatrix());
    EXPECT_NEAR(inWall.min.z, 0, 1e-6);

    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_TRUE(All<tiling::TWall>().empty());
    EXPECT_EQ(objects->PlacedObject, nullptr);
    ASSERT_TRUE(project->Controller()->Redo());
    EXPECT_EQ(All<tiling::TWall>().size(), 1u);
}

TEST_F(ModObjectCatalogGL, ABoxWithoutAHostACancelledDragAndALeavingDragLeaveNothing) {
    const int before = Journal()->CurrentIndex;
    // The camera looks up into the sky above the room: nothing hosts the box.
    objects->Camera->Position->SetPoint({0, 60, 0});
    objects->Camera->YAxis->SetPoint({0, 0, 1});
    objects->Camera->ZAxis->SetPoint({0, -1, 0});
    Frame();
    DragIn(app::okBox, AtCentre());
    EXPECT_TRUE(All<tiling::TWall>().empty());
    EXPECT_EQ(objects->PlacedObject, nullptr);
    EXPECT_EQ(Journal()->CurrentIndex, before);
    // Back to the wall: a cancelled drag and one that leaves the view free what they placed.
    foundation::TSetViewParams front;
    front.View = 1;
    objects->ExecuteCommand(foundation::cmSetView, &front);
    objects->Camera->StopFlight(true);
    Frame();
    // The flight's end is a step of its own.
    const int afterFlight = Journal()->CurrentIndex;
    for (TEnd end : {endCancel, endLeave}) {
        DragIn(app::okBox, AtCentre(), end);
        EXPECT_TRUE(All<tiling::TWall>().empty()) << end;
        EXPECT_EQ(objects->PlacedObject, nullptr) << end;
        EXPECT_FALSE(render::SomethingMoving) << end;
    }
    EXPECT_EQ(Journal()->CurrentIndex, afterFlight);
}

TEST_F(ModObjectCatalogGL, ANicheStaysFlushAlongItsWallAndTakesItsOpeningOutOfTheTiles) {
    tiling::TSimpleBoxProxyCap* wall = TileTheFrontWall();
    ASSERT_NE(wall, nullptr);
    catalogue::TComputeForm& form = *project->ComputeFormObj;
    const int tiled = CountedTiles(form);
    ASSERT_GT(tiled, 10);

    objects->Panel->Geometry->Choose(2);
    objects->Panel->Geometry->Options[2]->Edits[0]->SetValue(1.0);
    objects->Panel->Geometry->Options[2]->Edits[2]->SetValue(1.0);
    const int before = Journal()->CurrentIndex;
    DragIn(app::okNiche, {QPointF(CentreX() - 80, CentreY()), QPointF(CentreX() - 40, CentreY() + 10),
                          QPointF(CentreX(), CentreY())});
    auto niches = All<tiling::TNiche>();
    ASSERT_EQ(niches.size(), 1u);
    tiling::TNiche* niche = niches[0];
    EXPECT_EQ(niche->Parent, wall);
    EXPECT_EQ(Journal()->CurrentIndex, before + 1);
    // Its outer face lies in the wall's plane.
    foundation::TBox3d bounds;
    ASSERT_TRUE(niche->GetBoundingBox(bounds, nullptr));
    EXPECT_NEAR(foundation::Box3dTransformCopy(bounds, niche->LocalMatrix()).max.z, 0, 1e-6);
    // The wall's tiles lose those of the opening (1 x 1 m of 300 x 600 mm tiles).
    Frame();
    const int withNiche = CountedTiles(form);
    EXPECT_LT(withNiche, tiled);
    EXPECT_GE(tiled - withNiche, 3);
    // Moved along the wall, it stays flush.
    objects->MouseDown(app::mbLeft, 0, Context(), CentreX(), CentreY());
    std::uint16_t out = 0;
    objects->MouseMove(app::shLeft, Context(), out, CentreX() + 30, CentreY() + 5);
    objects->MouseMove(app::shLeft, Context(), out, CentreX() + 60, CentreY() + 10);
    objects->MouseUp(app::mbLeft, 0, Context(), CentreX() + 60, CentreY() + 10);
    EXPECT_EQ(niche->Parent, wall);
    ASSERT_TRUE(niche->GetBoundingBox(bounds, nullptr));
    EXPECT_NEAR(foundation::Box3dTransformCopy(bounds, niche->LocalMatrix()).max.z, 0, 1e-6);
}

TEST_F(ModObjectCatalogGL, ABoxOnATiledWallOrFloorTakesItsFootprintOutOfTheTiles) {
    for (std::uint8_t kind : {tiling::pkWall, tiling::pkFloor}) {
        SCOPED_TRACE(kind == tiling::pkWall ? "wall" : "floor");
        foundation::TSetViewParams view;
        view.View = kind == tiling::pkWall ? 1 : 0;
        objects->ExecuteCommand(foundation::cmSetView, &view);
        objects->Camera->StopFlight(true);
        Frame();
        tiling::TSimpleBoxProxyCap* surface = TileTheFrontWall(kind);
        ASSERT_NE(surface, nullptr);
        catalogue::TComputeForm& form = *project->ComputeFormObj;
        const int tiled = CountedTiles(form);
        for (int i = 0; i < 3; ++i)
            objects->Panel->Geometry->Options[0]->Edits[static_cast<std::size_t>(i)]->SetValue(1.25);
        DragIn(app::okBox, AtCentre());
        std::vector<tiling::TWall*> boxes;
        for (tiling::TWall* box : All<tiling::TWall>())
            if (box->Parent == surface) boxes.push_back(box);
        ASSERT_EQ(boxes.size(), 1u);
        Frame();
        // A box of 1.25 m covers at least one whole row of four tiles of 300 mm.
        EXPECT_LE(CountedTiles(form), tiled - 2) << tiled;
        // Taken back, so that the next surface is seen bare.
        ASSERT_TRUE(project->Controller()->Undo());
        EXPECT_EQ(CountedTiles(form), tiled);
    }
}

TEST_F(ModObjectCatalogGL, ABoxCarriedFromTheWallOntoTheFloorStandsOnIt) {
    objects->Panel->Geometry->Options[0]->Edits[2]->SetValue(0.3);
    DragIn(app::okBox, {QPointF(CentreX(), CentreY()), QPointF(CentreX(), CentreY() + 40),
                        QPointF(CentreX(), ViewWindow()->height() - 60.0),
                        QPointF(CentreX() + 5, ViewWindow()->height() - 40.0)});
    auto boxes = All<tiling::TWall>();
    ASSERT_EQ(boxes.size(), 1u);
    auto* floor = dynamic_cast<tiling::TSimpleBoxProxyCap*>(boxes[0]->Parent);
    ASSERT_NE(floor, nullptr);
    ASSERT_EQ(floor->Kind, tiling::pkFloor);
    // Upright: its height (0.3 m) stands along the floor's normal, from the floor up.
    foundation::TBox3d bounds;
    ASSERT_TRUE(boxes[0]->GetBoundingBox(bounds, nullptr));
    const foundation::TBox3d onFloor = foundation::Box3dTransformCopy(bounds, boxes[0]->LocalMatrix());
    EXPECT_NEAR(onFloor.min.z, 0, 1e-6);
    EXPECT_NEAR(onFloor.max.z, 0.3, 1e-6);
}

TEST_F(ModObjectCatalogGL, ABoxMovedAwayLeavesTheFloorWhole) {
    // Looking down on the floor.
    foundation::TSetViewParams above;
    above.View = 0;
    objects->ExecuteCommand(foundation::cmSetView, &above);
    objects->Camera->StopFlight(true);
    const QImage empty = Frame();
    const int cx = static_cast<int>(CentreX()), cy = static_cast<int>(CentreY());
    const QRgb floor = empty.pixel(cx, cy);
    DragIn(app::okBox, AtCentre());
    auto boxes = All<tiling::TWall>();
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_TRUE(boxes[0]->Selected);
    std::uint16_t out = 0;
    objects->MouseDown(app::mbLeft, 0, Context(), CentreX(), CentreY());
    ASSERT_EQ(objects->NudgeState, 1);
    for (int step = 1; step <= 4; ++step)
        objects->MouseMove(app::shLeft, Context(), out, CentreX() + 30.0f * static_cast<float>(step),
                           CentreY());
    objects->MouseUp(app::mbLeft, 0, Context(), CentreX() + 120, CentreY());
    const QRgb after = Frame().pixel(cx, cy);
    EXPECT_LT(std::abs(qRed(after) - qRed(floor)) + std::abs(qGreen(after) - qGreen(floor)) +
                  std::abs(qBlue(after) - qBlue(floor)),
              40)
        << std::hex << after << " where the floor was " << floor;
}

TEST_F(ModObjectCatalogGL, AMirrorStandsAMillimetreInFrontOfItsWall) {
    objects->Panel->Geometry->Choose(1);
    DragIn(app::okMirror, AtCentre());
    auto mirrors = All<scene::TMirror>();
    ASSERT_EQ(mirrors.size(), 1u);
    scene::TMirror* mirror = mirrors[0];
    ASSERT_NE(HostWall(mirror), nullptr);
    foundation::TBox3d bounds;
    ASSERT_TRUE(mirror->GetBoundingBox(bounds, nullptr));
    EXPECT_NEAR(foundation::Box3dTransformCopy(bounds, mirror->LocalMatrix()).min.z, 0.001, 1e-6);
    EXPECT_NEAR(mirror->Size.x, 0.5, 1e-9);
    EXPECT_NEAR(mirror->Size.y, 0.5, 1e-9);
}

// The room's shadows on, as the module draws them: the shadow pass runs before the reflection,
// and what it leaves bound must not be what the reflected room is drawn with.
TEST_F(ModObjectCatalogGL, AMirrorOnTheFrontWallShowsTheTiledWallBehindTheCamera) {
    ASSERT_NE(TileTheSurface(tiling::pkWall, -1, "Red", "R-12", qRgb(210, 30, 30)), nullptr);
    objects->Panel->Geometry->Choose(1);
    DragIn(app::okMirror, AtCentre());
    auto mirrors = All<scene::TMirror>();
    ASSERT_EQ(mirrors.size(), 1u);
    scene::TMirror* mirror = mirrors[0];
    mirror->SetSelected(false);
    const foundation::TMat4d& at = mirror->AbsoluteMatrix();
    const TVec3d centre{at[3].x, at[3].y, at[3].z};
    const TVec3d normal{at[2].x, at[2].y, at[2].z};
    const TVec3d side{at[0].x, at[0].y, at[0].z};
    auto onGlass = [&](double dx) { return foundation::Vec3dAddScaled(centre, side, dx); };
    struct TCase {
        const char* name;
        double distance; // of the eye in front of the glass; 0 keeps the preset's view
    } cases[] = {{"the front view of the room", 0}, {"standing 1 m in front of the glass", 1.0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.distance > 0) {
            objects->Camera->Position->SetPoint(foundation::Vec3dAddScaled(centre, normal, c.distance));
            objects->Camera->YAxis->SetPoint({0, 1, 0});
            objects->Camera->ZAxis->SetPoint(normal);
        }
        const QImage frame = Frame();
        // Both halves of the glass and its middle show the red wall behind the eye, with the
        // mirror's faint tint; the wall beside the glass stays as it is.
        for (double dx : {-0.15, 0.0, 0.15}) {
            const QPointF p = Screen(onGlass(dx));
            const QRgb glass = frame.pixel(static_cast<int>(p.x()), static_cast<int>(p.y()));
            EXPECT_TRUE(appgltest::IsRed(glass)) << "at " << dx << " m: " << std::hex << glass;
        }
        const QPointF beside = Screen(onGlass(0.5));
        const QRgb wall = frame.pixel(static_cast<int>(beside.x()), static_cast<int>(beside.y()));
        EXPECT_FALSE(appgltest::IsRed(wall)) << std::hex << wall;
    }
}

TEST_F(ModObjectCatalogGL, AMoveSnapsToTheCornerOfAnotherBoxUnlessCtrlIsHeld) {
    DragIn(app::okBox, AtCentre(-120));
    DragIn(app::okBox, AtCentre(120));
    auto boxes = All<tiling::TWall>();
    ASSERT_EQ(boxes.size(), 2u);
    tiling::TWall* still = boxes[0];
    tiling::TWall* moved = boxes[1];
    auto origin = [](scene::TBaseSceneObject* obj) {
        return foundation::Vec3dTransformPoint(TVec3d{0, 0, 0}, obj->AbsoluteMatrix());
    };
    if (Screen(origin(still)).x() > Screen(origin(moved)).x()) std::swap(still, moved);
    // The still box's corner facing the camera at its top right, and the moved box's middle.
    foundation::TBox3d bounds, movedBounds;
    ASSERT_TRUE(still->GetBoundingBox(bounds, nullptr));
    ASSERT_TRUE(moved->GetBoundingBox(movedBounds, nullptr));
    const TVec3d back = objects->Camera->ZAxis->GetValue();
    TVec3d corner{};
    double best = -1e300;
    for (int i = 0; i < 8; ++i) {
        const TVec3d local{i & 1 ? bounds.max.x : bounds.min.x, i & 2 ? bounds.max.y : bounds.min.y,
                           i & 4 ? bounds.max.z : bounds.min.z};
        const TVec3d world = foundation::Vec3dTransformPoint(local, still->AbsoluteMatrix());
        const QPointF p = Screen(world);
        const double score = foundation::Vec3dDot(world, back) * 1e4 + p.x() - p.y();
        if (score > best) best = score, corner = world;
    }
    const TVec3d middle{(movedBounds.min.x + movedBounds.max.x) / 2,
                        (movedBounds.min.y + movedBounds.max.y) / 2,
                        (movedBounds.min.z + movedBounds.max.z) / 2};
    for (bool ctrl : {true, false}) {
        SCOPED_TRACE(ctrl ? "with Ctrl" : "snapping");
        still->SetSelected(false);
        moved->SetSelected(true);
        Frame();
        keys.Down.clear();
        if (ctrl) keys.Down.insert(app::vkControl);
        const QPointF target = Screen(corner);
        const QPointF press = Screen(foundation::Vec3dTransformPoint(middle, moved->AbsoluteMatrix()));
        const int before = Journal()->CurrentIndex;
        std::uint16_t out = 0;
        objects->MouseDown(app::mbLeft, 0, Context(), static_cast<float>(press.x()),
                           static_cast<float>(press.y()));
        ASSERT_EQ(objects->NudgeState, 1)
            << "a press on the selected box moves it " << press.x() << "," << press.y();
        objects->MouseMove(app::shLeft, Context(), out, static_cast<float>((press.x() + target.x()) / 2),
                           static_cast<float>(press.y()));
        Frame();
        // 8 pixels off the corner.
        const float x = static_cast<float>(target.x() + 6), y = static_cast<float>(target.y() - 5);
        objects->MouseMove(app::shLeft, Context(), out, x, y);
        objects->MouseUp(app::mbLeft, 0, Context(), x, y);
        EXPECT_EQ(Journal()->CurrentIndex, before + 1) << "one step 4";
        const TVec3d grab = foundation::Vec3dTransformPoint(moved->GrabPoint, moved->AbsoluteMatrix());
        const double off = foundation::Vec3dLength(foundation::Vec3dSub(grab, corner));
        if (ctrl)
            EXPECT_GT(off, 1e-3);
        else
            EXPECT_LT(off, 1e-6);
    }
}

TEST_F(ModObjectCatalogGL, DeleteIsOneStepCtrlDDeselectsAndScrollLockArrowsNudgeAsOneStep) {
    DragIn(app::okBox, AtCentre());
    auto boxes = All<tiling::TWall>();
    ASSERT_EQ(boxes.size(), 1u);
    tiling::TWall* box = boxes[0];
    ASSERT_TRUE(box->Selected);
    // Scroll Lock on: the arrows nudge the selection, Escape ends the nudge as one step.
    keys.Toggled = {ui::VK_SCROLL};
    int before = Journal()->CurrentIndex;
    const TVec3d at = box->Position->GetValue();
    for (int i = 0; i < 3; ++i) {
        keys.Down = {app::vkLeft};
        std::uint16_t key = app::vkLeft;
        objects->KeyDown(key, 0, Context());
    }
    keys.Down.clear();
    std::uint16_t escape = app::vkEscape;
    objects->KeyDown(escape, 0, Context());
    EXPECT_EQ(Journal()->CurrentIndex, before + 1);
    EXPECT_GT(foundation::Vec3dLength(foundation::Vec3dSub(box->Position->GetValue(), at)), 1e-6);
    keys.Toggled.clear();
    // Ctrl+D deselects.
    std::uint16_t d = 'D';
    objects->KeyDown(d, app::shCtrl, Context());
    EXPECT_FALSE(box->Selected);
    // Delete removes the selected box as one step 60.
    box->SetSelected(true);
    before = Journal()->CurrentIndex;
    std::uint16_t del = 46;
    objects->KeyDown(del, 0, Context());
    EXPECT_TRUE(All<tiling::TWall>().empty());
    EXPECT_EQ(Journal()->CurrentIndex, before + 1);
    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_EQ(All<tiling::TWall>().size(), 1u);
}

// A box placed, the view module visited and the way back taken: "Delete object" removes the box, and
// one undo brings it back in the object module, where the deletion was made.
TEST_F(ModObjectCatalogGL, UndoOfDeleteObjectBringsTheBoxBackAndStaysInTheModule) {
    DragIn(app::okBox, AtCentre());
    ASSERT_EQ(All<tiling::TWall>().size(), 1u);
    // A step closed in the view module (the way there among it), then the way back.
    ASSERT_NE(SwitchTo<app::TModView>(), nullptr);
    Journal()->CommitStep(1);
    ASSERT_EQ(SwitchTo<app::TModObjectCatalog>(), objects);
    All<tiling::TWall>()[0]->SetSelected(true);
    QWidget* button = nullptr;
    for (QWidget* w : form->findChildren<QWidget*>(QStringLiteral("DeleteObject")))
        if (w->isVisible()) button = w;
    ASSERT_NE(button, nullptr) << "\"Delete object\" shows";
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    appgltest::Settle();
    ASSERT_TRUE(All<tiling::TWall>().empty());
    ASSERT_TRUE(project->Controller()->Undo());
    appgltest::Settle();
    EXPECT_EQ(All<tiling::TWall>().size(), 1u);
    EXPECT_EQ(project->Controller()->ActiveModule, objects) << "still the object module";
}

} // namespace
