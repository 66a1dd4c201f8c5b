/*
 * Checks the scene's value objects (vectors, numbers, aligned offsets and sizes): when a change is
 * stored, journalled and notified, how an edit from a property panel reaches them, and how they
 * are written and read back. The fixture's tests make objects under one tracked owner, change them
 * directly or through an edit built on a recorded property list, and then compare the value with
 * the counts of journal entries and callbacks. An object has to be offered to the list before a
 * relative edit, which starts from the value registered there. The unit of length is shared state,
 * so the test that replaces it also resets it.
 */
#include "SceneTestSupport.h"

#include "foundation/Clusters.h"
#include "foundation/Streams.h"
#include "foundation/VectorMath.h"
#include "scene/ValueObjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace foundation;
using namespace scene;
using namespace scenetest;

namespace {

// A tracked owner for the value objects, with a journal that counts reports.
struct ValueFixture : ::testing::Test {
    // Members are destroyed in reverse order: the made objects go first, then the list and the
    // owner, and the journal last, after the scope that points to it.
    TCountingJournal journal;
    ScopedJournal scoped{&journal};
    TOwned<TBaseObject> owner{TBaseObject::CreateWithID<TBaseObject>(nullptr, 5000)};
    TOwned<TRecordingPropertyList> list{TBaseObject::New<TRecordingPropertyList>(nullptr)};
    TChangeCounter counter;
    std::vector<TOwned<TBaseObject>> made; // freed before the owner

    // Takes ownership of a new object and clears its flags, so that flags read later come from the
    // test's own changes and not from creation.
    template <class T>
    T* Fresh(T* obj) {
        obj->MaskFlags(0); // as after the step that made it
        made.emplace_back(obj);
        return obj;
    }
    // Vectors made here share one counter, so its Calls is a total over the objects of a test, not
    // a count per vector.
    TVectorObject* Vector(double x, double y, double z, double w, bool normalize) {
        return Fresh(TVectorObject::CreateNamed(owner.get(), "v", counter.Event(), x, y, z, w, normalize));
    }
    // The cast is unchecked: entry i must have been added by a vector or a size, since a number
    // adds the address of a double.
    TVec3d ValueIn(TSetPropertyParams& p, int i) { return *static_cast<TVec3d*>(p.Values->GetData(i)); }
};

// Reads a part back and keeps the tags of the root's records in order.
struct TTagCapture : TBaseObject, IClusteredIO {
    std::vector<std::uint32_t> Tags;
    void Write(TClusterWriteContext&) override {}
    // Answers that the record is handled without reading its contents; the tags alone show which
    // records were written and in what order.
    int ReadRecord(TClusterReadContext& c) override {
        Tags.push_back(c.Reader->Tag());
        return rrHandled;
    }
    TChildAnswer CreateChild(TClusterReadContext&, std::uint32_t, const std::string&, const std::string&,
                             std::uint32_t) override {
        return nullptr;
    }
};

// Rewinds after writing, or a load would start at the end of the stream. The 99 and ctProject
// given here are the same values the tests pass when loading.
TMemoryStream SaveObject(TObject* obj, bool writeAll) {
    TMemoryStream s;
    SaveClusterFile(s, obj, 99, ctProject, 0, writeAll);
    s.Seek(0, TSeekOrigin::Beginning);
    return s;
}

} // namespace

