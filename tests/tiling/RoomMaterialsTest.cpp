// The materials of a real room in the property list: the selected room fills the materials tree
// (Floor, Walls, Ceiling), a pick goes to the module as the set-materials command with the objects
// of its node, and the scene gives every plane the name in one undo step.
#include "TilingTestSupport.h"

#include "catalogue/MaterialTree.h"
#include "catalogue/PropertyAdapters.h"
#include "catalogue/Registration.h"
#include "foundation/Commands.h"
#include "foundation/MaterialTree.h"
#include "foundation/UIText.h"
#include "render/Materials.h"
#include "render/Registration.h"
#include "render/RenderServices.h"
#include "tiling/BoxPlanes.h"
#include "tiling/BoxShape.h"
#include "tiling/ProxyCaps.h"
#include "tiling/Rooms.h"
#include "tiling/SimpleBoxShapeLink.h"
#include "ui/LayoutPanel.h"
#include "ui/PropertyList.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace foundation;
using namespace tiling;
using namespace tilingtest;

namespace {

// The active module as the room builder is: the command goes to the scene, then the step closes.
struct SceneModule : ui::IPropertyCommandSink {
    TProjectScene* Project = nullptr;
    std::vector<std::uint8_t> Codes;
    std::vector<std::vector<TObject*>> Objects;
    std::vector<std::string> Names;
    std::function<void()> DuringSet;

    void ExecuteCommand(std::uint8_t code, TCommandParamsBase* params) override {
        Codes.push_back(code);
        if (auto* set = dynamic_cast<TSetMaterialsParams*>(params)) {
            std::vector<TObject*> items;
            for (int i = 0; set->Items && i < set->Items->Count; ++i)
                items.push_back(set->Items->GetItem(i));
            Objects.push_back(items);
            Names.push_back(set->MaterialName);
        }
        Project->Scene->ExecuteCommand(code, params);
        if (DuringSet) DuringSet();
        Project->Commit(code);
    }
};

struct RoomMaterials : ::testing::Test {
    TProjectScene Project;
    TOwned<render::TMaterialList> materials;
    render::TMaterialList* previousMaterials = nullptr;
    TOwned<ui::TPropertyList> list;
    std::unique_ptr<ui::TLayoutPanel> panel = std::make_unique<ui::TLayoutPanel>();
    SceneModule module;
    std::vector<int> painting;

    void SetUp() override {
        render::RegisterRenderClasses();
        catalogue::RegisterCatalogueClasses();
        materials.reset(TBaseObject::New<render::TMaterialList>(nullptr));
        for (int i = 0; i < 6; ++i)
            materials->AddColorMaterial("m" + std::to_string(i));
        previousMaterials = render::ProjectMaterials;
        render::ProjectMaterials = materials.get();
        list.reset(TBaseObject::New<ui::TPropertyList>(nullptr));
        module.Project = &Project;
        ui::SetPropertyCommandSink(&module);
        ui::SetPanelPaintingHook([this](int wParam) {
            painting.push_back(wParam);
            return 1;
        });
        panel->resize(300, 600);
    }
    void TearDown() override {
        list.reset();
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::SetPropertyCommandSink(nullptr);
        ui::SetPanelPaintingHook(nullptr);
        render::ProjectMaterials = previousMaterials;
    }

