// Objects dragged from the object catalogue into the room, in the real program on the OpenGL back
// end under Xvfb (llvmpipe): the catalogue panel beside the view lists the fixture models copied
// into the program's Lib/Objects; a card is pressed in the third of its picture the object is to be
// held at and dragged into the view, the pick pass finding the surface under the pointer. The
// object is held at that point of its box, a drop is one undo step, and a model that does not load
// leaves nothing and refuses the drag.
#include "AppGLSupport.h"

#include "app/design/ModDesign.h"
#include "app/objects/ModObjectCatalog.h"
#include "app/objects/ObjectCatalogPanel.h"
#include "app/project/Project.h"
#include "app/project/ProjectCommonCamera.h"
#include "app/rooms/RoomLayout.h"
#include "app/shell/Processor.h"
#include "app/shell/ProcessorWindow.h"

#include "foundation/BoundingBox.h"
#include "foundation/ChangeMonitor.h"
#include "foundation/Commands.h"
#include "foundation/VectorMath.h"
#include "render/RenderServices.h"
#include "scene/MeshObject.h"
#include "scene/ObjectFiles.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;
using foundation::TVec3d;

using appgltest::Collect;

class ObjectCatalogDragGL : public appgltest::RoomFormGLTest {
protected:
    app::TModObjectCatalog* objects = nullptr;
    app::TObjectCatalogPanel* catalogue = nullptr;

    void SetUp() override {
        RoomFormGLTest::SetUp();
        if (Stopped()) return;
        // The fixture models become the program's object catalogue.
        const fs::path lib = temp.path / "Lib" / "Objects";
        fs::create_directories(lib);
        fs::copy(fs::path(VALTIRO_TEST_DATA) / "objects", lib, fs::copy_options::recursive);
        objects = SwitchTo<app::TModObjectCatalog>();
        ASSERT_NE(objects, nullptr);
        catalogue = objects->CatalogPanel;
        ASSERT_NE(catalogue, nullptr);
        EXPECT_TRUE(catalogue->isVisible()) << "the catalogue shows beside the view";
        catalogue->Rescan();
        appgltest::Settle();
        foundation::TSetViewParams front;
        front.View = 1;
        objects->ExecuteCommand(foundation::cmSetView, &front);
        objects->Camera->StopFlight(true);
        Frame();
        project->Controller()->Journal->CommitStep(1);
    }
    void TearDown() override {
        app::SetDesignDragRunner(nullptr);
        keys.Down.clear();
        RoomFormGLTest::TearDown();
    }

    render::TRenderContext* Context() { return project->Controller()->ModuleContext; }
    foundation::TChangeMonitor* Journal() { return project->Controller()->Journal; }
    std::vector<scene::TMeshObject*> Meshes() {
        std::vector<scene::TMeshObject*> out;
        Collect<scene::TMeshObject>(project->RoomLayout(), out);
        // Elements of a placed model are mesh objects too: only the models themselves.
        std::erase_if(out, [](scene::TMeshObject* mesh) { return mesh->IsElement(); });
        return out;
    }

