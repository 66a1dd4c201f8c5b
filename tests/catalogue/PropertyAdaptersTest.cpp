// The property kinds of the catalogue: the materials of a selection as a tree of swatches and the
// set-materials command a pick sends, the list of texts, the mirror button, and the panel sizes
// for the screen's resolution.
#include "catalogue/PropertyAdapters.h"
#include "MaterialTestSupport.h"
#include "scene/GeometryObjects.h"
#include "scene/Registration.h"
#include "ui/LayoutPanel.h"

#include "foundation/UIText.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace catalogue;
using foundation::TBaseObject;
using foundation::TOwned;

// Drives the catalogue's property kinds the way the panel does, with fake objects in place of a
// project. The fakes are offered to a property list, which builds its controls on a panel; a pick,
// an edit or a click then goes through the command sink to FakeModule, which records it and may
// pass it on to the objects. The sink and the painting hook are global, so the fixture sets them
// before a test and clears them after it. Controls can be deleted through Qt's deferred deletion,
// which waits for an event loop; no loop runs here, so this function delivers those events by
// hand.
void ProcessDeferredDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A plane of a room: the object that takes a material.
class FakePlane : public TBaseObject {
public:
    std::string Caption;
    // The tests pick other names than this one, so a plane that was not reached can be told by its
    // "m0".
    std::string Material = "m0";
};

// A room with its floor, walls and ceiling; its material link is what it offers the panel.
class FakeRoom : public TBaseObject {
public:
    std::vector<FakePlane*> Planes;
    render::TMaterialLink* Link = nullptr;
    int Listings = 0;

    void Make() {
        for (const char* caption : {"Floor", "Walls", "Ceiling"}) {
            auto* plane = New<FakePlane>(nullptr);
            plane->Caption = caption;
            Planes.push_back(plane);
        }
        // The link is created with the room as its argument, which ties it to the object whose
        // materials it offers.
        Link = New<render::TMaterialLink>(this);
    }
    // The class has no destructor that does this, so a test calls it before its TOwned lets the
    // room go.
    void Free() {
        foundation::FreeObject(Link);
        for (FakePlane* plane : Planes)
            foundation::FreeObject(plane);
    }
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        auto* p = dynamic_cast<foundation::TGetMaterialsParams*>(params);
        // Commands other than the listing, and a listing without a tree to fill, go to the base
        // class.
        if (code != foundation::cmGetMaterials || !p || !p->Tree)
            return TBaseObject::ExecuteCommand(code, params);
        ++Listings;
        // The room becomes a node with no material of its own, and the planes become its children,
        // so the tree reads Room, then Floor, Walls and Ceiling. The same callback is handed to
        // each node, so a pick on the group and a pick on one plane arrive by the same path.
        foundation::IMaterialTree* group =
            p->Tree->AddOrUpdateMaterialNode("Room", this, p->OnMaterialChanged, "");
        for (FakePlane* plane : Planes)
            group->AddOrUpdateMaterialNode(plane->Caption, plane, p->OnMaterialChanged, plane->Material);
    }
};

// The active module: records what arrives and gives the planes their material.
struct FakeModule : ui::IPropertyCommandSink {
    std::vector<std::uint8_t> Codes;
    std::vector<std::string> Names;
    std::vector<std::vector<foundation::TObject*>> Objects;
    // Objects that receive the commands this module does not handle itself. While it is empty,
    // commands are recorded and nothing changes.
    std::vector<foundation::TBaseObject*> Selected;
    // Runs inside the set-materials command, after the planes have their new material. Tests use
    // it to make something happen while the pick that sent the command is still on the stack.
    std::function<void()> DuringSet;
    std::vector<std::string> Strings;

    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        Codes.push_back(code);
        if (auto* set = dynamic_cast<foundation::TSetMaterialsParams*>(params)) {
            Names.push_back(set->MaterialName);
            std::vector<foundation::TObject*> items;
            // All items are recorded in the order they arrive, but only planes take the material;
            // a room in the list is just noted.
            for (int i = 0; i < set->Items->Count; ++i) {
                items.push_back(set->Items->GetItem(i));
                if (auto* plane = dynamic_cast<FakePlane*>(set->Items->GetItem(i)))
                    plane->Material = set->MaterialName;
            }
            Objects.push_back(items);
            if (DuringSet) DuringSet();
            // A set-materials command ends here and is not passed to the selected objects, unlike
            // the list of texts below, which is copied and then forwarded.
            return;
        }
        if (auto* lines = dynamic_cast<foundation::TSetStringListPropertyParams*>(params))
            Strings = lines->Strings;
        for (foundation::TBaseObject* object : Selected)
            object->ExecuteCommand(code, params);
    }
};

