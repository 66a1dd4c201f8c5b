#include "SceneTestSupport.h"
#include "common/RecordPatch.h"

#include "foundation/Clusters.h"
#include "foundation/Streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace foundation;
using namespace scene;
using namespace scenetest;
using testsupport::RewriteRecords;

namespace {

// A root that writes what a test tells it to (to lay out records by hand).
struct TWriterRoot : TBaseObject, IClusteredIO {
    std::function<void(TClusterWriteContext&)> Body;
    void Write(TClusterWriteContext& c) override { Body(c); }
    int ReadRecord(TClusterReadContext&) override { return rrNotMine; }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

// Keeps the tags of the root's own records and the roles of its child groups.
struct TTagCapture : TBaseObject, IClusteredIO {
    std::vector<std::uint32_t> Tags, Roles;
    void Write(TClusterWriteContext&) override {}
    int ReadRecord(TClusterReadContext& c) override {
        Tags.push_back(c.Reader->Tag());
        return rrHandled;
    }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t role, const std::string&, const std::string&,
                             std::uint32_t) override {
        Roles.push_back(role);
        return nullptr;
    }
};

// Compression 0 stores the body as it is (a test may then change records in the bytes).
TMemoryStream Save(TObject* root, bool writeAll, std::int32_t compression = 1) {
    TMemoryStream s;
    SaveClusterFile(s, root, 99, ctProject, compression, writeAll);
    s.Seek(0, TSeekOrigin::Beginning);
    return s;
}

std::vector<std::string> Names(TBaseSceneObject* parent) {
    std::vector<std::string> names;
    if (parent->ChildList)
        for (int i = 0; i < parent->ChildList->Count; ++i)
            names.push_back(parent->ChildList->SceneItem(i)->Name);
    return names;
}

struct ListFixture : ::testing::Test {
    TOwned<TBoxObject> root;
    ListFixture() {
        RegisterTestClasses();
        root.reset(TBaseObject::CreateWithID<TBoxObject>(nullptr, 5000));
    }
    TOwned<TBoxObject> Load(TMemoryStream& s, bool useIDMap = true) {
        TOwned<TBoxObject> back{TBaseObject::CreateWithID<TBoxObject>(nullptr, 6000)};
        EXPECT_EQ(LoadClusterFile(s, back.get(), 99, ctProject, nullptr, useIDMap), clrOK);
        return back;
    }
    // The root's child list with the given order record and the children's groups in group order.
    TMemoryStream HandWritten(const std::vector<std::uint32_t>& order,
                              const std::vector<TBoxObject*>& groups) {
        TWriterRoot writer;
        writer.Body = [&](TClusterWriteContext& c) {
            c.Writer->BeginObject(roleChildList, "TChildList", "", 0);
            c.Writer->WriteCardinal(tagBaseObjectID, 777);
            c.Writer->WriteBuffer(tagChildOrder, order.data(), order.size() * 4);
            for (TBoxObject* child : groups) {
                c.Writer->BeginObject(roleChildItem, child->ClassName(), "", 0);
                child->Write(c);
                c.Writer->EndObject();
            }
            c.Writer->EndObject();
        };
        TMemoryStream s;
        SaveClusterFile(s, &writer, 99, ctProject, 0, true);
        s.Seek(0, TSeekOrigin::Beginning);
        return s;
    }
    // A tree that reads the hand-written part: the children come as the root's child list.
    TOwned<TBoxObject> LoadIntoRoot(TMemoryStream& s) {
        TOwned<TBoxObject> back{TBaseObject::CreateWithID<TBoxObject>(nullptr, 6000)};
        EXPECT_EQ(LoadClusterFile(s, back.get(), 99, ctProject), clrOK);
        return back;
    }
};

} // namespace

