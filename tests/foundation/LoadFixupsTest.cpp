/*
 * Exercises the deferred work of a load: tasks queued against objects and run later, and the map
 * from ID texts to objects that references are looked up in. A test queues tasks on an assigner,
 * calls Execute for the reference tasks and then RunTaskLists for the post-load and final ones,
 * and compares the call order that the targets wrote to the shared list. The Identor tests drive
 * the map alone, including what it does when an object it holds is freed. The last tests cover
 * progress reports and a load with tens of thousands of tasks.
 */
#include "foundation/LoadFixups.h"

#include "common/HeapSanitized.h"

#include "foundation/Exceptions.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <vector>

using namespace foundation;
using ::testing::ElementsAre;

namespace {

// Shared by all targets, so the order of calls across objects shows in one list. The fixture's
// constructor clears it; without that a test would see the calls of the one before.
std::vector<std::string> ran;
// While this is set, each Run moves the clock on by 100, as if the task took that long. It points
// to a local of the test, so the test must set it back to null before that clock goes out of
// scope.
platform::TManualClock* stepClock = nullptr;

class TFixTarget : public TBaseObject {
public:
    std::string Name;
    TObject* Got = nullptr;
    // Counts searches that start at this object, so that a test can tell a tree search from a hit
    // in a map.
    int Finds = 0;

    void Run() {
        ran.push_back(Name);
        if (stepClock) stepClock->Advance(100);
    }
    void Other() { ran.push_back(Name + " other"); }
    // The message does not show up in the expected report, which names the target's class and ID
    // instead.
    void Fail() { throw Exception("task failed"); }
    void Set(TObject*& obj) { Got = obj; }
    // Writes down the size of the map at the moment of the call, which shows the objects added or
    // freed before the task ran.
    void WithIDs(TIdentor& ids) { ran.push_back(Name + " ids " + std::to_string(ids.Count())); }
    TObject* FindByID(std::uint32_t id) override {
        ++Finds;
        return TBaseObject::FindByID(id);
    }
};

// The object is made with a null argument to New, and each caller looks after its life: it goes
// into a TOwned or is freed with FreeObject. The ID matters where a failure is reported, since
// 0x42 appears there as "0042".
TFixTarget* Target(const std::string& name, std::uint32_t id) {
    auto* t = TBaseObject::New<TFixTarget>(nullptr);
    t->Name = name;
    t->SetID(id);
    return t;
}

// Members are destroyed in reverse order, so the order here counts: scopedAnswers refers to
// answers and must go before it. A test's own locals go before all of these, so targets are
// destroyed while the assigner and the map still exist.
struct Fixture : ::testing::Test {
    Fixture() { ran.clear(); }
    TOwned<TAssigner> assigner{TBaseObject::New<TAssigner>(nullptr)};
    TIdentor ids;
    platform::TScriptedAnswerer answers;
    platform::ScopedMessageBoxAnswerer scopedAnswers{answers};
};

using LoadFixups = Fixture;

} // namespace