struct AdapterFixture : ::testing::Test {
    // Six materials, so the picks in these tests stay within the indexes 0 to 5. The names follow
    // the index: picking item 4 gives "m4".
    mattest::ProjectMaterials materials{6};
    TOwned<ui::TPropertyList> list{TBaseObject::New<ui::TPropertyList>(nullptr)};
    FakeModule module;
    // The values passed to the painting hook in order of arrival: 1 holds painting back and 0 lets
    // it go on.
    std::vector<int> painting;
    std::unique_ptr<ui::TLayoutPanel> panel = std::make_unique<ui::TLayoutPanel>();

    void SetUp() override {
        // The sink is a plain pointer to a member of this fixture, so it must not stay set after
        // the test.
        ui::SetPropertyCommandSink(&module);
        ui::SetPanelPaintingHook([this](int wParam) {
            painting.push_back(wParam);
            return 1;
        });
        panel->resize(300, 400);
    }
    // The order matters. The list goes first, while the panel that is the parent of its controls
    // still exists; then the panel; then the deletions both have posted. The sink and the hook are
    // cleared last, since releasing a tree still calls the hook, and they have to be cleared
    // because they refer to members that end with the fixture.
    void TearDown() override {
        list.reset();
        panel.reset();
        ProcessDeferredDeletes();
        ui::SetPropertyCommandSink(nullptr);
        ui::SetPanelPaintingHook(nullptr);
    }
    // One round of showing a selection: the states are reset, the callback offers the properties,
    // and the panel is built from what was offered. A property offered again is kept with its
    // controls, and one that is no longer offered goes away.
    void Gather(const std::function<void()>& add) {
        list->ResetStates();
        add();
        list->BuildPanel(panel->GetManager());
    }
};