TEST_F(ValueFixture, VectorStoresTheFixedWAndNormalises) {
    TVectorObject* z = Vector(0, 0, 1, 0, true);
    z->SetPoint({0, 0, 2});
    EXPECT_TRUE(Vec4dEquals(z->Value, {0, 0, 1, 0}));
    // (0, 0, 2) normalises to the value already held: nothing is stored, journalled or notified.
    EXPECT_EQ(journal.ChangedCount(z), 0);
    EXPECT_EQ(counter.Calls, 0);

    // The length is taken from x, y and z only: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
    // The 7 is dropped, because w stays at the 0 given on creation.
    z->SetValue({3, 0, 4, 7});
    EXPECT_TRUE(Vec4dEquals(z->Value, {0.6, 0, 0.8, 0}));
    EXPECT_EQ(journal.ChangedCount(z), 1);
    EXPECT_EQ(counter.Calls, 1);
    EXPECT_EQ(counter.Last, z);
    EXPECT_NE(z->Flags & cfChanged, 0u);
    // The owner is marked too, with a flag that tells a change in a child from one of its own.
    EXPECT_NE(owner->Flags & cfChildChanged, 0u);

    TVectorObject* p = Vector(1, 2, 3, 1, false);
    p->SetComponent(1, 5);
    EXPECT_TRUE(Vec4dEquals(p->Value, {1, 5, 3, 1}));
    p->SetComponent(1, 5);
    // One call came from z and one from the first SetComponent on p; the repeated 5 adds none.
    EXPECT_EQ(counter.Calls, 2);
    // Store* journal and store without the callback.
    p->StoreXYZ(9, 9, 9);
    EXPECT_TRUE(Vec4dEquals(p->Value, {9, 9, 9, 1}));
    EXPECT_EQ(counter.Calls, 2);
}

TEST_F(ValueFixture, EqualVectorNeitherJournalsNorNotifies) {
    TVectorObject* v = Vector(1, 2, 3, 1, false);
    v->SetPoint({1, 2, 3});
    v->SetValue({1, 2, 3, 1});
    v->OffsetByPoint({0, 0, 0});
    EXPECT_TRUE(journal.Changed.empty());
    EXPECT_EQ(counter.Calls, 0);
    // A change that stores nothing must leave the flags alone too, or a save of changes only would
    // write the object without need.
    EXPECT_EQ(v->Flags, 0u);
    // The offset is scaled before it is added: x becomes 1 + 1 * 2 = 3, and w is left at 1.
    v->OffsetByPointScaled({1, 0, 0}, 2);
    EXPECT_TRUE(Vec4dEquals(v->Value, {3, 2, 3, 1}));
    EXPECT_EQ(journal.ChangedCount(v), 1);
    EXPECT_EQ(counter.Calls, 1);
}

TEST_F(ValueFixture, DoubleWithoutLimitsAcceptsAnyValue) {
    auto* d = Fresh(TDoubleObject::CreateNamed(owner.get(), "Height", "hint", 1.5, counter.Event(), {}));
    // NaN stands for no limit. It compares unequal even to itself, so the test asks isnan instead
    // of comparing values.
    EXPECT_TRUE(std::isnan(d->Minimum) && std::isnan(d->Maximum));
    TDoubleEditInfo info;
    d->GetEditInfo(info);
    EXPECT_TRUE(std::isnan(info.Minimum) && std::isnan(info.Maximum));
    EXPECT_EQ(info.Hint, "hint");
    // Starting from 1.5, each value differs from the one before it, which makes three callbacks;
    // setting 1e300 again below adds none.
    for (double x : {-1e300, 0.0, 1e300}) {
        d->SetValue(x);
        EXPECT_EQ(d->Value, x);
    }
    EXPECT_EQ(counter.Calls, 3);
    d->SetValue(1e300);
    EXPECT_EQ(counter.Calls, 3);
}

TEST_F(ValueFixture, IntermediateThenFinalEdit) {
    auto* d = Fresh(TDoubleObject::CreateNamed(owner.get(), "Height", "", 1.0, counter.Event(), {}));
    list->AddObjectProperty(36, d, 0, 0);

    // The false makes the value absolute, and the 1 marks an edit still in progress, as against
    // ekFinal.
    auto drag = MakeEdit(list.get(), 2.0, false, 1);
    d->ApplyEdit(drag.get());
    EXPECT_EQ(d->Value, 2.0);
    EXPECT_FALSE(drag->Handled);
    EXPECT_EQ(d->FinalEdit, 0);
    ASSERT_EQ(drag->Values->Count, 1);
    // The edit receives the address of the object's own value, not a copy, so the entry follows
    // later changes and is good only while the object lives.
    EXPECT_EQ(drag->Values->GetData(0), &d->Value);

    auto done = MakeEdit(list.get(), 3.0, false, ekFinal);
    d->ApplyEdit(done.get());
    EXPECT_EQ(d->Value, 3.0);
    EXPECT_TRUE(done->Handled);
    EXPECT_EQ(d->FinalEdit, 1);
    // One callback per change, and one more after the final edit.
    EXPECT_EQ(counter.Calls, 3);
    // The drag and the final edit changed the value twice, from 1 to 2 to 3, but the journal holds
    // a single entry for the object.
    EXPECT_EQ(journal.ChangedCount(d), 1);

    // A vector behaves alike.
    TVectorObject* v = Vector(0, 0, 0, 1, false);
    // This vector was never offered to the list; an absolute edit does not need a registered start
    // value.
    auto vdrag = MakeEdit(list.get(), TVec3d{1, 1, 1}, false, 1);
    v->ApplyEdit(vdrag.get());
    EXPECT_FALSE(vdrag->Handled);
    auto vdone = MakeEdit(list.get(), TVec3d{2, 2, 2}, false, ekFinal);
    v->ApplyEdit(vdone.get());
    EXPECT_TRUE(vdone->Handled);
    EXPECT_TRUE(Vec3dEquals(ValueIn(*vdone, 0), {2, 2, 2}));
}