TEST_F(LoadFixups, ReferenceTasksRunNewestFirstWithThrottledProgress) {
    TOwned<TFixTarget> a(Target("A", 1)), b(Target("B", 2)), c(Target("C", 3));
    // Queued as A, B, C and expected to run as C, B, A.
    for (TFixTarget* t : {a.get(), b.get(), c.get()})
        TAssigner::AddExecTask(assigner.get(), t, MakeExecEvent<&TFixTarget::Run>(t));
    platform::TManualClock clock;
    platform::ScopedClock scoped(clock);
    stepClock = &clock;
    std::vector<std::pair<int, double>> reports;
    // The fraction is the number of finished tasks over the number queued. Each Run lets 100 pass,
    // so no step is held back and three tasks report 1/3, 2/3 and 3/3.
    TUpdater progress([&](const void* sender, std::uint8_t event, double f) {
        EXPECT_EQ(sender, assigner.get());
        reports.emplace_back(event, f);
    });
    clock.Advance(100);
    assigner->Execute(&ids, nullptr, &progress);
    // From here on Run leaves the clock alone, which the second half needs, and no pointer to the
    // local clock outlives the test.
    stepClock = nullptr;
    EXPECT_THAT(ran, ElementsAre("C", "B", "A"));
    EXPECT_THAT(reports, ElementsAre(std::pair<int, double>(2, 1.0 / 3), std::pair<int, double>(2, 2.0 / 3),
                                     std::pair<int, double>(2, 1.0)));
    EXPECT_EQ(assigner->Count, 0) << "each task is freed once it ran";

    // Without time passing, steps report nothing.
    reports.clear();
    progress.ResetTimer();
    // With the last report set to the present time, no time has passed at any step, so the two
    // tasks below must run without a report.
    progress.LastReport = progress.Now;
    for (TFixTarget* t : {a.get(), b.get()})
        TAssigner::AddExecTask(assigner.get(), t, MakeExecEvent<&TFixTarget::Run>(t));
    assigner->Execute(&ids, nullptr, &progress);
    EXPECT_TRUE(reports.empty());
}

TEST_F(LoadFixups, ReferencesResolveThroughTheMapThenResolvedThenTheTree) {
    TOwned<TFixTarget> root(Target("root", 5));
    TFixTarget* inTree = Target("inTree", 1002);
    // Declared after root, so it is destroyed first and the child goes while its parent still
    // exists.
    TOwned<TFixTarget> inTreeOwned(inTree);
    root->Include(inTree); // reachable by FindByID from the root
    TOwned<TFixTarget> mapped(Target("mapped", 77));
    ids.AddObject("1001", mapped.get());
    std::vector<TOwned<TFixTarget>> users;
    // Two users refer to an object in the map, two to one that only the tree holds, and one has no
    // reference. The tasks are bound to the address of the object and not to its place in the
    // vector, so growth of the vector does not disturb them.
    for (const char* text : {"1001", "1001", "1002", "1002", ""}) {
        users.emplace_back(Target("user", 9));
        TAssigner::AddSetObjectByNameTask(assigner.get(), users.back().get(), text,
                                          MakeSetObjectEvent<&TFixTarget::Set>(users.back().get()));
    }
    EXPECT_EQ(assigner->Count, 4) << "an empty ID text adds no task";
    assigner->Execute(&ids, root.get(), nullptr);
    EXPECT_EQ(users[0]->Got, mapped.get());
    EXPECT_EQ(users[1]->Got, mapped.get());
    EXPECT_EQ(users[2]->Got, inTree);
    EXPECT_EQ(users[3]->Got, inTree);
    // Tasks run newest first, so users[3] causes the one search from the root and users[2] is
    // served by what that search found. Both references to 1001 are met by the map and never reach
    // the tree.
    EXPECT_EQ(root->Finds, 1) << "the second reference to 1002 comes from the resolved map";
    assigner->RunTaskLists(&ids);
    EXPECT_TRUE(answers.Questions().empty());
}