    // The card of the model in the grid, in viewport pixels.
    std::optional<QRect> Card(const std::string& defaultName) {
        app::TObjectCatalogBoxWithGroups& box = *catalogue->Box;
        std::vector<ui::Ref<ui::ILayout>> stack{box.GetRoot()};
        while (!stack.empty()) {
            auto node = stack.back();
            stack.pop_back();
            if (!node) continue;
            if (node->GetID() == box.GetItemLayout()->GetID() && node->GetName() == defaultName)
                return box.GetNodeRect(node, false).translated(-box.GetScrollX(), -box.GetScrollY());
            for (int i = node->GetChildCount() - 1; i >= 0; --i)
                stack.push_back(node->GetChild(i));
        }
        return std::nullopt;
    }
    // Presses the card at the point and drags it through the view's points; dropped at the last
    // one unless the drag is refused. Answers whether a move was accepted.
    bool DragCard(const std::string& name, QPoint inCard, const std::vector<QPointF>& path) {
        const auto card = Card(name);
        EXPECT_TRUE(card) << name;
        if (!card) return false;
        QWidget* grid = catalogue->Box->viewport();
        QTest::mousePress(grid, Qt::LeftButton, Qt::NoModifier, card->topLeft() + inCard);
        QTest::mouseRelease(grid, Qt::LeftButton, Qt::NoModifier, card->topLeft() + inCard);
        bool anyAccepted = false;
        app::SetDesignDragRunner([&](QWidget* source) {
            EXPECT_EQ(objects->DragKind(source), app::okObject);
            bool accept = false;
            for (std::size_t i = 0; i < path.size(); ++i) {
                objects->DragOver(nullptr, static_cast<float>(path[i].x()), Context(),
                                  static_cast<float>(path[i].y()), i == 0 ? 0 : 2, accept);
                anyAccepted = anyAccepted || accept;
            }
            if (!accept) return false;
            objects->DragDrop(nullptr, static_cast<float>(path.back().x()), Context(),
                              static_cast<float>(path.back().y()));
            return true;
        });
        catalogue->Box->OnBeginDrag(catalogue->Box);
        app::SetDesignDragRunner(nullptr);
        Frame();
        return anyAccepted;
    }
    QPointF Screen(const TVec3d& world) {
        TVec3d s{};
        Context()->WorldToScreen(world, s);
        return {s.x, s.y};
    }
    float CentreX() { return static_cast<float>(View()->width() / 2); }
    float CentreY() { return static_cast<float>(View()->height() / 2); }
};

TEST_F(ObjectCatalogDragGL, AModelPressedInItsUpperRightThirdIsHeldAtItsMaximumXAndY) {
    keys.Down.insert(app::vkControl); // no snapping: the grip lands on the picked point itself
    const QPointF drop(CentreX() + 40, CentreY() - 30);
    ASSERT_TRUE(DragCard("Chair", {70, 8}, {QPointF(drop.x() - 40, drop.y() + 20), drop}));
    EXPECT_EQ(catalogue->Box->GripCell(), 8);
    auto meshes = Meshes();
    ASSERT_EQ(meshes.size(), 1u);
    scene::TMeshObject* chair = meshes[0];
    EXPECT_EQ(chair->Name, "Chair");
    EXPECT_TRUE(chair->Visible);
    EXPECT_FALSE(chair->Moving);
    auto* wall = dynamic_cast<tiling::TSimpleBoxProxyCap*>(chair->Parent);
    ASSERT_NE(wall, nullptr) << "on the wall under the pointer";
    EXPECT_EQ(wall->Kind, tiling::pkWall);
    // The cube's maximum x and y (its own frame), its lowest z, lie under the drop point.
    foundation::TBox3d box;
    ASSERT_TRUE(chair->GetBoundingBox(box, nullptr));
    const TVec3d grip =
        foundation::Vec3dTransformPoint({box.max.x, box.max.y, box.min.z}, chair->AbsoluteMatrix());
    const QPointF at = Screen(grip);
    EXPECT_NEAR(at.x(), drop.x(), 1.5);
    EXPECT_NEAR(at.y(), drop.y(), 1.5);
    // Its size is the model's: scale 1.
    EXPECT_NEAR(box.max.x - box.min.x, 1.0, 1e-6);
}