TEST_F(ValueFixture, RelativeEditMovesEverySelectedObjectByTheSameDelta) {
    TVectorObject* a = Vector(1, 0, 0, 1, false);
    TVectorObject* b = Vector(5, 5, 5, 1, false);
    // Offering the object records its present value, which the relative edits below take as their
    // start.
    list->AddObjectProperty(35, a, 0, 10);
    list->AddObjectProperty(35, b, 0, 10);
    ASSERT_EQ(list->Offers.size(), 2u);

    // Two steps of one drag: each is relative to the value registered when the drag began.
    for (TVec3d delta : {TVec3d{0.5, 0, 0}, TVec3d{1, 2, 0}}) {
        auto edit = MakeEdit(list.get(), delta, true, 1);
        a->ApplyEdit(edit.get());
        b->ApplyEdit(edit.get());
        // For a, the first step gives x = 1 + 0.5 = 1.5 and the second x = 1 + 1 = 2. Adding to
        // the current value instead would give 2.5.
        EXPECT_TRUE(Vec3dEquals(a->GetValue(), Vec3dAdd({1, 0, 0}, delta)));
        EXPECT_TRUE(Vec3dEquals(b->GetValue(), Vec3dAdd({5, 5, 5}, delta)));
        // Each object that takes the edit adds its own value, so two objects leave two entries.
        ASSERT_EQ(edit->Values->Count, 2);
    }
    // Doubles too.
    auto* h1 = Fresh(TDoubleObject::CreateNamed(owner.get(), "h", "", 1.0, {}, {}));
    auto* h2 = Fresh(TDoubleObject::CreateNamed(owner.get(), "h", "", 4.0, {}, {}));
    list->AddObjectProperty(36, h1, 0, 0);
    list->AddObjectProperty(36, h2, 0, 0);
    auto edit = MakeEdit(list.get(), 0.25, true, ekFinal);
    h1->ApplyEdit(edit.get());
    h2->ApplyEdit(edit.get());
    EXPECT_EQ(h1->Value, 1.25);
    EXPECT_EQ(h2->Value, 4.25);
    // An edit without a value changes nothing.
    TSetPropertyParams empty;
    h1->ApplyEdit(&empty);
    EXPECT_EQ(h1->Value, 1.25);
    EXPECT_FALSE(empty.Handled);
}