TEST_F(AdapterFixture, RoomMaterialsFillTheTreeAndAPickSendsTheBranch) {
    TOwned<FakeRoom> room(TBaseObject::New<FakeRoom>(nullptr));
    room->Make();
    // Only the walls differ from the default, so reading "m2" below shows that the selector took
    // the material of its own plane.
    room->Planes[1]->Material = "m2";
    Gather([&] { list->AddObjectProperty(foundation::cmMaterials, room->Link, 0, 0); });
    ASSERT_EQ(list->Count, 1);
    auto* property = dynamic_cast<TObjectPropertyMaterials*>(list->Property(0));
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->Caption, std::string(foundation::UIText(foundation::uitext::Materials)));
    TRootMaterialTreeControl* tree = property->Tree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->parentWidget(), panel.get());
    ASSERT_EQ(tree->NodeCount(), 1);
    // The root has one node for the room, and that node's subtree holds the planes. Each node has
    // a subtree with a selector, also where no children follow, which is why the calls go through
    // Subtree() to reach the control.
    TMaterialTreeControl* group = tree->Node(0)->Subtree();
    ASSERT_EQ(group->NodeCount(), 3);
    std::vector<std::string> captions;
    for (int i = 0; i < 3; ++i)
        captions.push_back(group->Node(i)->Subtree()->Selector()->EditLabel()->text().toStdString());
    EXPECT_EQ(captions, (std::vector<std::string>{"Floor", "Walls", "Ceiling"}));
    TMaterialSelector* walls = group->Node(1)->Subtree()->Selector();
    EXPECT_EQ(walls->MaterialName(), "m2");

    // The same selection gathered again keeps the nodes.
    Gather([&] { list->AddObjectProperty(foundation::cmMaterials, room->Link, 0, 0); });
    // The pointers are compared, not the content: a rebuilt tree could look the same and still
    // lose its open branches or a running pick.
    ASSERT_EQ(property->Tree(), tree);
    EXPECT_EQ(tree->Node(0)->Subtree(), group);
    EXPECT_EQ(group->NodeCount(), 3);

    // A pick on Walls: command 67 with that plane and the name; a pick that arrives while the
    // command runs sends nothing.
    int reentered = 0;
    // The nested pick asks for item 5. If it were sent, the command would run this callback again,
    // so reentered would pass 1 and a second code would be recorded.
    module.DuringSet = [&] {
        ++reentered;
        walls->PopupForm()->Box()->SetItemIndex(5);
    };
    walls->ToggleDropDown();
    walls->PopupForm()->Box()->SetItemIndex(4);
    EXPECT_EQ(reentered, 1);
    ASSERT_EQ(module.Codes, (std::vector<std::uint8_t>{foundation::cmMaterials}));
    EXPECT_EQ(module.Names, (std::vector<std::string>{"m4"}));
    EXPECT_EQ(module.Objects[0], (std::vector<foundation::TObject*>{room->Planes[1]}));
    // The material is that of the outer pick, "m4"; the nested "m5" reached nothing.
    EXPECT_EQ(room->Planes[1]->Material, "m4");
    walls->ClosePopup();

    // A pick on the room's group reaches every plane.
    module.DuringSet = nullptr;
    // The selector of the group itself, which stands for the whole branch.
    TMaterialSelector* whole = group->Selector();
    whole->ToggleDropDown();
    whole->PopupForm()->Box()->SetItemIndex(3);
    ASSERT_EQ(module.Objects.size(), 2u);
    // The branch is sent as one command with the room first and its planes after it in the order
    // they were listed.
    EXPECT_EQ(module.Objects[1], (std::vector<foundation::TObject*>{room.get(), room->Planes[0],
                                                                    room->Planes[1], room->Planes[2]}));
    for (FakePlane* plane : room->Planes)
        EXPECT_EQ(plane->Material, "m3");
    whole->ClosePopup();

    // Releasing the tree holds the main window's painting back around it.
    painting.clear();
    // Released here and not left to TearDown, so that the calls of the hook can be checked. The
    // record was cleared just before, because building the tree may have added entries of its own.
    list.reset();
    EXPECT_EQ(painting, (std::vector<int>{1, 0}));
    room->Free();
}

TEST_F(AdapterFixture, ThePropertyMayGoWhileItsPickRuns) {
    TOwned<FakeRoom> room(TBaseObject::New<FakeRoom>(nullptr));
    room->Make();
    Gather([&] { list->AddObjectProperty(foundation::cmMaterials, room->Link, 0, 0); });
    auto* property = dynamic_cast<TObjectPropertyMaterials*>(list->Property(0));
    ASSERT_NE(property, nullptr);
    // Taken before the pick, since the property must not be used once the pick has run.
    TMaterialSelector* floor = property->Tree()->Node(0)->Subtree()->Node(0)->Subtree()->Selector();
    // The command selects something else: a new gathering leaves the materials out.
    module.DuringSet = [&] { Gather([] {}); };
    floor->ToggleDropDown();
    floor->PopupForm()->Box()->SetItemIndex(1);
    // The property went away while its own handler was still running, so the checks look at the
    // list and the module, not at property or floor.
    EXPECT_EQ(list->Count, 0);
    EXPECT_EQ(module.Names, (std::vector<std::string>{"m1"}));
    // Deletions that were put off while the pick ran are carried out now, before the room's planes
    // and link are freed.
    ProcessDeferredDeletes();
    room->Free();
}