// Run newest first, Execute meets Run, Fail, "abc" and "1001" in that order, and RunTaskLists then
// meets the post-load Fail. That gives the four lines of the box: two exceptions, one reference
// not found, one more exception.
TEST_F(LoadFixups, FailuresAreReportedTogetherInOneBox) {
    TOwned<TFixTarget> root(Target("root", 5));
    TOwned<TFixTarget> t(Target("t", 0x42));
    // 1001 is neither in the map nor in the tree. The report shows it in hexadecimal, as 03E9.
    TAssigner::AddSetObjectByNameTask(assigner.get(), t.get(), "1001",
                                      MakeSetObjectEvent<&TFixTarget::Set>(t.get()));
    // This text is not a number, and the report lists it as an exception and not as an ID that was
    // not found.
    TAssigner::AddSetObjectByNameTask(assigner.get(), t.get(), "abc",
                                      MakeSetObjectEvent<&TFixTarget::Set>(t.get()));
    TAssigner::AddExecTask(assigner.get(), t.get(), MakeExecEvent<&TFixTarget::Fail>(t.get()));
    TAssigner::AddExecTask(assigner.get(), t.get(), MakeExecEvent<&TFixTarget::Run>(t.get()));
    assigner->AddPostTask(t.get(), MakeExecEvent<&TFixTarget::Fail>(t.get()));
    assigner->Execute(&ids, root.get(), nullptr);
    EXPECT_THAT(ran, ElementsAre("t")) << "a failing task does not stop the others";
    assigner->RunTaskLists(&ids);
    ASSERT_EQ(answers.Questions().size(), 1u);
    EXPECT_EQ(answers.Questions()[0].text, "TFixTarget 0042 raised exception\n"
                                           "TFixTarget 0042 raised exception\n"
                                           "03E9 not found. TFixTarget 0042\n"
                                           "TFixTarget 0042 raised exception");
    EXPECT_EQ(answers.Questions()[0].caption, "");
    EXPECT_EQ(answers.Questions()[0].flags, platform::MB_OK);
    // The collected failures are dropped once shown, so a later run does not repeat them.
    EXPECT_EQ(assigner->Failures, nullptr);
    EXPECT_EQ(t->Got, nullptr);
}

TEST_F(LoadFixups, TasksVanishWithTheirTarget) {
    // A plain pointer, because the test itself frees this object while its tasks are still
    // waiting.
    TFixTarget* doomed = Target("doomed", 1);
    TOwned<TFixTarget> other(Target("other", 2));
    TAssigner::AddSetObjectByNameTask(assigner.get(), doomed, "1",
                                      MakeSetObjectEvent<&TFixTarget::Set>(doomed));
    TAssigner::AddExecTask(assigner.get(), doomed, MakeExecEvent<&TFixTarget::Run>(doomed));
    TAssigner::AddExecTask(assigner.get(), other.get(), MakeExecEvent<&TFixTarget::Run>(other.get()));
    assigner->AddPostTask(doomed, MakeExecEvent<&TFixTarget::Run>(doomed));
    assigner->AddIdentorTask(doomed, MakeIdentorEvent<&TFixTarget::WithIDs>(doomed));
    assigner->AddFinalTaskOnce(doomed, MakeExecEvent<&TFixTarget::Other>(doomed));
    EXPECT_EQ(doomed->Links, nullptr) << "a waiting task makes no link list on its target";
    FreeObject(doomed);
    // Three reference tasks were queued and two belonged to the freed object. The post-load,
    // identor and final tasks were all its own, so those lists are empty before anything runs.
    EXPECT_EQ(assigner->Count, 1);
    EXPECT_EQ(assigner->PostLoad->Count, 0);
    EXPECT_EQ(assigner->Final->Count, 0);
    assigner->Execute(&ids, nullptr, nullptr);
    assigner->RunTaskLists(&ids);
    EXPECT_THAT(ran, ElementsAre("other"));
}

TEST_F(LoadFixups, RemoveTasksOfAndFinalTasksOncePerRoutine) {
    TOwned<TFixTarget> t(Target("t", 1)), u(Target("u", 2));
    // Gives t three tasks in each list and u one, with u's in the middle, so removal must pick
    // tasks out from both sides of one that stays.
    for (TFixTarget* x : {t.get(), t.get(), u.get(), t.get()}) {
        TAssigner::AddExecTask(assigner.get(), x, MakeExecEvent<&TFixTarget::Run>(x));
        assigner->AddPostTask(x, MakeExecEvent<&TFixTarget::Run>(x));
    }
    assigner->AddFinalTaskOnce(t.get(), MakeExecEvent<&TFixTarget::Other>(t.get()));
    assigner->AddFinalTaskOnce(u.get(), MakeExecEvent<&TFixTarget::Other>(u.get())); // same routine: kept out
    // The same target as the call above but another routine, so it is accepted. What counts as a
    // duplicate is the routine, not the object.
    assigner->AddFinalTaskOnce(u.get(), MakeExecEvent<&TFixTarget::Run>(u.get()));
    assigner->RemoveTasksOf(t.get());
    // Each of the two lists goes from four tasks to one. The final list keeps its two, of which
    // the first still belongs to t.
    EXPECT_EQ(assigner->Count, 1);
    EXPECT_EQ(assigner->PostLoad->Count, 1);
    EXPECT_EQ(assigner->Final->Count, 2) << "the final list is not touched";
    assigner->Execute(&ids, nullptr, nullptr);
    // Added after Execute but before RunTaskLists, so the identor task reports a count of 1.
    ids.AddObject("7", t.get());
    assigner->AddIdentorTask(u.get(), MakeIdentorEvent<&TFixTarget::WithIDs>(u.get()));
    assigner->RunTaskLists(&ids);
    // The first "u" comes from Execute. Then come the post-load list in the order of adding, with
    // the identor task among it, and last the final list.
    EXPECT_THAT(ran, ElementsAre("u", "u", "u ids 1", "t other", "u"));
    EXPECT_EQ(assigner->PostLoad->Count, 2) << "post-load tasks stay until the assigner is freed";
}