    // A selected rectangular room of 3 x 4 m with its proxy caps, the step closed.
    void NewRoom() {
        auto* room = Project.Root()->AddNew<TRoom>();
        ASSERT_TRUE(room->SetBoxShapeClass(&ClassOf<TRectBoxShape>()));
        ShapeParameter(room->Shape, 0)->SetValue(3.0);
        ShapeParameter(room->Shape, 1)->SetValue(4.0);
        room->InvalidateProxyCaps();
        RebuildBoxProxyCaps(room);
        room->SetSelected(true);
        Project.Commit(1);
    }
    // The room under the root (undo may remake it).
    TRoom* Room() {
        for (int i = 0; i < Project.Root()->Count; ++i)
            if (auto* r = dynamic_cast<TRoom*>(Project.Root()->Items[i])) return r;
        return nullptr;
    }
    // The property list gathered from the scene, as the panel does for a new selection.
    void Gather() {
        list->ResetStates();
        TGetPropertiesParams params;
        params.PropertyList = list.get();
        Project.Scene->ExecuteCommand(cmGetProperties, &params);
        list->BuildPanel(panel->GetManager());
    }
    catalogue::TObjectPropertyMaterials* MaterialsProperty() {
        return dynamic_cast<catalogue::TObjectPropertyMaterials*>(list->FindProperty(cmMaterials, 0));
    }
    static std::vector<std::string> WallNames(TRoom* room) {
        std::vector<std::string> names;
        for (int i = 0; i < room->Planes->Count; ++i)
            names.push_back(room->Planes->Plane(i)->MaterialLink->MaterialName);
        return names;
    }
    static std::string Caption(catalogue::TCustomMaterialTreeControl* tree, int node) {
        return tree->Node(node)->Subtree()->Selector()->EditLabel()->text().toStdString();
    }
};

TEST_F(RoomMaterials, SelectedRoomListsFloorWallsAndCeiling) {
    NewRoom();
    TRoom* room = Room();
    ASSERT_NE(room, nullptr);
    Gather();
    catalogue::TObjectPropertyMaterials* property = MaterialsProperty();
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->Caption, std::string(UIText(uitext::Materials)));
    catalogue::TRootMaterialTreeControl* tree = property->Tree();
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->NodeCount(), 3);
    EXPECT_EQ(Caption(tree, 0), std::string(UIText(uitext::FloorNode)));
    EXPECT_EQ(Caption(tree, 1), std::string(UIText(uitext::Walls)));
    EXPECT_EQ(Caption(tree, 2), std::string(UIText(uitext::CeilingNode)));
    EXPECT_EQ(tree->Node(0)->KeyObject, room->FloorCap);
    EXPECT_EQ(tree->Node(1)->KeyObject, room->Planes);
    EXPECT_EQ(tree->Node(2)->KeyObject, room->CeilingCap);
    EXPECT_EQ(tree->Node(0)->Subtree()->Selector()->MaterialName(),
              room->FloorCap->MaterialLink->MaterialName);
    EXPECT_EQ(tree->Node(2)->Subtree()->Selector()->MaterialName(),
              room->CeilingCap->MaterialLink->MaterialName);

    // One node per wall under Walls, named by its letter.
    catalogue::TMaterialTreeControl* walls = tree->Node(1)->Subtree();
    ASSERT_EQ(walls->NodeCount(), room->Planes->Count);
    for (int i = 0; i < room->Planes->Count; ++i) {
        EXPECT_EQ(walls->Node(i)->KeyObject, room->Planes->Plane(i));
        EXPECT_EQ(Caption(walls, i), room->Planes->Plane(i)->Letter);
    }

    // Gathered again, the tree keeps its nodes; a room no longer selected leaves no materials.
    Gather();
    ASSERT_EQ(MaterialsProperty(), property);
    EXPECT_EQ(property->Tree(), tree);
    EXPECT_EQ(tree->NodeCount(), 3);
    room->SetSelected(false);
    Gather();
    EXPECT_EQ(MaterialsProperty(), nullptr);
}