TEST_F(ListFixture, OneChildWritesNoOrder) {
    AddChildNamed(root.get(), "a");
    TTagCapture one;
    TMemoryStream s = Save(root->ChildList, true);
    ASSERT_EQ(LoadClusterFile(s, &one, 99, ctProject), clrOK);
    EXPECT_EQ(one.Tags, std::vector<std::uint32_t>{tagBaseObjectID});
    EXPECT_EQ(one.Roles, std::vector<std::uint32_t>{roleChildItem});

    AddChildNamed(root.get(), "b");
    TTagCapture two;
    TMemoryStream s2 = Save(root->ChildList, true);
    ASSERT_EQ(LoadClusterFile(s2, &two, 99, ctProject), clrOK);
    EXPECT_EQ(two.Tags, (std::vector<std::uint32_t>{tagBaseObjectID, tagChildOrder}));

    // A whole tree with one child reads back with that child in its place.
    TOwned<TBoxObject> lone{TBaseObject::CreateWithID<TBoxObject>(nullptr, 5100)};
    AddChildNamed(lone.get(), "only")->Position->SetPoint({1, 2, 3});
    TMemoryStream s3 = Save(lone.get(), true);
    TOwned<TBoxObject> back = Load(s3);
    EXPECT_EQ(Names(back.get()), std::vector<std::string>{"only"});
    TBaseSceneObject* only = back->ChildList->SceneItem(0);
    EXPECT_EQ(only->Parent, back.get());
    EXPECT_TRUE(Vec3dEquals(only->Position->GetValue(), {1, 2, 3}));
    EXPECT_EQ(only->Local[3].z, 3);
}

TEST_F(ListFixture, StoredOrderWinsOverTheOrderOfTheGroups) {
    TBoxObject* a = AddChildNamed(root.get(), "A");
    TBoxObject* b = AddChildNamed(root.get(), "B");
    TBoxObject* c = AddChildNamed(root.get(), "C");
    // Written in list order C, A, B.
    root->ChildList->Exchange(0, 2); // C B A
    root->ChildList->Exchange(1, 2); // C A B
    TMemoryStream saved = Save(root.get(), true);
    EXPECT_EQ(Names(Load(saved).get()), (std::vector<std::string>{"C", "A", "B"}));
    // The groups arrive as A, B, C and as B, C, A; the order record says C, A, B.
    for (const auto& groups : {std::vector<TBoxObject*>{a, b, c}, std::vector<TBoxObject*>{b, c, a}}) {
        TMemoryStream s = HandWritten({c->ID, a->ID, b->ID}, groups);
        TOwned<TBoxObject> back = LoadIntoRoot(s);
        EXPECT_EQ(Names(back.get()), (std::vector<std::string>{"C", "A", "B"}));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(back->ChildList->SceneItem(i)->Parent, back.get());
    }
}