// A fix-up target whose model-object part does not start at its address, with inherited methods.
struct TSideBase {
    virtual ~TSideBase() = default;
    // Gives the first base data of its own, so that the part after it is pushed further from the
    // start of the object.
    int side = 0;
};
// The order of the bases matters: TSideBase comes first, so a conversion to TFixTarget changes the
// address. With the bases swapped, the tests below could pass even if that adjustment were
// missing.
struct TDerivedTarget : TSideBase, TFixTarget {};

// One method gives one routine, whatever the static type of the pointer it was bound through, and
// the routine calls the method on the right object.
TEST_F(LoadFixups, OneMethodIsOneRoutineThroughBaseAndDerivedPointers) {
    TOwned<TDerivedTarget> d(TBaseObject::New<TDerivedTarget>(nullptr));
    d->Name = "d";
    TFixTarget* asBase = d.get();
    assigner->AddFinalTaskOnce(asBase, MakeExecEvent<&TFixTarget::Other>(asBase));
    assigner->AddFinalTaskOnce(d.get(), MakeExecEvent<&TFixTarget::Other>(d.get())); // the same routine
    EXPECT_EQ(assigner->Final->Count, 1);

    // AddFinalTaskOnce can only recognise a repeated method if both pointer types yield the same
    // routine, so the other two kinds of event are held to the same rule.
    EXPECT_EQ(MakeIdentorEvent<&TFixTarget::WithIDs>(asBase).Routine,
              MakeIdentorEvent<&TFixTarget::WithIDs>(d.get()).Routine);
    EXPECT_EQ(MakeSetObjectEvent<&TFixTarget::Set>(asBase).Routine,
              MakeSetObjectEvent<&TFixTarget::Set>(d.get()).Routine);

    TOwned<TFixTarget> other(Target("x", 5));
    TObject* obj = other.get();
    // Bound through the derived pointer and called directly. If the address were not adjusted to
    // the TFixTarget part, Got would be written at the wrong place.
    MakeSetObjectEvent<&TFixTarget::Set>(d.get())(obj);
    EXPECT_EQ(d->Got, other.get());
    assigner->AddIdentorTask(d.get(), MakeIdentorEvent<&TFixTarget::WithIDs>(d.get()));
    assigner->RunTaskLists(&ids);
    EXPECT_THAT(ran, ElementsAre("d ids 0", "d other"));
}