TEST_F(RoomMaterials, APickOnWallsReachesEveryPlaneInOneUndoStep) {
    NewRoom();
    TRoom* room = Room();
    ASSERT_NE(room, nullptr);
    const std::vector<std::string> before = WallNames(room);
    const std::string floor = room->FloorCap->MaterialLink->MaterialName;
    const std::string ceiling = room->CeilingCap->MaterialLink->MaterialName;
    Gather();
    catalogue::TObjectPropertyMaterials* property = MaterialsProperty();
    ASSERT_NE(property, nullptr);
    catalogue::TMaterialTreeControl* walls = property->Tree()->Node(1)->Subtree();
    catalogue::TMaterialSelector* selector = walls->Selector();

    // A second pick arriving while the first runs sends nothing.
    int reentered = 0;
    module.DuringSet = [&] {
        ++reentered;
        selector->PopupForm()->Box()->SetItemIndex(5);
    };
    selector->ToggleDropDown();
    selector->PopupForm()->Box()->SetItemIndex(3);
    selector->ClosePopup();
    module.DuringSet = nullptr;
    EXPECT_EQ(reentered, 1);
    ASSERT_EQ(module.Codes, (std::vector<std::uint8_t>{cmMaterials}));
    EXPECT_EQ(module.Names, (std::vector<std::string>{"m3"}));
    std::vector<TObject*> expected{room->Planes};
    for (int i = 0; i < room->Planes->Count; ++i)
        expected.push_back(room->Planes->Plane(i));
    EXPECT_EQ(module.Objects[0], expected);

    // Every wall took the name, floor and ceiling kept theirs; each wall's swatch shows it.
    EXPECT_EQ(WallNames(room), std::vector<std::string>(before.size(), "m3"));
    EXPECT_EQ(room->FloorCap->MaterialLink->MaterialName, floor);
    EXPECT_EQ(room->CeilingCap->MaterialLink->MaterialName, ceiling);
    for (int i = 0; i < walls->NodeCount(); ++i)
        EXPECT_EQ(walls->Node(i)->Subtree()->Selector()->MaterialName(), "m3");
    Gather();
    EXPECT_EQ(walls->Selector()->MaterialName(), "m3");

    // One undo gives every wall its name back, one redo the new name again.
    list.reset();
    ASSERT_TRUE(Project.Journal->Undo());
    ASSERT_NE(Room(), nullptr);
    EXPECT_EQ(WallNames(Room()), before);
    EXPECT_EQ(Room()->Planes->Count, static_cast<int>(before.size()));
    ASSERT_TRUE(Project.Journal->Redo());
    ASSERT_NE(Room(), nullptr);
    EXPECT_EQ(WallNames(Room()), std::vector<std::string>(before.size(), "m3"));
    EXPECT_EQ(Room()->FloorCap->MaterialLink->MaterialName, floor);
    // The pick made no other step: undone again, only the room's own first step lies before it.
    ASSERT_TRUE(Project.Journal->Undo());
    ASSERT_NE(Room(), nullptr);
    EXPECT_EQ(WallNames(Room()), before);
    EXPECT_FALSE(Project.Journal->Undo());
}

TEST_F(RoomMaterials, APickOnOneWallChangesThatWallOnly) {
    NewRoom();
    TRoom* room = Room();
    ASSERT_NE(room, nullptr);
    const std::vector<std::string> before = WallNames(room);
    Gather();
    catalogue::TObjectPropertyMaterials* property = MaterialsProperty();
    ASSERT_NE(property, nullptr);
    catalogue::TMaterialTreeControl* walls = property->Tree()->Node(1)->Subtree();
    ASSERT_GE(walls->NodeCount(), 2);
    catalogue::TMaterialSelector* second = walls->Node(1)->Subtree()->Selector();
    second->ToggleDropDown();
    second->PopupForm()->Box()->SetItemIndex(2);
    second->ClosePopup();
    ASSERT_EQ(module.Objects.size(), 1u);
    EXPECT_EQ(module.Objects[0], (std::vector<TObject*>{room->Planes->Plane(1)}));
    std::vector<std::string> after = before;
    after[1] = "m2";
    EXPECT_EQ(WallNames(room), after);

    // Gathered again, the walls no longer share a material: the Walls swatch shows none of the
    // list, the wall its new one.
    Gather();
    ASSERT_EQ(MaterialsProperty(), property);
    EXPECT_EQ(materials->FindByName(walls->Selector()->MaterialName()), nullptr);
    EXPECT_EQ(walls->Node(1)->Subtree()->Selector()->MaterialName(), "m2");

    // The floor swatch: the floor cap only.
    catalogue::TMaterialSelector* floor = property->Tree()->Node(0)->Subtree()->Selector();
    floor->ToggleDropDown();
    floor->PopupForm()->Box()->SetItemIndex(4);
    floor->ClosePopup();
    EXPECT_EQ(room->FloorCap->MaterialLink->MaterialName, "m4");
    EXPECT_EQ(WallNames(room), after);
}

TEST_F(RoomMaterials, ReleasingTheTreeHoldsPaintingBackAroundIt) {
    NewRoom();
    Gather();
    ASSERT_NE(MaterialsProperty(), nullptr);
    painting.clear();
    list.reset();
    EXPECT_EQ(painting, (std::vector<int>{1, 0}));
}

} // namespace