TEST_F(AdapterFixture, ObjectsNoLongerSelectedLoseTheirNodes) {
    TOwned<FakeRoom> first(TBaseObject::New<FakeRoom>(nullptr));
    TOwned<FakeRoom> second(TBaseObject::New<FakeRoom>(nullptr));
    first->Make();
    second->Make();
    Gather([&] {
        list->AddObjectProperty(foundation::cmMaterials, first->Link, 0, 0);
        list->AddObjectProperty(foundation::cmMaterials, second->Link, 0, 0);
    });
    auto* property = dynamic_cast<TObjectPropertyMaterials*>(list->Property(0));
    ASSERT_NE(property, nullptr);
    // Both rooms are offered under the same command, so they share one property, whose tree has a
    // root node for each.
    EXPECT_EQ(property->Tree()->NodeCount(), 2);
    painting.clear();
    Gather([&] { list->AddObjectProperty(foundation::cmMaterials, second->Link, 0, 0); });
    ASSERT_EQ(property->Tree()->NodeCount(), 1);
    // One node left is not enough to know; its key object shows that the right room stayed.
    EXPECT_EQ(property->Tree()->Node(0)->KeyObject, second.get());
    // Removing nodes from a visible tree also holds painting back, so the hook must have been
    // called.
    EXPECT_FALSE(painting.empty());
    first->Free();
    second->Free();
}

// An object with lines of text.
class FakeLines : public TBaseObject, public IStringListValue, public foundation::IPropertySource {
public:
    std::vector<std::string> Lines;
    std::vector<std::string> Received;
    int GetStringCount() override { return static_cast<int>(Lines.size()); }
    // There is no range check, so a caller has to stay below GetStringCount().
    std::string GetString(int line) override { return Lines[static_cast<std::size_t>(line)]; }
    std::string GetStringCaption(int line) override { return "Line " + std::to_string(line + 1); }
    std::string GetCaption() override { return "Inscription"; }
    std::string PropertyClass() override { return pcStringListProperty; }
    void RegisterValue(foundation::TRegisterValueCallback, ui::TPropertyList*) override {}
    void ApplyEdit(foundation::TSetPropertyParams* params) override {
        if (auto* p = dynamic_cast<foundation::TSetStringListPropertyParams*>(params)) Received = p->Strings;
    }
};

// The values shown again while the panel's window is frozen (a panel rebuild holds its painting):
// the tree paints again once the window thaws.
TEST_F(AdapterFixture, TheTreeShownWhileItsWindowIsFrozenPaintsAgainWhenItThaws) {
    TOwned<FakeRoom> room(TBaseObject::New<FakeRoom>(nullptr));
    room->Make();
    Gather([&] { list->AddObjectProperty(foundation::cmMaterials, room->Link, 0, 0); });
    auto* property = dynamic_cast<TObjectPropertyMaterials*>(list->Property(0));
    ASSERT_NE(property, nullptr);
    ASSERT_NE(property->Tree(), nullptr);
    // In Qt a frozen parent makes its children report updates as disabled, though they were not
    // switched off themselves. If ShowValue saved that reading and put it back afterwards, the
    // tree would be switched off in its own right and stay so after the panel thaws.
    panel->setUpdatesEnabled(false);
    property->ShowValue();
    panel->setUpdatesEnabled(true);
    EXPECT_TRUE(property->Tree()->updatesEnabled());
    room->Free();
}