// RunTaskLists goes through the post-load list in order: keeper runs, item is freed, item's later
// task disappears with it, and keeper's identor task sees a map of one. The free also takes item
// out of its list.
TEST_F(LoadFixups, DeferredFreeLeavesItsListAndLaterTasksOfTheObjectAreSkipped) {
    TOwned<TBaseOwnList> list(TBaseObject::New<TBaseOwnList>(nullptr));
    auto* item = TBaseObject::New<TFixTarget>(list.get());
    item->Name = "item";
    list->Add(item);
    TOwned<TFixTarget> keeper(Target("keeper", 3));
    ids.AddObject("41", item);
    ids.AddObject("42", keeper.get());
    TAssigner::AddExecTask(assigner.get(), item, MakeExecEvent<&TFixTarget::Run>(item));
    assigner->AddPostTask(keeper.get(), MakeExecEvent<&TFixTarget::Run>(keeper.get()));
    assigner->AddFreeTask(item);
    assigner->AddPostTask(item, MakeExecEvent<&TFixTarget::Other>(item));
    // A call after the free gets the load's map without the freed object.
    assigner->AddIdentorTask(keeper.get(), MakeIdentorEvent<&TFixTarget::WithIDs>(keeper.get()));
    // Checked before Execute, so it is the queueing of the free that drops the reference task, not
    // the free itself.
    EXPECT_EQ(assigner->Count, 0) << "the object's reference task was dropped";
    assigner->Execute(&ids, nullptr, nullptr);
    assigner->RunTaskLists(&ids);
    EXPECT_THAT(ran, ElementsAre("keeper", "keeper ids 1"));
    EXPECT_EQ(list->Count, 0) << "the freed object left its owning list";
    // The two tasks of keeper remain. The free task and the later task of item are gone.
    EXPECT_EQ(assigner->PostLoad->Count, 2);
}

TEST(Identor, ZeroIsNotAddedAndTheFirstObjectStays) {
    TOwned<TFixTarget> a(Target("a", 1)), b(Target("b", 2));
    TIdentor ids;
    // The result tells three cases apart: -1 for a zero ID, which is not entered, 1 for a new
    // entry, and 0 for a text that already has an object.
    EXPECT_EQ(ids.AddObject("0", a.get()), -1);
    EXPECT_EQ(ids.Count(), 0);
    EXPECT_EQ(ids.AddObject("12", a.get()), 1);
    EXPECT_EQ(ids.AddObject("12", b.get()), 0);
    TObject* found = nullptr;
    ASSERT_TRUE(ids.TryGetObject(12, found));
    EXPECT_EQ(found, a.get());
    EXPECT_FALSE(ids.TryGetObject(13, found));
    EXPECT_THAT(ids.Duplicates(), ElementsAre("Object TFixTarget has same ID = 12 as TFixTarget"));
    // Textual order.
    ids.AddObject("9", b.get());
    ids.AddObject("100", b.get());
    std::vector<std::string> order;
    for (auto& [text, obj] : ids.Entries())
        order.push_back(text);
    // Texts are compared character by character: "100" comes before "12" because '0' is less than
    // '2', and "9" comes last although it is the smallest number.
    EXPECT_THAT(order, ElementsAre("100", "12", "9"));
}