TEST_F(ValueFixture, AlignedOffsetModeAndPin) {
    struct TMeasure {
        int Calls = 0;
        // Plays the part of the code that measures the offset anew for a mode: mode 1 gives 10 and
        // mode 2 gives 20. The state comes in through self, since the callback is a plain function
        // with a pointer beside it.
        static double Answer(void* self, TAlignedOffset*, std::uint8_t mode) {
            ++static_cast<TMeasure*>(self)->Calls;
            return 10.0 * mode;
        }
    } measure;
    auto* o = Fresh(TAlignedOffset::CreateNamed(owner.get(), 0.3, counter.Event(), "hint", "Wall offset"));
    EXPECT_EQ(o->Pinned, 1);
    EXPECT_EQ(o->PropertyClass(), "TDoubleAlignedProperty");
    o->OnModeChange = {&TMeasure::Answer, &measure};

    o->SetUserDefined(false);
    EXPECT_EQ(o->Pinned, 0);
    EXPECT_EQ(counter.Calls, 0); // the pin has no change callback
    // Taking the pin off is still a change to be saved, so it is journalled even though no
    // callback runs.
    EXPECT_EQ(journal.ChangedCount(o), 1);

    o->SetAlignMode(2);
    EXPECT_EQ(o->Value, 20.0); // the callback's value keeps the object where it is
    EXPECT_EQ(o->AlignMode, 2);
    EXPECT_EQ(o->Pinned, 1); // a value change pins again
    EXPECT_EQ(counter.Calls, 1);
    o->SetAlignMode(2);
    // Choosing the mode already set returns without measuring again.
    EXPECT_EQ(measure.Calls, 1);

    // Through an edit: the value, then the mode and the pin the panel changed.
    auto edit = MakeEdit<TSetDoubleAlignedPropertyParams>(list.get(), 0.5, false, ekFinal);
    // State 1 means the panel's own choice is to be applied: here mode 1, and the pin taken off.
    edit->SideState = 1;
    edit->Side = 1;
    edit->AlignedState = 1;
    edit->AlignedFlag = false;
    o->ApplyEdit(edit.get());
    EXPECT_EQ(o->AlignMode, 1);
    // The 0.5 is stored first, then the change to mode 1 replaces it with the measured 10 * 1.
    EXPECT_EQ(o->Value, 10.0);
    // Both changes of the value pin the object, so the panel's pin has to be applied after them to
    // end at 0.
    EXPECT_EQ(o->Pinned, 0);
    EXPECT_TRUE(edit->Handled);

    // State 2 keeps the object's own mode and pin.
    auto keep = MakeEdit<TSetDoubleAlignedPropertyParams>(list.get(), 0.7, false, ekFinal);
    keep->SideState = 2;
    // Differs from the object's mode 1 on purpose, to show that it is ignored in state 2.
    keep->Side = 0;
    keep->AlignedState = 2;
    o->ApplyEdit(keep.get());
    EXPECT_EQ(o->AlignMode, 1);
    // The mode does not change, so nothing is measured and the edited number stays.
    EXPECT_EQ(o->Value, 0.7);
    // The pin was off before this edit; the panel leaves it alone, but the new value pins the
    // object again.
    EXPECT_EQ(o->Pinned, 1);
}

TEST_F(ValueFixture, EditInformation) {
    TVectorObject* v = Vector(0, 0, 0, 1, false);
    v->Hints[1] = "up";
    TVectorEditInfo info;
    v->GetEditInfo(info);
    EXPECT_EQ(info.Labels[0], "X:");
    EXPECT_EQ(info.Labels[2], "Z:");
    EXPECT_EQ(info.Hints[1], "up");
    EXPECT_EQ(info.Units[0], CurrentLengthUnit().Name);
    EXPECT_EQ(info.Scale, CurrentLengthUnit().Factor);
    EXPECT_EQ(info.Steps[esShiftCtrl], CurrentLengthUnit().Steps[esShiftCtrl]);

    auto* r =
        Fresh(TVectorObject::CreateNamed<TRotationVector>(owner.get(), "Rotation", {}, 0, 0, 0, 0, false));
    TVectorEditInfo rinfo;
    r->GetEditInfo(rinfo);
    // Angles are held in radians and edited in degrees, so the scale is one degree in radians and
    // the steps are 1, 0.1, 15 and 45 degrees.
    const double deg = std::numbers::pi / 180;
    EXPECT_DOUBLE_EQ(rinfo.Scale, deg);
    EXPECT_DOUBLE_EQ(rinfo.Steps[esNormal], deg);
    EXPECT_DOUBLE_EQ(rinfo.Steps[esCtrl], 0.1 * deg);
    EXPECT_DOUBLE_EQ(rinfo.Steps[esShift], 15 * deg);
    EXPECT_DOUBLE_EQ(rinfo.Steps[esShiftCtrl], 45 * deg);
    // No hint was set for this axis, so its label serves as the hint.
    EXPECT_EQ(rinfo.Hints[2], rinfo.Labels[2]);

    // Another unit of measure reaches every editor.
    SetLengthUnitSource([] {
        TLengthUnitRow row;
        row.Name = "cm";
        row.Factor = 0.01;
        return row;
    });
    TDoubleEditInfo dinfo;
    Fresh(TDoubleObject::CreateNamed(owner.get(), "h", "", 0, {}, {}))->GetEditInfo(dinfo);
    EXPECT_EQ(dinfo.Unit, "cm");
    // The scale is the size of one shown unit in stored units, as with the degrees above: a stored
    // 1.5 is 150 cm.
    EXPECT_EQ(dinfo.Scale, 0.01);
    // The source is shared beyond this test, so it is reset; otherwise later tests in the same
    // process would be given centimetres.
    SetLengthUnitSource(nullptr);
}