TEST_F(AdapterFixture, StringListsShowCommonTextsOnly) {
    TOwned<FakeLines> a(TBaseObject::New<FakeLines>(nullptr));
    TOwned<FakeLines> b(TBaseObject::New<FakeLines>(nullptr));
    // State 1 means that all objects have the same texts, 2 that they differ. The lists are
    // compared as a whole and in order: the same two words the other way round differ, and so does
    // a shorter list. When they differ, the texts are shown empty, but the number of edits still
    // follows the first object, so {"one"} as the second list leaves two edits.
    struct Case {
        std::vector<std::string> first, second;
        std::vector<std::string> shown;
        std::uint8_t state;
    };
    const Case cases[] = {
        {{"one", "two"}, {"one", "two"}, {"one", "two"}, 1},
        {{"one", "two"}, {"two", "one"}, {"", ""}, 2},
        {{"one", "two"}, {"one"}, {"", ""}, 2},
    };
    for (const Case& c : cases) {
        // Gives each case its own number in a failure message: 21, 22 and 12.
        SCOPED_TRACE(c.second.size() * 10 + c.state);
        a->Lines = c.first;
        b->Lines = c.second;
        Gather([&] {
            list->AddObjectProperty(70, a.get(), 0, 0);
            list->AddObjectProperty(70, b.get(), 0, 0);
        });
        auto* property = dynamic_cast<TStringListProperty*>(list->FindProperty(70, 0));
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->State, c.state);
        ASSERT_EQ(property->Edits.size(), c.shown.size());
        for (std::size_t i = 0; i < c.shown.size(); ++i) {
            ui::TEditControl* edit = property->Edits[i];
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text().toStdString(), c.shown[i]);
            EXPECT_EQ(edit->objectName().toStdString(), "LN_" + std::to_string(i) + "_70_0");
            EXPECT_EQ(edit->Caption().toStdString(), "Line " + std::to_string(i + 1));
            EXPECT_EQ(edit->width(), 200);
            EXPECT_EQ(edit->parentWidget(), panel.get());
        }
    }
    // An edit sends every line in order.
    a->Lines = {"one", "two"};
    b->Lines = {"one", "two"};
    Gather([&] {
        list->AddObjectProperty(70, a.get(), 0, 0);
        list->AddObjectProperty(70, b.get(), 0, 0);
    });
    auto* property = dynamic_cast<TStringListProperty*>(list->FindProperty(70, 0));
    ASSERT_NE(property, nullptr);
    property->Edits[1]->setText("three");
    // Called directly, in place of a user finishing the edit.
    property->ApplyEdit(property->Edits[1].data(), ui::csFinished);
    // No objects are selected in the module, so both still hold "two"; the edit has to keep the
    // typed text all the same.
    EXPECT_EQ(property->Edits[1]->text().toStdString(), "three");
    ASSERT_FALSE(module.Codes.empty());
    EXPECT_EQ(module.Codes.back(), 70);
    // The unchanged first line is sent too, so a receiver can replace its whole list without
    // knowing which line was edited.
    EXPECT_EQ(module.Strings, (std::vector<std::string>{"one", "three"}));
}

TEST_F(AdapterFixture, StringListGroupPanelArrangement) {
    TOwned<FakeLines> a(TBaseObject::New<FakeLines>(nullptr));
    a->Lines = {"x", "y"};
    // Created through the class reference and used without a property list, so the test has to
    // free it itself at the end.
    TStringListProperty* property =
        static_cast<TStringListProperty*>(foundation::ClassOf<TStringListProperty>().Create(nullptr));
    // The values have to be collected first, because the number of editors follows from the lines
    // found.
    property->CollectValue(a.get());
    property->CreateEditors();
    QWidget group;
    group.resize(400, 10);
    auto* existing = new QWidget(&group);
    existing->setGeometry(0, 0, 50, 20);
    existing->show();
    property->CreateGroupPanel(&group);
    ASSERT_EQ(property->Edits.size(), 2u);
    ui::TEditControl* first = property->Edits[0];
    ui::TEditControl* second = property->Edits[1];
    // The widget already in the group ends at 20, and a gap of 5 follows.
    EXPECT_EQ(first->y(), 25);
    EXPECT_EQ(second->y(), 25 + first->height() + 5);
    EXPECT_EQ(first->x(), second->x());
    const int widest = std::max(first->CaptionLabel()->width(), second->CaptionLabel()->width());
    // The captions stand left of the edits, so the widest one sets the common left edge, and the
    // block of caption, gap of 2 and edit of 200 is centred in the group. With a widest caption of
    // 48 the block takes 250 of the 400, 75 are left on each side, and the edits start at 50 + 75
    // = 125.
    EXPECT_EQ(first->x(), widest + 2 + (400 - widest - 2 - 200) / 2);
    // QRect::bottom() is the last row inside the rectangle, one less than y plus height, so the 1
    // makes the group end exactly with the last edit.
    EXPECT_EQ(group.height(), second->geometry().bottom() + 1);
    foundation::FreeObject(property);
}