TEST_F(ListFixture, MissingIDKeepsEveryChild) {
    TBoxObject* a = AddChildNamed(root.get(), "A");
    TBoxObject* b = AddChildNamed(root.get(), "B");
    TBoxObject* c = AddChildNamed(root.get(), "C");
    // The order names C, an object that is not there, and A; B is not named at all.
    TMemoryStream s = HandWritten({c->ID, 424242, a->ID}, {a, b, c});
    TOwned<TBoxObject> back = LoadIntoRoot(s);
    EXPECT_EQ(Names(back.get()), (std::vector<std::string>{"C", "A", "B"}));
    // Fewer stored IDs than children: nothing is cut away either.
    TMemoryStream shorter = HandWritten({b->ID, a->ID}, {a, b, c});
    EXPECT_EQ(Names(LoadIntoRoot(shorter).get()), (std::vector<std::string>{"B", "A", "C"}));
    // An order record with a single ID is ignored.
    TMemoryStream single = HandWritten({c->ID}, {a, b, c});
    EXPECT_EQ(Names(LoadIntoRoot(single).get()), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(ListFixture, AStepWritesOnlyChangedChildren) {
    AddChildNamed(root.get(), "A");
    TBoxObject* b = AddChildNamed(root.get(), "B");
    AddChildNamed(root.get(), "C");
    TMemoryStream full = Save(root.get(), true); // a save clears the step's flags
    EXPECT_EQ(Names(Load(full).get()), (std::vector<std::string>{"A", "B", "C"}));

    b->SetName("B2");
    TMemoryStream step = Save(root.get(), false);
    EXPECT_EQ(Names(Load(step).get()), std::vector<std::string>{"B2"});
    // Nothing changed since: nothing of the tree is written.
    TMemoryStream nothing = Save(root.get(), false);
    EXPECT_TRUE(Names(Load(nothing).get()).empty());
}

TEST_F(ListFixture, ReadingReusesObjectsKnownByID) {
    TBoxObject* a = AddChildNamed(root.get(), "A");
    TBoxObject* b = AddChildNamed(root.get(), "B");
    TMemoryStream full = Save(root.get(), true);
    a->SetName("A2");
    b->Position->SetPoint({4, 0, 0});
    // A step's image names its groups by ID: reading it into the same tree changes the objects
    // in place instead of adding new ones.
    TMemoryStream step = Save(root.get(), false);
    a->Name = "A";
    b->Position->Value = {0, 0, 0, 1};
    b->Local = IdentityMat4d;
    ASSERT_EQ(LoadClusterFile(step, root.get(), 99, ctProject, nullptr, false), clrOK);
    ASSERT_EQ(root->ChildList->Count, 2);
    EXPECT_EQ(root->ChildList->Items[0], a);
    EXPECT_EQ(a->Name, "A2");
    EXPECT_EQ(b->Local[3].x, 4);
    EXPECT_EQ(b->Position->GetValue().x, 4);
}

TEST_F(ListFixture, DeleteSelectedDeletesOnlyWhatMayBeDeleted) {
    TBoxObject* a = AddChildNamed(root.get(), "A");
    TBoxObject* b = AddChildNamed(root.get(), "B");
    TBoxObject* c = AddChildNamed(root.get(), "C");
    TBoxObject* inner = AddChildNamed(b, "inner");
    a->Deletable = c->Deletable = inner->Deletable = true;
    TCommandParamsBase params;
    root->ExecuteCommand(cmDeleteSelected, &params);
    EXPECT_TRUE(params.Handled);
    EXPECT_EQ(Names(root.get()), std::vector<std::string>{"B"});
    // The remaining item still got the command, and passed it on to its own children.
    EXPECT_EQ(b->Commands, std::vector<std::uint8_t>{cmDeleteSelected});
    EXPECT_TRUE(Names(b).empty());

    TCommandParamsBase none;
    root->ExecuteCommand(cmDeleteSelected, &none);
    EXPECT_FALSE(none.Handled);
}

TEST_F(ListFixture, ChangeHandlersAndNonOwningLists) {
    struct TCounter {
        int Calls = 0;
        void Changed(TBaseObject*) { ++Calls; }
    } counter, other;
    TChildList* list = root->Children();
    list->AddChangeHandler(MakeNotifyEvent<&TCounter::Changed>(&counter));
    list->AddChangeHandler(MakeNotifyEvent<&TCounter::Changed>(&other)); // the same method: once
    AddChildNamed(root.get(), "A");
    EXPECT_EQ(counter.Calls + other.Calls, 1);
    list->RemoveChangeHandler(MakeNotifyEvent<&TCounter::Changed>(&counter));
    AddChildNamed(root.get(), "B");
    EXPECT_EQ(counter.Calls + other.Calls, 1);

    // The selection list holds references: it frees nothing and stays out of the journal.
    TOwned<TBaseObjectsList> selection{TBaseObject::New<TBaseObjectsList>(nullptr)};
    EXPECT_FALSE(selection->Tracked);
    EXPECT_FALSE(selection->OwnsItems);
    list->SceneItem(0)->SetSelected(true);
    root->CollectSelected(selection.get());
    ASSERT_EQ(selection->Count, 1);
    EXPECT_TRUE(list->AnySelected());
    list->SelectAll(false);
    EXPECT_FALSE(list->AnySelected());
    TChildList::SelectInterfaceList(selection.get(), true);
    EXPECT_TRUE(list->SceneItem(0)->IsSelected());
}

TEST(SceneRegistration, RegistersTheSceneClassesOnce) {
    RegisterSceneClasses();
    const int count = BaseClassRegistry().Count();
    RegisterSceneClasses();
    EXPECT_EQ(BaseClassRegistry().Count(), count);
    for (const char* name : {"TChildList", "TBaseObjectsList", "TBaseSceneObject"})
        EXPECT_NE(BaseClassRegistry().TryFind(name), nullptr) << name;
    // A child group of a class that is no scene object is passed over.
    TOwned<TBaseSceneObject> root{TBaseObject::CreateWithID<TBaseSceneObject>(nullptr, 5000)};
    TClusterReadContext context;
    EXPECT_TRUE(root->Children()->CreateChildForTag(context, roleChildItem, 0, "TChildList").IsIgnore());
    EXPECT_EQ(root->ChildList->Count, 0);
}

TEST_F(ListFixture, SceneObjectRecordsRoundTrip) {
    TBoxObject* a = AddChildNamed(root.get(), "Кафель");
    TBoxObject* b = AddChildNamed(a, "b");
    a->Selected = 1;
    a->Visible = 0;
    a->SnapHit = 1;
    a->Moving = 1;
    a->CutsTiles = 1;
    a->Rotation->SetPoint({0.1, 0.2, 0.3});
    a->Position->SetPoint({1, 2, 3});
    a->Pivot->SetPoint({0.5, 0, 0});
    b->LightPosition = {1, 2, 3};
    b->LightPositionValid = 1;
    TMemoryStream s = Save(root.get(), true);
    TOwned<TBoxObject> back = Load(s);
    ASSERT_EQ(back->ChildList->Count, 1);
    auto* a2 = static_cast<TBoxObject*>(back->ChildList->SceneItem(0));
    EXPECT_EQ(a2->Name, "Кафель");
    EXPECT_EQ(a2->Selected, 1);
    EXPECT_EQ(a2->Visible, 0);
    EXPECT_EQ(a2->SnapHit, 1);
    EXPECT_EQ(a2->Moving, 1);
    EXPECT_EQ(a2->CutsTiles, 1);
    EXPECT_TRUE(Mat4dEquals(a2->Local, a->Local));
    EXPECT_TRUE(Vec3dEquals(a2->Rotation->GetValue(), a->Rotation->GetValue()));
    EXPECT_TRUE(Vec3dEquals(a2->Pivot->GetValue(), {0.5, 0, 0}));
    EXPECT_EQ(a2->Parent, back.get());
    ASSERT_EQ(a2->ChildList->Count, 1);
    TBaseSceneObject* b2 = a2->ChildList->SceneItem(0);
    EXPECT_EQ(b2->Parent, a2);
    EXPECT_TRUE(b2->LightPositionValid);
    EXPECT_EQ(b2->LightPosition.z, 3.0f);
    EXPECT_FALSE(a2->LightPositionValid); // written only while valid
    // Absolute matrices of the loaded tree follow the loaded placements.
    EXPECT_TRUE(Mat4dEquals(b2->AbsoluteMatrix(), Mat4dMultiply(b2->Local, a2->Local)));

    // In the light mode the four placement vectors are left out; the matrix still carries the place.
    TMemoryStream light;
    SaveClusterFile(light, root.get(), 99, ctProject, 0, true, nullptr, 0, false, true);
    light.Seek(0, TSeekOrigin::Beginning);
    TOwned<TBoxObject> lightBack = Load(light);
    auto* a3 = lightBack->ChildList->SceneItem(0);
    EXPECT_TRUE(Mat4dEquals(a3->Local, a->Local));
    EXPECT_TRUE(Vec3dEquals(a3->Position->GetValue(), {0, 0, 0}));
    EXPECT_TRUE(Vec3dEquals(a3->Pivot->GetValue(), {0.5, 0, 0}));
}

TEST_F(ListFixture, TemplatesIgnoreOwnerAndParentRecords) {
    TBoxObject* a = AddChildNamed(root.get(), "a");
    TBoxObject* b = AddChildNamed(root.get(), "b");
    a->Change(cfChanged);
    // The image of a names its owner list and its parent; b reads it as a template.
    TMemoryStream s = Save(a, true);
    b->Template = 1;
    ASSERT_EQ(LoadClusterFile(s, b, 99, ctProject, nullptr, false), clrOK);
    EXPECT_EQ(b->Name, "a");
    EXPECT_EQ(b->Owner, root->ChildList);
    EXPECT_EQ(b->Parent, root.get());
}

TEST_F(ListFixture, NamesVisibilityAndCentring) {
    TBoxObject* a = AddChildNamed(root.get(), "a");
    a->MaskFlags(0);
    a->SetName("a");
    EXPECT_EQ(a->Flags, 0u);
    a->SetName("wall");
    EXPECT_EQ(a->GetName(), "wall");
    EXPECT_NE(a->Flags & cfChanged, 0u);
    TBaseSceneObject::SetAllVisible(root->ChildList, false);
    EXPECT_EQ(a->Visible, 0);

    // Centring: the pivot at the middle of the box's bottom, the box's centre on the parent's.
    root->HasBox = true;
    root->Box = {{0, 0, 0}, {4, 2, 2}};
    a->Box = {{0, 0, 0}, {1, 1, 1}};
    a->CenterInParent();
    EXPECT_TRUE(Vec3dEquals(a->Pivot->GetValue(), {0.5, 0, 0}));
    EXPECT_TRUE(Vec3dEquals(a->Position->GetValue(), {1.5, 0.5, 0.5}));

    // Hosts: the walk up the parents ends at the root and answers the last one asked.
    TBoxObject* inner = AddChildNamed(a, "inner");
    TBaseSceneObject* host = nullptr;
    EXPECT_FALSE(inner->FindHost(inner, host));
    EXPECT_EQ(host, root.get());
}

TEST(SceneChildList, ANonOwningListMakesNoChildren) {
    RegisterTestClasses();
    TOwned<TBaseObjectsList> list{TBaseObject::New<TBaseObjectsList>(nullptr)};
    TClusterReadContext context;
    EXPECT_TRUE(list->CreateChildForTag(context, roleChildItem, 0, "TBoxObject").IsIgnore());
    EXPECT_EQ(list->Count, 0);
}

// A damaged file can name any owner for a child list; the list is a field of its scene object and
// stays there. Loaded and freed, the tree keeps every object exactly once (the sanitizers watch the
// freeing).
TEST_F(ListFixture, OwnerRecordNeverMovesAnObjectsChildList) {
    TBoxObject* a = AddChildNamed(root.get(), "A");
    AddChildNamed(a, "A1");
    TBoxObject* b = AddChildNamed(root.get(), "B");
    AddChildNamed(b, "B1");
    const std::uint32_t listOfA = a->ChildList->ID;
    struct TCase {
        const char* What;
        std::uint32_t Target;
    };
    const TCase cases[] = {{"the root's list", root->ChildList->ID},
                           {"a sibling", b->ID},
                           {"a sibling's list", b->ChildList->ID},
                           {"the root", root->ID},
                           {"a child inside the list", a->ChildList->SceneItem(0)->ID}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TMemoryStream s = Save(root.get(), true, 0);
        ASSERT_EQ(RewriteRecords(s, tagBaseObjectID, listOfA, tagSceneOwner, c.Target), 1);
        TOwned<TBoxObject> back{TBaseObject::CreateWithID<TBoxObject>(nullptr, 6000)};
        const int result = LoadClusterFile(s, back.get(), 99, ctProject);
        if (result != clrOK) continue; // refused as damaged: nothing to check but the freeing
        ASSERT_NE(back->ChildList, nullptr);
        ASSERT_EQ(back->ChildList->Count, 2);
        EXPECT_EQ(Names(back.get()), (std::vector<std::string>{"A", "B"}));
        TBaseSceneObject* a2 = back->ChildList->SceneItem(0);
        ASSERT_NE(a2->ChildList, nullptr);
        EXPECT_EQ(a2->ChildList->Owner, a2);
        EXPECT_EQ(Names(a2), std::vector<std::string>{"A1"});
        EXPECT_EQ(Names(back->ChildList->SceneItem(1)), std::vector<std::string>{"B1"});
    }
}

namespace {

// The order the load leaves: the named items in the order of their first naming (an ID the list
// does not hold is passed over), then every item not named in its old place.
std::vector<std::string> ExpectedOrder(const std::vector<TBoxObject*>& children,
                                       const std::vector<std::uint32_t>& order) {
    std::map<std::uint32_t, std::size_t> indexOf;
    for (std::size_t i = 0; i < children.size(); ++i)
        indexOf.emplace(children[i]->ID, i);
    std::vector<std::string> names;
    std::vector<bool> named(children.size());
    for (std::uint32_t id : order)
        if (auto at = indexOf.find(id); at != indexOf.end()) {
            if (!named[at->second]) names.push_back(children[at->second]->Name);
            named[at->second] = true;
        }
    for (std::size_t i = 0; i < children.size(); ++i)
        if (!named[i]) names.push_back(children[i]->Name);
    return names;
}

} // namespace

// Restoring the order straight on a list: unknown IDs, IDs named twice, items not named, IDs the
// load's map gives to an item under another ID, and the item data that go with each item.
TEST_F(ListFixture, RestoreOrderCases) {
    TBoxObject* a = AddChildNamed(root.get(), "A");
    TBoxObject* b = AddChildNamed(root.get(), "B");
    TBoxObject* c = AddChildNamed(root.get(), "C");
    TBoxObject* d = AddChildNamed(root.get(), "D");
    TOwned<TBoxObject> outside{TBaseObject::CreateWithID<TBoxObject>(nullptr, 8000)};
    outside->Name = "X";
    // IDs far above any the test makes.
    constexpr std::uint32_t unknown = 4000000000u, aliasOfC = 4100000000u, aliasOfOutside = 4100000001u;
    constexpr std::uint32_t aliasOfA = 4200000000u, aliasOfB = 4200000001u, aliasOfD = 4200000003u;
    TIdentor ids;
    ids.AddID(aliasOfC, c);
    ids.AddID(aliasOfOutside, outside.get());
    ids.AddID(aliasOfA, a);
    ids.AddID(aliasOfB, b);
    ids.AddID(aliasOfD, d);
    struct TCase {
        const char* What;
        std::vector<std::uint32_t> Order;
        std::vector<std::string> Owning, Referencing;
    };
    const std::vector<TCase> cases = {
        {"no order", {}, {"A", "B", "C", "D"}, {"A", "B", "C", "D"}},
        {"reversed", {d->ID, c->ID, b->ID, a->ID}, {"D", "C", "B", "A"}, {"D", "C", "B", "A"}},
        {"named twice", {b->ID, b->ID, a->ID, b->ID}, {"B", "A", "C", "D"}, {"B", "A", "C", "D"}},
        {"unknown IDs", {unknown, c->ID, unknown, a->ID}, {"C", "A", "B", "D"}, {"C", "A", "B", "D"}},
        {"ID 0", {0, d->ID}, {"D", "A", "B", "C"}, {"D", "A", "B", "C"}},
        {"an item under another ID", {aliasOfC, a->ID, c->ID}, {"C", "A", "B", "D"}, {"C", "A", "B", "D"}},
        // An owning list never takes in an object from elsewhere; a list of references does.
        {"an object outside the list",
         {aliasOfOutside, b->ID},
         {"B", "A", "C", "D"},
         {"X", "B", "A", "C", "D"}},
        // What a file load gives: every item named through the map under its stored ID.
        {"stored IDs in the items' order",
         {aliasOfA, aliasOfB, aliasOfC, aliasOfD},
         {"A", "B", "C", "D"},
         {"A", "B", "C", "D"}},
        {"stored IDs in another order",
         {aliasOfA, aliasOfC, aliasOfB, aliasOfD},
         {"A", "C", "B", "D"},
         {"A", "C", "B", "D"}},
        {"stored and own IDs in the items' order",
         {aliasOfA, aliasOfB, aliasOfC, d->ID},
         {"A", "B", "C", "D"},
         {"A", "B", "C", "D"}},
        {"a stored ID twice",
         {aliasOfA, aliasOfA, aliasOfC, aliasOfD},
         {"A", "C", "D", "B"},
         {"A", "C", "D", "B"}},
        {"more IDs than items",
         {unknown, d->ID, unknown + 1, c->ID, b->ID, a->ID, unknown + 2},
         {"D", "C", "B", "A"},
         {"D", "C", "B", "A"}},
    };
    TChildList* owning = root->Children();
    TOwned<TBaseObjectsList> referencing{TBaseObject::New<TBaseObjectsList>(nullptr)};
    auto itemNames = [](TChildList* list) {
        std::vector<std::string> names;
        for (int i = 0; i < list->Count; ++i)
            names.push_back(list->SceneItem(i)->Name);
        return names;
    };
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.What);
        int place = 0;
        for (TBoxObject* child : {a, b, c, d})
            owning->Exchange(owning->IndexOf(child), place++);
        referencing->Clear();
        for (TBoxObject* child : {a, b, c, d})
            referencing->Add(child);
        // Every item's data follows it (the data of an owned item here: the item's name).
        for (int i = 0; i < owning->Count; ++i)
            owning->Data[i] = &owning->SceneItem(i)->Name;

        owning->PendingOrder = new std::vector<std::uint32_t>(k.Order);
        owning->RestoreOrder(ids);
        EXPECT_EQ(owning->PendingOrder, nullptr);
        EXPECT_EQ(itemNames(owning), k.Owning);
        for (int i = 0; i < owning->Count; ++i)
            EXPECT_EQ(owning->Data[i], &owning->SceneItem(i)->Name) << i;

        referencing->PendingOrder = new std::vector<std::uint32_t>(k.Order);
        referencing->RestoreOrder(ids);
        EXPECT_EQ(itemNames(referencing.get()), k.Referencing);
    }
    // No order pending: nothing moves.
    owning->Exchange(0, 3);
    const std::vector<std::string> before = itemNames(owning);
    owning->RestoreOrder(ids);
    EXPECT_EQ(itemNames(owning), before);
    for (int i = 0; i < owning->Count; ++i)
        owning->Data[i] = nullptr;
}