TEST(Identor, EveryTextIsItsOwnKeyAndThousandsOfIDsAreFound) {
    TOwned<TFixTarget> a(Target("A", 1)), b(Target("B", 2)), c(Target("C", 3));
    TIdentor ids;
    EXPECT_EQ(ids.AddObject("7", a.get()), 1);
    // "7", "007" and "+7" have the same numeric value but are three entries. Only "7" is what a
    // lookup by the number 7 finds.
    EXPECT_EQ(ids.AddObject("007", b.get()), 1);
    EXPECT_EQ(ids.AddObject("+7", c.get()), 1);
    // One more than a 32-bit ID can hold, so no lookup by number can reach it, yet the text is
    // still kept as a key. The next line enters the largest ID that does fit.
    EXPECT_EQ(ids.AddObject("4294967296", c.get()), 1); // past the ID range
    EXPECT_EQ(ids.AddObject("4294967295", b.get()), 1);
    EXPECT_EQ(ids.AddID(7, b.get()), 0) << "the same key as \"7\"";
    EXPECT_EQ(ids.AddID(0, b.get()), -1);
    TObject* found = nullptr;
    ASSERT_TRUE(ids.TryGetObject(7, found));
    EXPECT_EQ(found, a.get());
    ASSERT_TRUE(ids.TryGetText("007", found));
    EXPECT_EQ(found, b.get());
    ASSERT_TRUE(ids.TryGetObject(4294967295u, found));
    EXPECT_EQ(found, b.get());
    EXPECT_FALSE(ids.TryGetText("07", found));
    EXPECT_FALSE(ids.TryGetText("", found));
    std::vector<std::string> order;
    for (auto& [text, obj] : ids.Entries())
        order.push_back(text);
    EXPECT_THAT(order, ElementsAre("+7", "007", "4294967295", "4294967296", "7"));

    // Many IDs, far apart and close together, each found again and none found that was not entered.
    TIdentor many;
    // Every third ID is multiplied by 65537 and so lies far from its neighbours. The smallest of
    // these is 196611, above the 20000 of the dense run, and the largest still fits 32 bits, so no
    // two IDs collide.
    for (std::uint32_t i = 1; i <= 20000; ++i)
        ASSERT_EQ(many.AddID(i * (i % 3 == 0 ? 65537u : 1u), i % 2 ? a.get() : b.get()), 1) << i;
    for (std::uint32_t i = 1; i <= 20000; ++i) {
        ASSERT_TRUE(many.TryGetText(std::to_string(i * (i % 3 == 0 ? 65537u : 1u)), found)) << i;
        ASSERT_EQ(found, i % 2 ? a.get() : b.get()) << i;
    }
    // 3 is a multiple of three and was entered as 196611, so 3 itself must be missing.
    EXPECT_FALSE(many.TryGetObject(3, found));
    EXPECT_EQ(many.Count(), 20000);

    // IDs far from the first and below it, then a run of IDs that reaches the far ones: each ID
    // keeps its first object.
    TIdentor mixed;
    ASSERT_EQ(mixed.AddID(5000, a.get()), 1);
    ASSERT_EQ(mixed.AddID(60000, a.get()), 1);
    ASSERT_EQ(mixed.AddID(4000, a.get()), 1);
    // The run passes over 60000, which already has an object: that one call returns 0 and leaves
    // the first object in place.
    for (std::uint32_t id = 5001; id <= 70000; ++id)
        ASSERT_EQ(mixed.AddID(id, b.get()), id == 60000 ? 0 : 1) << id;
    ASSERT_TRUE(mixed.TryGetObject(60000, found));
    EXPECT_EQ(found, a.get());
    ASSERT_TRUE(mixed.TryGetText("4000", found));
    EXPECT_EQ(found, a.get());
    ASSERT_TRUE(mixed.TryGetObject(70000, found));
    EXPECT_EQ(found, b.get());
    EXPECT_FALSE(mixed.TryGetObject(70001, found));
    EXPECT_FALSE(mixed.TryGetObject(4999, found));
    // The run from 5001 to 70000 has 65000 IDs, one of them a duplicate. The 64999 new ones and
    // the three entered before make 65002.
    EXPECT_EQ(mixed.Count(), 65002);
    EXPECT_EQ(mixed.Duplicates().size(), 1u);
}

TEST(Identor, MapsForgetFreedObjectsAndLeaveTheSurvivorsUntouched) {
    TOwned<TFixTarget> kept(Target("kept", 1));
    TFixTarget* doomed = Target("doomed", 2);
    {
        TIdentor load, resolved; // two maps holding one object, as a load and its resolved map do
        load.AddObject("7", doomed);
        load.AddObject("8", kept.get());
        load.AddObject("9", doomed); // one object under two texts
        resolved.AddObject("7", doomed);
        EXPECT_EQ(load.Count(), 3);
        // One free must clear both texts in the first map and the entry in the second, which takes
        // the first map from 3 entries to 1.
        FreeObject(doomed);
        TObject* found = nullptr;
        EXPECT_FALSE(load.TryGetText("7", found));
        EXPECT_FALSE(load.TryGetText("9", found));
        EXPECT_FALSE(resolved.TryGetText("7", found));
        EXPECT_EQ(found, nullptr);
        ASSERT_TRUE(load.TryGetText("8", found));
        EXPECT_EQ(found, kept.get());
        EXPECT_EQ(load.Count(), 1);
        ASSERT_EQ(load.Entries().size(), 1u);
        EXPECT_EQ(load.Entries()[0].first, "8");
        // The freed object's text takes the next object (it may stand where the freed one stood).
        TOwned<TFixTarget> next(Target("next", 3));
        // A result of 1, not 0, shows that the text was really released. The last check in this
        // block shows that no duplicate was noted either.
        EXPECT_EQ(load.AddObject("7", next.get()), 1);
        ASSERT_TRUE(load.TryGetText("7", found));
        EXPECT_EQ(found, next.get());
        EXPECT_TRUE(load.Duplicates().empty());
    }
    EXPECT_EQ(kept->Notifications, nullptr) << "the maps leave no handler behind";
}