// A mesh object offering the mirror action.
class FakeMesh : public TBaseObject {
public:
    TMeshMirrorProperty* Mirror = nullptr;
    int Mirrored = 0;
    // Counts the mirror command and leaves the others to the base class, so a stray command does
    // not change the count.
    void ExecuteCommand(std::uint8_t code, foundation::TCommandParamsBase* params) override {
        if (code == cmMirrorMesh)
            ++Mirrored;
        else
            TBaseObject::ExecuteCommand(code, params);
    }
};

TEST_F(AdapterFixture, MirrorButtonSendsTheCommandToEverySelectedObject) {
    TOwned<FakeMesh> a(TBaseObject::New<FakeMesh>(nullptr));
    TOwned<FakeMesh> b(TBaseObject::New<FakeMesh>(nullptr));
    TOwned<TMeshMirrorProperty> ma(TBaseObject::New<TMeshMirrorProperty>(a.get()));
    TOwned<TMeshMirrorProperty> mb(TBaseObject::New<TMeshMirrorProperty>(b.get()));
    // With both meshes selected here the module passes the command on to each of them.
    module.Selected = {a.get(), b.get()};
    Gather([&] {
        list->AddObjectProperty(cmMirrorMesh, ma.get(), 0, 0);
        list->AddObjectProperty(cmMirrorMesh, mb.get(), 0, 0);
    });
    // The two offers are merged into one property with one button.
    auto* property = dynamic_cast<ui::TExecProperty*>(list->FindProperty(cmMirrorMesh, 0));
    ASSERT_NE(property, nullptr);
    EXPECT_EQ(property->Caption, std::string(foundation::UIText(foundation::uitext::Actions)));
    ASSERT_NE(property->Button, nullptr);
    EXPECT_EQ(property->Button->Caption().toStdString(),
              std::string(foundation::UIText(foundation::uitext::MirrorObjectFromLeftToRight)));
    const std::uint8_t state = property->ValueState;
    property->Button->Click();
    // One click sends one command. Reaching both meshes is the module's work, so a property that
    // sent one command for each object would mirror them twice.
    EXPECT_EQ(module.Codes, (std::vector<std::uint8_t>{cmMirrorMesh}));
    EXPECT_EQ(a->Mirrored, 1);
    EXPECT_EQ(b->Mirrored, 1);
    // The button carries out an action and has no value, so a click must leave the state and the
    // text as they were.
    EXPECT_EQ(property->ValueState, state);
    EXPECT_EQ(property->ButtonText,
              std::string(foundation::UIText(foundation::uitext::MirrorObjectFromLeftToRight)));
}