TEST_F(ValueFixture, ExtentsAskTheirOwner) {
    // Acts as the owner that really holds the size: the extents object reads it through Get and
    // hands edits to Set, which may store something other than what was asked.
    struct TBox {
        TVec3d Size{1, 2, 3};
        std::int32_t Anchor = -1;
        std::uint8_t Kind = 0;
        static void Get(void* self, TVec3d& size, int) { size = static_cast<TBox*>(self)->Size; }
        static void Set(void* self, const TVec3d& size, std::int32_t anchor, std::uint8_t kind) {
            auto* b = static_cast<TBox*>(self);
            // The box keeps a minimum depth.
            b->Size = {size.x, size.y, std::max(size.z, 0.5)};
            b->Anchor = anchor;
            b->Kind = kind;
        }
    } box;
    auto* e = Fresh(TExtents::CreateNamed(owner.get(), {&TBox::Set, &box}, {&TBox::Get, &box}, "Dimensions"));
    EXPECT_FALSE(e->Tracked);
    EXPECT_EQ(e->PropertyClass(), "TObjectPropertySize");
    // Records the box's size of (1, 2, 3) as the start of the relative edit.
    list->AddObjectProperty(37, e, 0, 0);

    auto edit = MakeEdit<TSetSizePropertyParams>(list.get(), TVec3d{1, 1, -10}, true, ekFinal);
    edit->LockMask = 5;
    e->ApplyEdit(edit.get());
    // 1 + 1 = 2 and 2 + 1 = 3 are taken as they are, while 3 - 10 = -7 is raised to the box's
    // minimum of 0.5.
    EXPECT_TRUE(Vec3dEquals(box.Size, {2, 3, 0.5}));
    EXPECT_TRUE(Vec3dEquals(e->EditedSize, {2, 3, 0.5})); // the owner's answer is shown
    // The edit's lock mask reaches the owner unchanged as the anchor.
    EXPECT_EQ(box.Anchor, 5);
    EXPECT_EQ(box.Kind, ekFinal);
    EXPECT_TRUE(edit->Handled);

    // Made with a getter but no setter, so the size can be shown, but an edit is left unhandled
    // even when it is final.
    auto* readOnly =
        Fresh(TExtents::CreateNamed<TExtents2>(owner.get(), {}, {&TBox::Get, &box}, "Dimensions"));
    EXPECT_EQ(readOnly->PropertyClass(), "TObjectPropertySize2");
    auto none = MakeEdit(list.get(), TVec3d{1, 1, 1}, false, ekFinal);
    readOnly->ApplyEdit(none.get());
    EXPECT_FALSE(none->Handled);
    // Without a getter there is nobody to ask, and the size is zero.
    EXPECT_TRUE(Vec3dEquals(Fresh(TExtents::CreateNamed(owner.get(), {}, {}, ""))->GetValue(), {0, 0, 0}));
}