TEST(Identor, AnObjectOfAFinishedLoadFreedLaterLeavesTheNextLoadsObjectsAlone) {
    TFixTarget* old = Target("old", 1);
    {
        TIdentor first;
        first.AddObject("5", old);
    }
    // The next load's objects take the slots the first one used.
    TOwned<TFixTarget> fresh(Target("fresh", 2));
    TIdentor second;
    second.AddObject("5", fresh.get());
    {
        TIdentor nested; // a map that ends while another is alive keeps the table as it is
        nested.AddObject("6", fresh.get());
    }
    // The first map ended with this object in it. If the object were still tied to its old slot,
    // freeing it now would take away the entry of fresh.
    FreeObject(old);
    TObject* found = nullptr;
    ASSERT_TRUE(second.TryGetText("5", found));
    EXPECT_EQ(found, fresh.get());
    // Held by a running load again, the same object is followed again.
    TFixTarget* again = Target("again", 3);
    second.AddObject("11", again);
    FreeObject(again);
    EXPECT_FALSE(second.TryGetText("11", found));
}

// The slot tables a load's maps and tasks grow (a slot an object, megabytes for a large project)
// are given back to the heap when the last map ends, not kept while the project is open.
TEST(Identor, TheSlotTablesOfALoadGoBackToTheHeapWhenItsLastMapEnds) {
#if defined(VALTIRO_HEAP_SANITIZED) || !defined(__GLIBC__)
    GTEST_SKIP() << "the sanitizer's or another library's heap";
#else
    // The sum covers blocks inside the arenas and blocks that glibc maps on their own. Large
    // tables tend to be of the second kind, so the first number alone could miss them.
    const auto inUse = [] {
        const struct mallinfo2 m = ::mallinfo2();
        return static_cast<long long>(m.uordblks + m.hblkhd);
    };
    constexpr std::uint32_t n = 100000;
    std::vector<TFixTarget*> targets;
    for (std::uint32_t i = 1; i <= n; ++i)
        targets.push_back(Target("t", i));
    // Measured after the targets exist, so that only the map, the assigner and their tables count.
    const long long before = inUse();
    {
        TIdentor load;
        TOwned<TAssigner> assigner(TBaseObject::New<TAssigner>(nullptr));
        for (std::uint32_t i = 0; i < n; ++i) {
            load.AddID(i + 1, targets[i]);
            TAssigner::AddSetObjectByNameTask(assigner.get(), targets[i], "1",
                                              MakeSetObjectEvent<&TFixTarget::Set>(targets[i]));
        }
        // For 100000 objects this asks for more than 1600000 bytes of growth. Without it, the
        // check after the block could pass because nothing had been allocated.
        EXPECT_GT(inUse(), before + static_cast<long long>(n) * 16) << "the tables grew";
    }
    const long long after = inUse();
    EXPECT_LT(after, before + 64 * 1024) << after - before << " bytes still in use";
    // The targets are freed only after the measurement. Earlier, the memory they give back would
    // hide tables that were kept.
    for (TFixTarget* t : targets)
        FreeObject(t);
#endif
}