TEST_F(AdapterFixture, GeometryObjectsListTheirMaterialInTheTree) {
    scene::RegisterSceneClasses();
    TOwned<scene::TCube> cube{TBaseObject::New<scene::TCube>(nullptr)};
    for (int i = 0; i < 3; ++i)
        cube->SetEdge(i, 1);
    cube->MaterialLink->SetMaterialName("m2");
    TRootMaterialTreeControl tree;
    int picks = 0;
    // The second listing checks that nodes are reused: marks are cleared, listing marks the nodes
    // it meets, and what stays unmarked is removed. Without reuse the cube would have two nodes or
    // lose the first one.
    for (int listing = 0; listing < 2; ++listing) {
        tree.ClearMarks();
        foundation::TGetMaterialsParams params;
        params.TreeControl = &tree;
        params.Tree = &tree;
        // The parameters end with each round of the loop, but the pick comes after it, so the tree
        // has to keep a callback of its own.
        params.OnMaterialChanged = [&](foundation::IMaterialTree*) { ++picks; };
        cube->ExecuteCommand(foundation::cmGetMaterials, &params);
        tree.RemoveUnmarked();
    }
    ASSERT_EQ(tree.NodeCount(), 1);
    TMaterialTreeControlChild* node = tree.Node(0);
    EXPECT_EQ(node->KeyObject, cube.get());
    EXPECT_EQ(node->Subtree()->Selector()->MaterialName(), "m2");
    EXPECT_EQ(node->Subtree()->Selector()->EditLabel()->text().toStdString(),
              std::string(foundation::UIText(foundation::uitext::ObjectMaterial)));
    node->Subtree()->Selector()->ToggleDropDown();
    node->Subtree()->Selector()->PopupForm()->Box()->SetItemIndex(4);
    // Two listings registered the callback twice for one node, and still one pick must call it
    // once.
    EXPECT_EQ(picks, 1);
}

// The parts of an object of several materials list one row each, every row captioned apart.
TEST_F(AdapterFixture, TheMaterialRowsOfOneListingAreCaptionedApart) {
    scene::RegisterSceneClasses();
    std::vector<TOwned<scene::TCube>> parts;
    // Three cubes stand for the parts; each would use the same caption if it were listed alone.
    for (const char* material : {"m1", "m2", "m3"}) {
        parts.emplace_back(TBaseObject::New<scene::TCube>(nullptr));
        for (int i = 0; i < 3; ++i)
            parts.back()->SetEdge(i, 1);
        parts.back()->MaterialLink->SetMaterialName(material);
    }
    TRootMaterialTreeControl tree;
    for (int listing = 0; listing < 2; ++listing) {
        tree.ClearMarks();
        foundation::TGetMaterialsParams params;
        params.TreeControl = &tree;
        params.Tree = &tree;
        // The parts share one set of parameters, which makes them one listing. No callback is
        // given, because nothing is picked here.
        for (auto& part : parts)
            part->ExecuteCommand(foundation::cmGetMaterials, &params);
        tree.RemoveUnmarked();
    }
    ASSERT_EQ(tree.NodeCount(), 3);
    const std::string caption(foundation::UIText(foundation::uitext::ObjectMaterial));
    std::set<std::string> captions;
    for (int i = 0; i < 3; ++i) {
        const std::string text = tree.Node(i)->Subtree()->Selector()->EditLabel()->text().toStdString();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // text begins with the common caption.
        EXPECT_EQ(text.rfind(caption, 0), 0u) << text;
        captions.insert(text);
    }
    EXPECT_EQ(captions.size(), 3u);
    // The first row keeps the bare caption and the later ones get an addition. This is checked
    // after two listings, so listing again must not add to it.
    EXPECT_EQ(tree.Node(0)->Subtree()->Selector()->EditLabel()->text().toStdString(), caption);
}

TEST(ScreenResolution, PanelWidthAndRowHeight) {
    // The resolution is shared by the whole program, so it is put back at the end for the tests
    // that follow.
    const int saved = ui::ScreenResolution();
    struct Case {
        int dpi, width, row;
    };
    // The sizes go in steps, not in proportion: up to 96 the width is 275, above that up to 120 it
    // is 320, and beyond that 360. So 97 already gets the values of 120, and 121 those of 144.
    // Scaling 275 by 120/96 would give about 343 instead of 320.
    for (const Case c :
         {Case{96, 275, 25}, Case{120, 320, 30}, Case{144, 360, 35}, Case{97, 320, 30}, Case{121, 360, 35}}) {
        ui::SetScreenResolution(c.dpi);
        EXPECT_EQ(ui::ScaledPanelWidth(), c.width) << c.dpi;
        EXPECT_EQ(ui::ScaledRowHeight(), c.row) << c.dpi;
    }
    ui::SetScreenResolution(saved);
}

} // namespace