TEST_F(ObjectCatalogDragGL, AModelDroppedOnTheFloorIsOneStepThatUndoFrees) {
    // Looking down on the floor.
    foundation::TSetViewParams above;
    above.View = 0;
    objects->ExecuteCommand(foundation::cmSetView, &above);
    objects->Camera->StopFlight(true);
    Frame();
    Journal()->CommitStep(1);
    const int before = Journal()->CurrentIndex;
    ASSERT_TRUE(
        DragCard("Tall", {37, 37}, {QPointF(CentreX() - 20, CentreY()), QPointF(CentreX(), CentreY())}));
    auto meshes = Meshes();
    ASSERT_EQ(meshes.size(), 1u);
    auto* floor = dynamic_cast<tiling::TSimpleBoxProxyCap*>(meshes[0]->Parent);
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->Kind, tiling::pkFloor);
    EXPECT_EQ(Journal()->CurrentIndex, before + 1);
    EXPECT_EQ(objects->PlacedObject, nullptr);
    EXPECT_FALSE(render::SomethingMoving);
    ASSERT_TRUE(project->Controller()->Undo());
    EXPECT_TRUE(Meshes().empty());
    ASSERT_TRUE(project->Controller()->Redo());
    EXPECT_EQ(Meshes().size(), 1u);
}

TEST_F(ObjectCatalogDragGL, AnObjectFileModelIsPlacedThoughItWasSavedUnselectedAndLocked) {
    // An object file of the cube, written as the object it was: not selected, locked.
    {
        foundation::TOwned<scene::TMeshObject> mesh(
            foundation::TBaseObject::New<scene::TMeshObject>(nullptr));
        mesh->LoadFromFile((temp.path / "Lib" / "Objects" / "Chair.OBJ").string(), 0);
        mesh->SetSelected(false);
        mesh->SetLocked(true);
        scene::SaveObjectFile(mesh.get(), (temp.path / "Lib" / "Objects" / "Stored.qo3").string());
    }
    catalogue->Rescan();
    appgltest::Settle();
    ASSERT_TRUE(
        DragCard("Chair.OBJ", {37, 37}, {QPointF(CentreX() - 20, CentreY()), QPointF(CentreX(), CentreY())}))
        << "the object file's own flags do not keep it from moving";
    auto meshes = Meshes();
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_TRUE(meshes[0]->Selected);
    EXPECT_NE(dynamic_cast<tiling::TSimpleBoxProxyCap*>(meshes[0]->Parent), nullptr);
}

TEST_F(ObjectCatalogDragGL, AModelThatDoesNotLoadLeavesNothingAndRefusesTheDrag) {
    const int before = Journal()->CurrentIndex;
    EXPECT_FALSE(DragCard("Broken", {37, 37},
                          {QPointF(CentreX() - 20, CentreY()), QPointF(CentreX() - 10, CentreY()),
                           QPointF(CentreX(), CentreY())}));
    EXPECT_TRUE(Meshes().empty());
    EXPECT_EQ(objects->PlacedObject, nullptr);
    EXPECT_EQ(Journal()->CurrentIndex, before);
    EXPECT_FALSE(render::SomethingMoving);
    // The next drag of a good model goes through.
    EXPECT_TRUE(
        DragCard("Chair", {37, 37}, {QPointF(CentreX() - 20, CentreY()), QPointF(CentreX(), CentreY())}));
    EXPECT_EQ(Meshes().size(), 1u);
}

TEST_F(ObjectCatalogDragGL, TheCatalogueListsTheModelsWithTheirPictures) {
    // Drawn once, the Chair card shows the picture beside its model: the red frame of Chair.jpg.
    const auto card = Card("Chair");
    ASSERT_TRUE(card);
    catalogue->Box->viewport()->update();
    appgltest::Settle();
    const QImage shown = catalogue->Box->viewport()->grab().toImage();
    // The 200 x 100 picture fills the width of the 69-pixel preview, a band through the middle.
    const QPoint middle = card->topLeft() + QPoint(5 + 3 + 6, 5 + 3 + 34);
    const QRgb pixel = shown.pixel(middle);
    EXPECT_GT(qRed(pixel), 150) << std::hex << pixel;
    EXPECT_LT(qBlue(pixel), 110) << std::hex << pixel;
}

} // namespace