TEST(Updater, TotalNeverZeroAndNoCallbackCountsNothing) {
    platform::TManualClock clock;
    platform::ScopedClock scoped(clock);
    std::vector<double> got;
    TUpdater u([&](const void*, std::uint8_t, double f) { got.push_back(f); });
    u.SetInterval(0);
    // A total of zero is treated as one, so the first step reports 1/1 and the second 2/1, with no
    // division by zero.
    u.SetTotal(0);
    u.Step(nullptr, 0);
    EXPECT_THAT(got, ElementsAre(1.0));
    u.Step(nullptr, 0);
    EXPECT_THAT(got, ElementsAre(1.0, 2.0)) << "the fraction is not clamped";
    // The clock stands still, so with an interval above zero this step is held back and the number
    // of reports stays at two.
    u.SetInterval(100);
    u.Step(nullptr, 0);
    EXPECT_EQ(got.size(), 2u);

    TUpdater silent(nullptr);
    EXPECT_FALSE(silent.Enabled);
    silent.Step(nullptr, 0);
    EXPECT_EQ(silent.Done, 0);
}

namespace {

// A target that records when its tasks run; a killer frees its victim when its post-load task runs.
class TOrderTarget : public TBaseObject {
public:
    int Index = 0;
    std::vector<int>* Order = nullptr;
    TOrderTarget* Victim = nullptr;
    void Run() { Order->push_back(Index); }
    // Notes its own index before the free. The victim's task is still waiting in the list that is
    // being run, so the list must cope with losing a later task in the middle of its run.
    void Kill() {
        Order->push_back(Index);
        FreeObject(Victim);
    }
};

} // namespace

// A load with tens of thousands of deferred tasks (one per record of a large file): every task
// finds its place in its list where it is expected, so the load stays linear; the order of calls
// and the tasks that vanish with their targets are as for a few tasks.
TEST_F(LoadFixups, ManyTasksRunInOrderAndLeaveTheirLists) {
    constexpr int n = 60000;
    std::vector<int> order;
    std::vector<TOrderTarget*> targets(n);
    for (int i = 0; i < n; ++i) {
        targets[i] = TBaseObject::New<TOrderTarget>(nullptr);
        targets[i]->Index = i;
        targets[i]->Order = &order;
    }
    std::vector<bool> freed(n, false);
    // Every 100th post-load task frees the target of a later one, whose tasks go with it.
    for (int i = 0; i + 50 < n; i += 100) {
        targets[i]->Victim = targets[i + 50];
        freed[i + 50] = true;
    }
    for (TOrderTarget* t : targets) {
        TAssigner::AddExecTask(assigner.get(), t, MakeExecEvent<&TOrderTarget::Run>(t));
        if (t->Victim)
            assigner->AddPostTask(t, MakeExecEvent<&TOrderTarget::Kill>(t));
        else
            assigner->AddPostTask(t, MakeExecEvent<&TOrderTarget::Run>(t));
    }
    assigner->Execute(&ids, nullptr, nullptr);
    ASSERT_EQ(order.size(), std::size_t{n});
    // The index falls from 59999 to 0, because Execute runs the newest task first. RunTaskLists
    // below goes upwards instead.
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(order[static_cast<std::size_t>(i)], n - 1 - i) << "newest first";
    EXPECT_EQ(assigner->Count, 0);
    order.clear();
    assigner->RunTaskLists(&ids);
    std::vector<int> expected;
    for (int i = 0; i < n; ++i)
        if (!freed[static_cast<std::size_t>(i)]) expected.push_back(i);
    EXPECT_EQ(order, expected);
    EXPECT_EQ(assigner->PostLoad->Count, static_cast<int>(expected.size()));
    // The assigner goes first and takes the remaining post-load tasks with it, so the targets
    // below are freed with no task waiting on them.
    assigner.reset();
    // The victims were already freed by Kill, and a second free of them would be an error.
    for (int i = 0; i < n; ++i)
        if (!freed[static_cast<std::size_t>(i)]) FreeObject(targets[static_cast<std::size_t>(i)]);
}