// A list of thousands of children put in a stored order with unknown and repeated IDs in it and
// children it does not name; a list of thousands saved and read back keeps its order.
TEST_F(ListFixture, RestoreOrderOfALargeList) {
    constexpr int n = 4000;
    std::vector<TBoxObject*> children;
    for (int i = 0; i < n; ++i)
        children.push_back(AddChildNamed(root.get(), "c" + std::to_string(i)));
    std::vector<std::uint32_t> order;
    for (int i = n - 1; i >= 100; --i) { // a hundred children are not named
        order.push_back(children[static_cast<std::size_t>((i * 7919) % n)]->ID);
        if (i % 7 == 0) order.push_back(4000000000u + static_cast<std::uint32_t>(i)); // unknown
        if (i % 11 == 0) order.push_back(children[static_cast<std::size_t>(i)]->ID);  // named again
    }
    const std::vector<std::string> expected = ExpectedOrder(children, order);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(n));
    TIdentor ids;
    root->ChildList->PendingOrder = new std::vector<std::uint32_t>(order);
    root->ChildList->RestoreOrder(ids);
    EXPECT_EQ(Names(root.get()), expected);

    // Saved and read back whole, the list keeps its order.
    for (int i = 0; i < n; i += 3)
        root->ChildList->Exchange(i, n - 1 - i);
    const std::vector<std::string> shuffled = Names(root.get());
    TMemoryStream saved = Save(root.get(), true);
    EXPECT_EQ(Names(Load(saved).get()), shuffled);
}