TEST_F(ValueFixture, RecordsRoundTrip) {
    RegisterValueClasses();
    RegisterValueClasses(); // idempotent
    auto* o = Fresh(TAlignedOffset::CreateNamed(owner.get(), 0.25, {}, "", "Floor offset"));
    o->ExtraDistance = 0.125;
    o->AlignMode = 2;
    o->Pinned = 0;
    // The fields were assigned directly, which sets no flag. Without this call the save below,
    // which writes changes only, would leave the object out.
    o->Change(cfChanged);

    TTagCapture capture;
    TMemoryStream s = SaveObject(o, false);
    EXPECT_EQ(o->Flags & cfStepMask, 0u); // cleared by the write
    ASSERT_EQ(LoadClusterFile(s, &capture, 99, ctProject), clrOK);
    // The offset's records come before those of the number.
    EXPECT_EQ(capture.Tags, (std::vector<std::uint32_t>{tagOffsetPinned, tagOffsetExtra, tagOffsetMode,
                                                        tagBaseObjectID, tagDoubleValue}));

    // An unchanged object writes nothing unless everything is written.
    TTagCapture none;
    TMemoryStream unchanged = SaveObject(o, false);
    ASSERT_EQ(LoadClusterFile(unchanged, &none, 99, ctProject), clrOK);
    EXPECT_TRUE(none.Tags.empty());

    int loaded = 0;
    struct TLoaded {
        int* Count;
        void Loaded(TBaseObject*) { ++*Count; }
    } onLoaded{&loaded};
    // Starts at 0 with an empty name, so the values compared below can only have come from the
    // stream.
    auto* back = Fresh(TAlignedOffset::CreateNamed(owner.get(), 0, {}, "", ""));
    back->OnLoaded = MakeNotifyEvent<&TLoaded::Loaded>(&onLoaded);
    TMemoryStream full = SaveObject(o, true);
    ASSERT_EQ(LoadClusterFile(full, back, 99, ctProject, nullptr, false), clrOK);
    EXPECT_EQ(back->Value, 0.25);
    EXPECT_EQ(back->ExtraDistance, 0.125);
    EXPECT_EQ(back->AlignMode, 2);
    EXPECT_EQ(back->Pinned, 0);
    EXPECT_EQ(back->ID, o->ID); // without the ID map the stored ID is taken
    // The event comes once for the whole load, not once for each record read.
    EXPECT_EQ(loaded, 1);

    TVectorObject* v = Vector(1, 2, 3, 1, false);
    auto* vback = Vector(0, 0, 0, 1, false);
    // Writes everything, because a vector fresh from the fixture has no change flags and would
    // otherwise be skipped.
    TMemoryStream vs = SaveObject(v, true);
    ASSERT_EQ(LoadClusterFile(vs, vback, 99, ctProject), clrOK);
    EXPECT_TRUE(Vec4dEquals(vback->Value, {1, 2, 3, 1}));
    EXPECT_NE(vback->ID, v->ID); // with the ID map the object keeps its own ID
}

TEST(ValueInterfaces, GuidsAndQueries) {
    // The identifiers are spelled out as text so that a changed digit in one of them is caught
    // here.
    EXPECT_EQ(GuidToString(IID_IPropertySource), "{EB272538-0F96-4B83-A572-4C7187517EF0}");
    EXPECT_EQ(GuidToString(IID_IAlignedOffsetValue), "{7A15493D-7D28-4E43-96F6-19A6AECA6BC0}");
    EXPECT_EQ(GuidToString(IID_IActionCaption), "{5B08E5F2-20D5-4CE8-B237-305669666AC8}");
    // Two interfaces with the same identifier could not be told apart by a query.
    EXPECT_FALSE(IID_IVectorValue == IID_IDoubleValue);
    TOwned<TAlignedOffset> o{TAlignedOffset::CreateNamed(nullptr, 1, {}, "", "Side offset")};
    EXPECT_NE(Supports<IDoubleValue>(o.get()), nullptr);
    EXPECT_NE(Supports<IAlignedOffsetValue>(o.get()), nullptr);
    // An offset is a number and not a vector, so this query has to answer null rather than some
    // other interface.
    EXPECT_EQ(Supports<IVectorValue>(o.get()), nullptr);
    EXPECT_EQ(Supports<INamedObject>(o.get())->GetName(), "Side offset");
    // The value is reached through the offset's interface as well as the number's.
    EXPECT_EQ(Supports<IAlignedOffsetValue>(o.get())->GetValue(), 1.0);
}
