// The material tree: nodes found again by their key objects, the removal of what a listing left
// unmarked, and a pick on a node that reaches its whole branch.
#include "catalogue/MaterialTree.h"
#include "MaterialTestSupport.h"
#include "ui/LogHooks.h"

#include <QApplication>
#include <QCoreApplication>

#include <memory>
#include <vector>

namespace {

using namespace catalogue;
using foundation::TBaseObject;
using foundation::TOwned;

// A key object: any model object.
TOwned<foundation::TObjectsList> NewKey() {
    return TOwned<foundation::TObjectsList>(TBaseObject::New<foundation::TObjectsList>(nullptr));
}

struct TreeFixture : ::testing::Test {
    mattest::ProjectMaterials materials{6};
    TRootMaterialTreeControl root;
    TOwned<foundation::TObjectsList> a = NewKey(), b = NewKey(), c = NewKey();
};

TEST_F(TreeFixture, TheSameObjectTwiceKeepsOneNode) {
    int calls = 0;
    foundation::TMaterialChangedHandler handler = [&](foundation::IMaterialTree*) { ++calls; };
    foundation::IMaterialTree& tree = root;
    foundation::IMaterialTree* first = tree.AddOrUpdateMaterialNode("Floor", a.get(), handler, "m1");
    EXPECT_EQ(root.NodeCount(), 1);
    TMaterialTreeControlChild* node = root.Node(0);
    EXPECT_EQ(node->NodeKey, "Floorm10");
    EXPECT_TRUE(node->Used);
    EXPECT_EQ(node->KeyObject, a.get());
    TMaterialSelector* swatch = node->Subtree()->Selector();
    EXPECT_EQ(swatch->width(), 150);
    ASSERT_TRUE(swatch->HasLabel());
    EXPECT_EQ(swatch->EditLabel()->text().toStdString(), "Floor");
    // The caption stands left of the swatch.
    EXPECT_EQ(swatch->EditLabel()->geometry().right() + 1 + swatch->LabelSpacing(), swatch->x());

    root.ClearMarks();
    EXPECT_FALSE(node->Used);
    foundation::IMaterialTree* again = tree.AddOrUpdateMaterialNode("Floor", a.get(), handler, "m2");
    EXPECT_EQ(again, first);
    EXPECT_EQ(root.NodeCount(), 1);
    EXPECT_TRUE(node->Used);
    EXPECT_EQ(swatch->MaterialName(), "m2");
    EXPECT_EQ(calls, 0); // updating a node is no pick
    EXPECT_EQ(again->NodeKeyObject(), a.get());
    EXPECT_EQ(tree.NodeKeyObject(), nullptr);
}

TEST_F(TreeFixture, UnlistedObjectsLoseTheirNodesAndEmptiedRootGroupsGo) {
    // a: a group with the nested b; c: a node of its own.
    foundation::IMaterialTree* group = root.AddOrUpdateMaterialNode("Room", a.get(), nullptr, "m0");
    group->AddOrUpdateMaterialNode("Walls", b.get(), nullptr, "m1");
    root.AddOrUpdateMaterialNode("Box", c.get(), nullptr, "m2");
    ASSERT_EQ(root.NodeCount(), 2);
    ASSERT_EQ(group->MaterialNodeCount(), 1);

    // Next listing: c no longer listed; a listed, but without its part.
    root.ClearMarks();
    root.AddOrUpdateMaterialNode("Room", a.get(), nullptr, "m0");
    root.RemoveUnmarked();
    EXPECT_EQ(root.NodeCount(), 0);

    // A top node that never had parts stays while it is listed.
    root.AddOrUpdateMaterialNode("Box", c.get(), nullptr, "m2");
    root.ClearMarks();
    root.AddOrUpdateMaterialNode("Box", c.get(), nullptr, "m2");
    root.RemoveUnmarked();
    EXPECT_EQ(root.NodeCount(), 1);
    // Below the top an emptied subtree keeps its node.
    foundation::IMaterialTree* box = root.MaterialNode(0);
    foundation::IMaterialTree* inner = box->AddMaterialNode("Side", a.get(), nullptr, "m3");
    inner->AddMaterialNode("Edge", b.get(), nullptr, "m4");
    root.ClearMarks();
    root.AddOrUpdateMaterialNode("Box", c.get(), nullptr, "m2");
    box->AddOrUpdateMaterialNode("Side", a.get(), nullptr, "m3");
    root.RemoveUnmarked();
    EXPECT_EQ(box->MaterialNodeCount(), 1);
    EXPECT_EQ(inner->MaterialNodeCount(), 0);
    EXPECT_TRUE(root.RemoveMaterialNode(c.get()));
    EXPECT_FALSE(root.RemoveMaterialNode(c.get()));
    EXPECT_EQ(root.NodeCount(), 0);
}

TEST_F(TreeFixture, PickOnANodeWithTwoNestedNodesReachesAllThree) {
    std::vector<foundation::TObject*> collected;
    std::string pickedName;
    int calls = 0;
    foundation::TMaterialChangedHandler handler = [&](foundation::IMaterialTree* subtree) {
        ++calls;
        pickedName = subtree->NodeMaterialName();
        TOwned<foundation::TObjectsList> list(TBaseObject::New<foundation::TObjectsList>(nullptr));
        CollectMaterialNodeObjects(dynamic_cast<TCustomMaterialTreeControl*>(subtree), pickedName,
                                   list.get());
        for (int i = 0; i < list->Count; ++i)
            collected.push_back(list->GetItem(i));
    };
    auto* group = AddOrUpdateMaterialNode(&root, "Room", a.get(), handler, "m0");
    TMaterialTreeControl* walls = AddOrUpdateMaterialNode(group, "Walls", b.get(), handler, "m1");
    TMaterialTreeControl* floor = AddOrUpdateMaterialNode(group, "Floor", c.get(), handler, "m2");
    EXPECT_EQ(group->NodeCount(), 2);
    EXPECT_EQ(root.Node(0)->Subtree(), group);

    // The user picks m5 on the group's swatch.
    group->Selector()->ToggleDropDown();
    group->Selector()->PopupForm()->Box()->SetItemIndex(5);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(pickedName, "m5");
    EXPECT_EQ(collected, (std::vector<foundation::TObject*>{a.get(), b.get(), c.get()}));
    for (TMaterialTreeControl* sub : {group, walls, floor})
        EXPECT_EQ(sub->Selector()->MaterialName(), "m5");
    group->Selector()->ClosePopup();

    // A pick on a nested swatch reaches that node alone.
    collected.clear();
    walls->Selector()->ToggleDropDown();
    walls->Selector()->PopupForm()->Box()->SetItemIndex(3);
    EXPECT_EQ(collected, (std::vector<foundation::TObject*>{b.get()}));
    EXPECT_EQ(floor->Selector()->MaterialName(), "m5");
}

TEST_F(TreeFixture, TheCaptionStaysWholeBesideTheSwatchWhenTheFontChanges) {
    TMaterialTreeControl* sub = AddOrUpdateMaterialNode(&root, "Потолок", a.get(), nullptr, "m1");
    root.resize(300, 200);
    root.show();
    QFont larger = root.font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    root.setFont(larger);
    QCoreApplication::processEvents();
    TMaterialSelector* swatch = sub->Selector();
    TCustomControlLabel* caption = swatch->EditLabel();
    EXPECT_EQ(caption->font().pointSizeF(), larger.pointSizeF());
    EXPECT_GE(caption->x(), 0);
    EXPECT_GE(caption->width(), caption->fontMetrics().horizontalAdvance(caption->text()));
    EXPECT_EQ(caption->geometry().right() + 1 + swatch->LabelSpacing(), swatch->x());
}

// The room's tree: "Floor", "Walls" with a node per wall ("B", "A"), "Ceiling". Every swatch stands
// in one column, the nested ones under their group's, whatever the length of the captions.
TEST_F(TreeFixture, NestedSwatchesStandInTheColumnOfTheirGroup) {
    TOwned<foundation::TObjectsList> d = NewKey(), e = NewKey();
    TMaterialTreeControl* floor = AddOrUpdateMaterialNode(&root, "Floor", a.get(), nullptr, "m1");
    TMaterialTreeControl* walls = AddOrUpdateMaterialNode(&root, "Walls", b.get(), nullptr, "m2");
    TMaterialTreeControl* wallB = AddOrUpdateMaterialNode(walls, "B", c.get(), nullptr, "m2");
    TMaterialTreeControl* wallA = AddOrUpdateMaterialNode(walls, "A", d.get(), nullptr, "m2");
    TMaterialTreeControl* ceiling = AddOrUpdateMaterialNode(&root, "Ceiling", e.get(), nullptr, "m3");
    root.resize(300, 300);
    root.show();
    QCoreApplication::processEvents();
    auto left = [&](TMaterialTreeControl* node) { return node->Selector()->mapTo(&root, QPoint(0, 0)).x(); };
    const int column = left(walls);
    for (TMaterialTreeControl* node : {floor, wallB, wallA, ceiling})
        EXPECT_EQ(left(node), column) << node->Selector()->EditLabel()->text().toStdString();
    // The nested ones below the group's own swatch, their captions whole left of them.
    EXPECT_GE(wallB->Selector()->mapTo(&root, QPoint(0, 0)).y(),
              walls->Selector()->mapTo(&root, QPoint(0, walls->Selector()->height())).y());
    EXPECT_EQ(wallB->Selector()->EditLabel()->geometry().right() + 1 + wallB->Selector()->LabelSpacing(),
              wallB->Selector()->x());
}

TEST_F(TreeFixture, NodesAreNamedInTheUsageLogByTheirKeys) {
    AddOrUpdateMaterialNode(&root, "Walls", a.get(), nullptr, "m1");
    AddOrUpdateMaterialNode(&root, "Walls", b.get(), nullptr, "m1");
    const std::string first = ui::WindowLogName(root.Node(0)), second = ui::WindowLogName(root.Node(1));
    EXPECT_EQ(first, ui::WindowLogName(root.Node(0)->parentWidget()) + "_Wallsm10");
    EXPECT_EQ(second, ui::WindowLogName(root.Node(1)->parentWidget()) + "_Wallsm11");
    EXPECT_NE(ui::WindowLogName(root.Node(0)->Subtree()->Selector()),
              ui::WindowLogName(root.Node(1)->Subtree()->Selector()));
}

TEST_F(TreeFixture, ANodeRemovedByItsOwnPickIsFreedAfterTheEvent) {
    foundation::TMaterialChangedHandler handler = [&](foundation::IMaterialTree*) {
        // What a new listing after the command does: nothing listed any more.
        root.ClearMarks();
        root.RemoveUnmarked();
    };
    TMaterialTreeControl* sub = AddOrUpdateMaterialNode(&root, "Floor", a.get(), handler, "m0");
    const QPointer<QWidget> node = sub->OwnerNode();
    sub->Selector()->ToggleDropDown();
    sub->Selector()->PopupForm()->Box()->SetItemIndex(2);
    EXPECT_EQ(root.NodeCount(), 0);
    EXPECT_TRUE(root.ChildPlace()->findChildren<TMaterialTreeControlChild*>().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(node.isNull());
}

} // namespace
